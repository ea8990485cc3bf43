#pragma once
// The records an E57 scan header is made of, the two carriers that hand
// them between the reader and the writer, the root's "kwerks" extension
// values and the caller-owned point buffers of one block.
//
// Limits carrier slots: 0 intensity limits, 1 colour limits, 2 index bounds,
// 3 cartesian bounds, 4 spherical bounds. Scan-information carrier slots:
// 0 pose, 1 and 2 coordinate scales, 3 description, 4 acquisition times,
// 5 sensor texts, 6 environment. An empty pointer is an absent section.
// Sections are shared: a record handed to the writer is kept by it until
// its next reset, whatever the caller does with the carrier.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct E57IntensityLimits {
    float minimum = 0;
    float maximum = 0;
};

struct E57ColorLimits {
    int32_t redMinimum = 0, redMaximum = 0;
    int32_t greenMinimum = 0, greenMaximum = 0;
    int32_t blueMinimum = 0, blueMaximum = 0;
};

struct E57IndexBounds {
    int32_t rowMinimum = 0, rowMaximum = 0;
    int32_t columnMinimum = 0, columnMaximum = 0;
    int32_t returnMinimum = 0, returnMaximum = 0;
};

struct E57CartesianBounds {
    double xMinimum = 0, xMaximum = 0;
    double yMinimum = 0, yMaximum = 0;
    double zMinimum = 0, zMaximum = 0;
};

struct E57SphericalBounds {
    float rangeMinimum = 0, rangeMaximum = 0;
    float elevationMinimum = 0, elevationMaximum = 0;
    float azimuthStart = 0, azimuthEnd = 0;
};

struct E57Pose {
    float w = 1, x = 0, y = 0, z = 0; // rotation quaternion
    float tx = 0, ty = 0, tz = 0; // translation
};

struct E57CoordinateScale {
    double x = 0, y = 0, z = 0;
};

// The reader puts the scan's name in the first text and its description in
// the second; the writer writes the first as "description".
struct E57Description {
    std::string first;
    std::string second;
};

struct E57AcquisitionTimes {
    double start = 0;
    int32_t startAtomic = 0;
    double end = 0;
    int32_t endAtomic = 0;
};

struct E57SensorTexts {
    std::string vendor, model, serialNumber, hardwareVersion, softwareVersion, firmwareVersion;
};

struct E57Environment {
    float temperature = 0;
    float relativeHumidity = 0;
    float atmosphericPressure = 0;
};

struct E57LimitsCarrier {
    std::shared_ptr<E57IntensityLimits> intensity;
    std::shared_ptr<E57ColorLimits> color;
    std::shared_ptr<E57IndexBounds> index;
    std::shared_ptr<E57CartesianBounds> cartesian;
    std::shared_ptr<E57SphericalBounds> spherical;
};

struct E57ScanInfoCarrier {
    std::shared_ptr<E57Pose> pose;
    std::shared_ptr<E57CoordinateScale> scale1;
    std::shared_ptr<E57CoordinateScale> scale2;
    std::shared_ptr<E57Description> description;
    std::shared_ptr<E57AcquisitionTimes> times;
    std::shared_ptr<E57SensorTexts> sensor;
    std::shared_ptr<E57Environment> environment;
};

// The fifteen values of the root's "kwerks" extension, in file order.
struct E57Extension {
    float azMin = 0, azMax = 0, elMin = 0, elMax = 0;
    float rangeStart = 0, rangeEnd = 0, clutter = 0, snr = 0;
    uint8_t peaks = 0;
    float rotateX = 0, rotateY = 0, rotateZ = 0;
    float transX = 0, transY = 0, transZ = 0;
};

// What CreateNewFile writes into a new file's root and first scan.
struct E57NewFile {
    std::string fileName;
    std::string scanName;
    std::string fileGuid;
    std::string scanGuid;
    std::optional<double> creationTime;
    std::optional<int32_t> versionMajor;
    std::optional<int32_t> versionMinor;
    std::optional<E57Extension> extension; // all fifteen or none
    std::optional<std::string> libraryVersion;
    std::optional<std::string> coordinateMetadata;
    std::optional<int32_t> atomicClock;
    std::optional<std::string> versionText; // "kwerks:version"
    int32_t sourceKind = 0;
};

// A read file's root values; fields absent from the file stay as they were.
struct E57RootValues {
    std::string formatName;
    std::string guid;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    E57Extension extension;
    std::string libraryVersion;
    std::string coordinateMetadata;
    double creationTime = 0;
    int32_t atomicClock = 0;
    int32_t firstScanPointCount = 0;
};

// One block of at most 100 points (or `capacity` points, for reading only).
// Coordinates hold x in entries 0-99, y in 100-199 and z in 200-299 (x, y
// and z each take `capacity` entries). A null pointer is an absent field.
struct E57PointBuffers {
    static constexpr int kBlock = 100;
    double* coordinates = nullptr;
    int32_t* rowIndex = nullptr;
    int32_t* columnIndex = nullptr;
    double* intensity = nullptr;
    int32_t* colorRed = nullptr;
    int32_t* colorGreen = nullptr;
    int32_t* colorBlue = nullptr;
    float* timeStamp = nullptr;
    int32_t* returnCount = nullptr;
    int32_t* returnIndex = nullptr;
    int32_t* cartesianInvalidState = nullptr;
    int32_t* sphericalInvalidState = nullptr;
    int32_t* isTimeStampInvalid = nullptr;
    int32_t* isIntensityInvalid = nullptr;
    int32_t* isColorInvalid = nullptr;
    float* scanAzimuth = nullptr;
    float* scanElevation = nullptr;
    int32_t capacity = kBlock; // points each field holds; the writer takes kBlock only
};

// Storage for every field of one block (the file manager's block buffers).
struct E57BlockStore {
    double coordinates[3 * E57PointBuffers::kBlock] = {};
    int32_t rowIndex[E57PointBuffers::kBlock] = {};
    int32_t columnIndex[E57PointBuffers::kBlock] = {};
    double intensity[E57PointBuffers::kBlock] = {};
    int32_t colorRed[E57PointBuffers::kBlock] = {};
    int32_t colorGreen[E57PointBuffers::kBlock] = {};
    int32_t colorBlue[E57PointBuffers::kBlock] = {};
    float timeStamp[E57PointBuffers::kBlock] = {};
    int32_t returnCount[E57PointBuffers::kBlock] = {};
    int32_t returnIndex[E57PointBuffers::kBlock] = {};
    int32_t cartesianInvalidState[E57PointBuffers::kBlock] = {};
    int32_t sphericalInvalidState[E57PointBuffers::kBlock] = {};
    int32_t isTimeStampInvalid[E57PointBuffers::kBlock] = {};
    int32_t isIntensityInvalid[E57PointBuffers::kBlock] = {};
    int32_t isColorInvalid[E57PointBuffers::kBlock] = {};
    float scanAzimuth[E57PointBuffers::kBlock] = {};
    float scanElevation[E57PointBuffers::kBlock] = {};

    // Pointers to every field.
    E57PointBuffers All()
    {
        return {coordinates,
                rowIndex,
                columnIndex,
                intensity,
                colorRed,
                colorGreen,
                colorBlue,
                timeStamp,
                returnCount,
                returnIndex,
                cartesianInvalidState,
                sphericalInvalidState,
                isTimeStampInvalid,
                isIntensityInvalid,
                isColorInvalid,
                scanAzimuth,
                scanElevation};
    }
    void Clear() { *this = E57BlockStore{}; }
};

// Storage for every field of one large block read while merging files.
struct E57MergeStore {
    static constexpr int32_t kCapacity = 256 * E57PointBuffers::kBlock;

    std::vector<double> coordinates = std::vector<double>(3 * kCapacity);
    std::vector<int32_t> rowIndex = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> columnIndex = std::vector<int32_t>(kCapacity);
    std::vector<double> intensity = std::vector<double>(kCapacity);
    std::vector<int32_t> colorRed = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> colorGreen = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> colorBlue = std::vector<int32_t>(kCapacity);
    std::vector<float> timeStamp = std::vector<float>(kCapacity);
    std::vector<int32_t> returnCount = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> returnIndex = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> cartesianInvalidState = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> sphericalInvalidState = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> isTimeStampInvalid = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> isIntensityInvalid = std::vector<int32_t>(kCapacity);
    std::vector<int32_t> isColorInvalid = std::vector<int32_t>(kCapacity);
    std::vector<float> scanAzimuth = std::vector<float>(kCapacity);
    std::vector<float> scanElevation = std::vector<float>(kCapacity);

    // Pointers to every field, with the block's capacity.
    E57PointBuffers All()
    {
        return {coordinates.data(),
                rowIndex.data(),
                columnIndex.data(),
                intensity.data(),
                colorRed.data(),
                colorGreen.data(),
                colorBlue.data(),
                timeStamp.data(),
                returnCount.data(),
                returnIndex.data(),
                cartesianInvalidState.data(),
                sphericalInvalidState.data(),
                isTimeStampInvalid.data(),
                isIntensityInvalid.data(),
                isColorInvalid.data(),
                scanAzimuth.data(),
                scanElevation.data(),
                kCapacity};
    }
};
