#pragma once
// The matched filter: turns one digitised return waveform into at most
// MaxReturnsPerPulse returns (range, intensity, saturation, position).
//
// Software path, per pulse of N raw samples at upsample factor U:
//   1. linear upsampling to L = N x U samples A;
//   2. R[m] = sum over j < K of T[j] x A[m + j] (platform/CrossCorrelation.h),
//      T the pulse template kept at this U (K = 25, 50 or 100 values);
//   3. the reference pulse T0 near its expected index (optional), then the
//      peaks after the T0 window, kept by prominence, located to a fraction of
//      a sample by the parabola through three correlation values;
//   4. intensity from the raw samples, range from the distance to T0:
//      range = c / 2n x (scale x position / U x 2.5e-10 s - offset ns x 1e-9),
//      in water less k2 T^2 + k1 T + k0 upsampled samples first.
// Hardware path (newer sensors): the sensor's own peak records are selected
// and converted with the same range formula.
//
// Everything used as a size or an index (N, U, T0 and peak indices) is checked
// against the buffers before use; the correlation counts as 0 past L.

#include "engine/PeakCandidate.h"
#include "foundation/ScanLineHeader.h"
#include "platform/AlignedBuffer.h"
#include "sensorfiles/RiaatLineRecord.h"
#include "sensorfiles/ScanFileHeader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class StatusLog;
struct ConfigRecord;

// Armed by the file processor for each file; the first engine whose SetHeader
// finds the configured upsample at odds with the file's logs it and disarms it.
inline std::atomic<bool> UpsampleWarningArmed{false};

// Input kinds that reach an engine.
enum class InputMode : int32_t { Raw = 0, Riaat = 1 };

// What the filter takes from the file header and the configuration for one
// job (SetHeader fills it; tests may set it directly).
struct MatchedFilterSettings {
    static constexpr int kPairCount = 13; // gains 12 down to 2, default, air
    static constexpr int kDefaultPair = 11;
    static constexpr int kAirPair = 12;

    int tqType = 4;
    bool tzeroProcessing = true;
    double refractiveIndex = 1.0;
    uint32_t samples = 500; // N, raw samples per pulse
    uint32_t upsample = 4; // U
    float rangeOffsetNs = 0.0f;
    float rangeScale = 1.0f;
    double k0 = 0.0, k1 = 0.0, k2 = 0.0;
    std::array<CalibrationPair, kPairCount> pairs{};
};

// Where the engine builds one line's RIAAT pulse records.
struct RiaatLineData {
    uint32_t dataSize = 0;
    uint32_t bytesPerPulse = 0;
    uint8_t* data = nullptr;
    uint32_t pulses = 0;
    uint32_t returnsPerPulse = 0;
};

class MatchedFilter {
public:
    static constexpr int kTemplateValues = 100;
    static constexpr int kDefaultT0Expected = 229;
    static constexpr int kDefaultT0WindowEnd = 500;
    static constexpr double kSampleSeconds = 2.5e-10;
    static constexpr double kSpeedOfLight = 299792458.0;
    static constexpr int kHardwareRecordSize = 16;
    static constexpr int kHardwareRecordsPerPulse = 6;

    MatchedFilter(int engineIndex, StatusLog* log);

    // Buffers for MaxSamplesPerSegment, the RIAAT line record's data and the
    // template for U = 4.
    bool Init();
    // After the scan-size limits changed: buffers again, template reloaded.
    bool ReallocBuffers();
    void FreeBuffers();

    // One job: copies the header, takes the file's upsample (the configured
    // one only draws a warning), then TakeHeaderValues and ApplySettings.
    bool SetHeader(const ScanFileHeader& header, const ConfigRecord& config, InputMode mode);
    // Range offset and scale, k0, k1, k2, N, refractive index and the
    // calibration pairs from the header copy; model and T0 switch from config.
    MatchedFilterSettings TakeHeaderValues(const ConfigRecord& config) const;
    const ScanFileHeader& Header() const { return m_header; }

    // The working RIAAT record of the current line (header filled per job).
    RiaatLineRecord& LineRecord() { return m_lineRecord; }
    RiaatLineData& LineData() { return m_lineData; }

    // Checks and takes one job's settings; reloads the template when U
    // changes. False (logged) when N or U cannot be used with the buffers or
    // the template cannot be read.
    bool ApplySettings(const MatchedFilterSettings& settings);

    // What ApplySettings refuses in a job's settings: a value divided by or
    // sizing a buffer. capacity: the upsampled values a buffer holds.
    enum class SettingsFault { None, Samples, Upsample, Length, RefractiveIndex };
    static SettingsFault CheckSettings(const MatchedFilterSettings& settings, size_t capacity);
    // The capacity the buffers have under the current scan-size limits.
    static size_t BufferCapacity();
    // The settings a job takes from a header (as SetHeader hands it over)
    // and the configuration.
    static MatchedFilterSettings HeaderSettings(const ScanFileHeader& header, const ConfigRecord& config);
    bool ReadPulseTemplate(uint32_t upsample);
    // Why the pulse template cannot be read, as a line for the operator that
    // names the file and where it must be; "" when it can.
    static std::string PulseTemplateFault();

    // The software path: samples s[0 .. N-1]; pulseOffsetSeconds is the
    // pulse's time offset (used without T0 processing).
    void ProcessWaveform(const uint16_t* samples, double pulseOffsetSeconds, bool& found);

    void Upsample(const uint16_t* samples);
    void Correlate();
    bool FindT0();
    bool FindPeaks();
    void MeasureIntensity();
    void ComputeRanges(double pulseOffsetSeconds);

    // The hardware path: six 16-byte peak records per pulse.
    void ReadHardwareT0(const uint8_t* records);
    void SelectHardwarePeaks(const uint8_t* records);
    void ComputeHardwareRanges();

    // Picks the line's calibration pair: the air pair when the medium's index
    // is at most 1.001, else the pair of the gain code (2 to 12), else the
    // default pair. Replaces the range offset and scale until the next job.
    void SelectCalibrationPair(float lineRefractiveIndex, uint8_t gainCode, float& offsetNs, float& scale);
    // The same from a line header: its refractive index and first gain code.
    void SelectCalibrationPair(const ScanLineHeader& line, float& offsetNs, float& scale);

    // The beam of one pulse for the RIAAT line record (engine/BeamGeometry.h):
    // angles in degrees, offsets and range correction in metres. With pOrM
    // (pipeline sensors above model 4) the mirror model is skipped.
    void ComputeBeamGeometry(double n, float a1, float a2, float& angle1, float& offset1, float& angle2, float& offset2,
                             float& rangeCorrection, bool pOrM) const;

    // Parabola vertex through R[i-1], R[i], R[i+1], in double precision.
    double PeakVertex(int32_t index) const;

    std::vector<PeakCandidate>& Returns() { return m_returns; }
    const std::vector<PeakCandidate>& Returns() const { return m_returns; }
    void ClearReturns();
    const PeakCandidate& T0() const { return m_t0; }
    const MatchedFilterSettings& Settings() const { return m_settings; }

    void SetWaterTemperature(float t) { m_waterTemperature = t; }
    void SetSearchStart(int32_t start) { m_searchStart = start; }
    int32_t T0WindowEnd() const { return m_t0WindowEnd; }
    uint32_t CurrentUpsample() const { return m_upsample; }
    int32_t PulseCentre() const { return m_centre; }
    int32_t TemplateLength() const { return m_templateLength; }
    uint32_t WaveformLength() const { return m_length; }
    const float* Correlation() const { return m_correlation.Data(); }
    const float* Upsampled() const { return m_upsampled.Data(); }
    const double* PulseTemplate() const { return m_template.data(); }
    bool IsWater() const { return m_water; }

private:
    bool AllocateBuffers();
    int PeakWalk(int32_t start, int32_t end);
    void EvaluatePeak(int32_t leftValley, int32_t peak, int32_t rightValley, int32_t stop);
    double WaterCorrection() const;
    float RangeOf(double position) const;
    int32_t FullScale() const;
    void ClearEntry(PeakCandidate& e) const;

    int m_engineIndex;
    StatusLog* m_pLog;
    RiaatLineData m_lineData;
    RiaatLineRecord m_lineRecord;
    MatchedFilterSettings m_settings;
    ScanFileHeader m_header;
    const ConfigRecord* m_pConfig = nullptr;

    // The four working buffers, each 4 x MaxSamplesPerSegment values plus a
    // short zero tail that the peak walk may look at just past L.
    AlignedFloatBuffer m_upsampled;
    AlignedFloatBuffer m_correlation;
    AlignedFloatBuffer m_templateBuffer;
    AlignedFloatBuffer m_raw;
    size_t m_capacity = 0; // usable values per buffer (without the tail)

    std::array<double, kTemplateValues> m_template{};
    int32_t m_templateLength = 0; // K
    std::vector<PeakCandidate> m_returns;
    PeakCandidate m_t0;

    uint32_t m_samples = 500; // N
    uint32_t m_upsample = 4; // U
    uint32_t m_length = 0; // L = N x U of the current job
    int32_t m_centre = 48; // pulse centre, upsampled samples
    int32_t m_widthMin = 8; // accepted peak widths lie strictly between
    int32_t m_widthMax = 200;
    int32_t m_searchStart = 0;
    int32_t m_t0Expected = kDefaultT0Expected;
    int32_t m_t0WindowEnd = kDefaultT0WindowEnd;
    float m_rangeOffsetNs = 0.0f;
    float m_rangeScale = 1.0f;
    bool m_water = false;
    float m_waterTemperature = 0.0f;
};
