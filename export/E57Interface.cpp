// E57Interface set-up, file creation and closing.
//
// Root children of a new file, in order: formatName, guid, versionMajor,
// versionMinor, the fifteen "kwerks:" extension values (only with the
// extension), "kwerks:version" (only when given), e57LibraryVersion,
// coordinateMetadata, creationDateTime {dateTimeValue,
// isAtomicClockReferenced}, data3D (the first scan is added here), images2D.

#include "export/E57Interface.h"

#include "foundation/ConfigRecord.h"
#include "foundation/FullScale.h"
#include "foundation/Globals.h"
#include "platform/Guid.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"

#include <new>
#include <sstream>

using namespace e57;

namespace {

// The message Report shows when creating or closing a file fails.
constexpr const char* kCreateError = "***** ERROR - unable to create file in Target folder! *****";

} // namespace

// A new interface already has line arrays sized from MaxScanLineCount.
E57Interface::E57Interface(const std::string& versionText) : m_versionText(versionText) { AllocateLineArrays(); }

E57Interface::~E57Interface() { Reset(); }

void E57Interface::ReleaseHandles()
{
    // Point readers, writers, buffers and nodes are released before the root and the image file,
    // so the image file is released after every handle taken from it.
    m_pointsReader.reset();
    m_pcvWriter.reset();
    m_pointBuffers.clear();
    m_groupBuffers.clear();
    m_pointsNode.reset();
    m_groupsNode.reset();
    for (auto& s : m_scanNodes)
        s.reset();
    m_images2D.reset();
    m_data3D.reset();
    m_root.reset();
    // The last handle on a file never closed drops it (a written one is not
    // left behind under its name).
    m_imageFile.reset();
}

void E57Interface::Reset()
{
    // Reset leaves the file name, source kind, configuration, full scale, offsets and scan fields
    // as they were; only per-file state is cleared.
    ReleaseHandles();
    for (auto& r : m_records)
        r = ScanRecords{};
    for (auto& s : m_scanNames)
        s.clear();
    for (auto& s : m_scanGuids)
        s.clear();
    m_firstBlock.fill(1);
    m_scale = {};
    m_scanIndex = 0;
    m_nScanLineCount = 0;
    m_pointTotal = 0;
    m_firstBlockRead = false;
    m_scaledCoordinates = false;
    m_rootHas.fill(false);
    m_failed = false;
    m_lineValues = {};
    m_lineStarts = {};
    m_lineCountsWritten = {};
    m_lineCounts = {};
    m_lineCapacity = 0;
    m_lastLine = -1;
}

bool E57Interface::AllocateLineArrays()
{
    Reset();
    // The limit is read once, so all four arrays share one size.
    uint32_t lines = MaxScanLineCount.load();
    try {
        // One entry more than the limit, so line indices 0 to lines are valid: 2000 lines give
        // 2001 entries and a capacity of 2000.
        size_t n = static_cast<size_t>(lines) + 1;
        m_lineValues.assign(n, 0);
        m_lineStarts.assign(n, 0);
        m_lineCountsWritten.assign(n, 0);
        m_lineCounts.assign(n, 0);
    } catch (const std::bad_alloc&) {
        // On allocation failure all arrays are left empty with capacity 0, and the result is
        // false.
        Reset();
        return false;
    }
    m_lineCapacity = static_cast<int32_t>(lines);
    return true;
}

void E57Interface::ZeroLineArrays()
{
    // Clears three of the four arrays; m_lineCounts and the array sizes stay as they are.
    std::fill(m_lineValues.begin(), m_lineValues.end(), 0);
    std::fill(m_lineStarts.begin(), m_lineStarts.end(), 0);
    std::fill(m_lineCountsWritten.begin(), m_lineCountsWritten.end(), 0);
}

void E57Interface::SetConfiguration(ConfigRecord* config)
{
    m_config = config;
    // With no record, the full scale is taken for type 0.
    m_fullScale = static_cast<int16_t>(SensorFullScale(config ? config->TQ_TYPE : 0));
}

void E57Interface::SetScanFieldsFromConfig(const ConfigRecord* config)
{
    if (config) {
        // The full scale of the file being written: its sensor model is known
        // only once the file is open, after the configuration was handed over.
        m_fullScale = static_cast<int16_t>(SensorFullScale(config->TQ_TYPE));
        m_rangeStart = config->MIN_RANGE_M;
        m_rangeEnd = config->MAX_RANGE_M;
        m_clutter = 0;
        m_snr = static_cast<float>(config->SNR);
        m_peaks = config->POINTS_PER_PULSE;
    } else {
        // Without a config, the full scale set earlier is kept.
        m_rangeStart = m_rangeEnd = m_clutter = m_snr = 0;
        m_peaks = 0;
    }
}

void E57Interface::SetOffsets(float azimuth, float elevation)
{
    m_azimuthOffset = azimuth;
    m_elevationOffset = elevation;
}

std::string E57Interface::NewGuidText() { return ::NewGuidText(); }

void E57Interface::Report(const std::exception& e, const char* function, const std::string& message)
{
    // The user message is shown first; the log line follows either way.
    if (!message.empty())
        ShowMessage(message);
    std::ostringstream os;
    // E57 exceptions write their own report; any other exception logs "function: what". The text
    // is prefixed with the file name while one is set.
    if (const auto* x = dynamic_cast<const E57Exception*>(&e))
        x->report(kE57ReportFile, 0, function, os);
    else
        os << function << ": " << e.what();
    std::string text = os.str();
    if (!m_fileName.empty())
        text = m_fileName + ": " + text;
    PlatformLog(text);
}

void E57Interface::ShowVersionMessage() { ShowMessage("Data not compatible with version " + m_versionText); }

bool E57Interface::HasExtension() const
{
    std::string uri;
    // True only while an image file is open and the extension prefix is registered in it.
    return m_imageFile && m_imageFile->extensionsLookupPrefix(kPrefix, uri);
}

// Needs an open image file; the text passes through xmlCarriableText before it becomes a node.
StringNode E57Interface::Text(const std::string& s) const { return StringNode(*m_imageFile, xmlCarriableText(s)); }

int32_t E57Interface::ScanCount() const
{
    try {
        // No data3D node, or a failure while counting, both give 0 scans.
        return m_data3D ? static_cast<int32_t>(m_data3D->childCount()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool E57Interface::CreateNewFile(const E57NewFile& f)
{
    // Reset keeps the file name and the source kind, so both are set after.
    AllocateLineArrays();
    m_fileName = f.fileName;
    m_sourceKind = f.sourceKind;
    m_scale = {};
    try {
        // Opens for writing. On failure no image file is kept and the message is shown.
        m_imageFile.emplace(f.fileName, "w", "");
    } catch (const std::exception& e) {
        m_imageFile.reset();
        Report(e, "E57Interface::CreateNewFile", kCreateError);
        return false;
    }
    try {
        ImageFile& imf = *m_imageFile;
        // The prefix is registered before any "kwerks:" name is set on the root.
        if (f.extension)
            imf.extensionsAdd(kPrefix, kExtensionUri);
        m_root = imf.root();
        StructureNode& root = *m_root;
        auto dbl = [&](double v) { return FloatNode(imf, v, PrecisionDouble, E57_DOUBLE_MIN, E57_DOUBLE_MAX); };
        auto integer = [&](int64_t v) { return IntegerNode(imf, v, E57_INT64_MIN, E57_INT64_MAX); };
        root.set("formatName", Text(kFormatName));
        root.set("guid", Text(f.fileGuid));
        // Version numbers the source did not give fall back to the library's format numbers.
        root.set("versionMajor", integer(f.versionMajor.value_or(E57_FORMAT_MAJOR)));
        root.set("versionMinor", integer(f.versionMinor.value_or(E57_FORMAT_MINOR)));
        if (f.extension) {
            const E57Extension& x = *f.extension;
            const std::pair<const char*, float> first[] = {
                {"kwerks:scanAzMin", x.azMin},       {"kwerks:scanAzMax", x.azMax},
                {"kwerks:scanElMin", x.elMin},       {"kwerks:scanElMax", x.elMax},
                {"kwerks:rangeStart", x.rangeStart}, {"kwerks:rangeEnd", x.rangeEnd},
                {"kwerks:clutter", x.clutter},       {"kwerks:snr", x.snr}};
            for (const auto& [name, v] : first)
                root.set(name, dbl(v));
            root.set("kwerks:peaks", integer(x.peaks));
            const std::pair<const char*, float> last[] = {{"kwerks:rotateX", x.rotateX}, {"kwerks:rotateY", x.rotateY},
                                                          {"kwerks:rotateZ", x.rotateZ}, {"kwerks:transX", x.transX},
                                                          {"kwerks:transY", x.transY},   {"kwerks:transZ", x.transZ}};
            for (const auto& [name, v] : last)
                root.set(name, dbl(v));
        }
        // The version text is written only together with the extension.
        if (f.versionText && f.extension)
            root.set("kwerks:version", Text(*f.versionText));
        root.set("e57LibraryVersion", Text(f.libraryVersion.value_or("")));
        root.set("coordinateMetadata", Text(f.coordinateMetadata.value_or("")));
        StructureNode created(imf);
        root.set("creationDateTime", created);
        created.set("dateTimeValue", dbl(f.creationTime.value_or(0.0)));
        created.set("isAtomicClockReferenced", integer(f.atomicClock.value_or(0)));
        m_data3D = VectorNode(imf, true);
        root.set("data3D", *m_data3D);
        // Set to -1 just before the first AddScan on the new file.
        m_scanIndex = -1;
        // A file whose first scan cannot be added is cancelled, not left open.
        if (!AddScan(f.scanName, f.scanGuid)) {
            CancelFile();
            return false;
        }
        m_images2D = VectorNode(imf, true);
        root.set("images2D", *m_images2D);
    } catch (const std::exception& e) {
        Report(e, "E57Interface::CreateNewFile", kCreateError);
        CancelFile();
        return false;
    }
    return true;
}

bool E57Interface::CloseFile()
{
    bool closed = true;
    if (m_pcvWriter) {
        try {
            // A failed writer close marks the file failed, so it is cancelled below instead of
            // closed.
            m_pcvWriter->close();
        } catch (const std::exception& e) {
            Report(e, "E57Interface::CloseFile");
            m_failed = true;
        }
        m_pcvWriter.reset();
        m_groupBuffers.clear();
        // Groups are written after the point writer is gone, and only for sources other than
        // CloudCompare.
        if (m_sourceKind != kCloudCompare)
            WriteGroups();
    }
    // A writable file gets its points node before closing.
    if (m_imageFile && m_imageFile->isWritable())
        EnsurePointsNode();
    if (m_imageFile && m_imageFile->isWritable() && m_failed) {
        // A file that lost a write is never put under its name.
        PlatformLog("E57 file not complete, dropped: " + m_fileName);
        m_imageFile->cancel();
        closed = false;
    } else if (m_imageFile) {
        try {
            m_imageFile->close();
        } catch (const std::exception& e) {
            Report(e, "E57Interface::CloseFile", kCreateError);
            // A close that throws still cancels the file, and the result is false.
            m_imageFile->cancel();
            closed = false;
        }
    }
    // The file is complete once its close returns (written under a temporary
    // name and renamed): no settling wait follows.
    m_fileName.clear();
    // Reallocating releases every handle and leaves the interface ready for the next file. The
    // result is false if the close or the allocation failed.
    bool allocated = AllocateLineArrays();
    return allocated && closed;
}

void E57Interface::CancelFile()
{
    if (m_imageFile) {
        try {
            // A failing cancel is only reported; the name is cleared and the arrays reset
            // regardless.
            m_imageFile->cancel();
        } catch (const std::exception& e) {
            Report(e, "E57Interface::CancelFile");
        }
    }
    m_fileName.clear();
    AllocateLineArrays();
}
