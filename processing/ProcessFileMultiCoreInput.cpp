// Preparing one input file: its header decides the sensor model, the letter
// flags, the memory sizing and the scan-mode rules; then the jobs are handed
// out (RAW) or the points read whole (CRIAAT).

#include "processing/ProcessFileMultiCore.h"

#include "export/CsvLineSink.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "foundation/TimeBase.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kLargeCriaatPoints = 10512500;

} // namespace

void ProcessFileMultiCore::AskLargeSizing(bool large, bool modelAbove3)
{
    const bool inLarge =
        m_sizing.inLargeSizing ? m_sizing.inLargeSizing() : MaxScanLineCount.load() == kLargeScanLineCount;
    if (!inLarge && m_sizing.size)
        m_sizing.size(large, modelAbove3);
}

// The sensor name's third character is the model digit, its fourth the
// letter: they select the processing pipeline.
void ProcessFileMultiCore::ApplySensorName()
{
    ConfigRecord& c = *m_pConfig;
    const std::string name = m_fileHeader.SensorName();
    const char digit = name.size() > 2 ? name[2] : 0;
    const char letter = name.size() > 3 ? name[3] : 0;
    bool forceP = false;
    switch (digit) {
    case '1': c.TQ_TYPE = 1, c.TZERO_PROCESSING = 0; break;
    case '2': c.TQ_TYPE = 2, c.TZERO_PROCESSING = 0; break;
    case '3': c.TQ_TYPE = 4, c.TZERO_PROCESSING = 1; break;
    case '4': c.TQ_TYPE = 5, c.TZERO_PROCESSING = 1; break;
    case '5': c.TQ_TYPE = 5, c.TZERO_PROCESSING = 1, forceP = true; break;
    default:
        if (m_pLog)
            m_pLog->Log("   Sensor name invalid, Using default TQ4 Pipeline with TZero");
        c.TQ_TYPE = 5, c.TZERO_PROCESSING = 1, forceP = true;
        break;
    }
    m_letterP = forceP || letter == 'P' || letter == 'p';
    m_letterM = letter == 'M' || letter == 'm';
    m_letterPOrM = m_letterP || m_letterM;
    c.TQ_LETTER = static_cast<int8_t>(letter);
    c.SPINNER = m_letterPOrM ? 1 : 0;
}

void ProcessFileMultiCore::ApplyScanModeRules(const std::string& path)
{
    ConfigRecord& c = *m_pConfig;
    const uint8_t scanMode = m_fileHeader.ScanMode();
    if (c.STATIC_PROCESSING) {
        if (scanMode == 4) {
            if (m_pLog)
                m_pLog->Log("File %s is AUTO_MODE_CONTINUOUS_EL, Static processing for PanTilt move", path.c_str());
            c.BY_SCAN_LINE = 1, c.CONST_MOTION_ENABLE = 1;
        } else if (scanMode == 2) {
            if (m_pLog)
                m_pLog->Log("File %s is AUTO_MODE_CONTINUOUS_AZ, Static processing for PanTilt move", path.c_str());
            if (!m_letterPOrM)
                c.BY_SCAN_LINE = 1, c.CONST_MOTION_ENABLE = 1;
        }
    }
    if (m_pLog)
        m_pLog->Log("Processing File %s ...", path.c_str());
    if (c.STATIC_PROCESSING) {
        c.BY_SCAN_LINE = 0;
        if (!c.SPINNER)
            c.CONST_MOTION_ENABLE = 0;
    }
}

void ProcessFileMultiCore::StartProcessingLog(const std::string& path)
{
    if (!m_pLog)
        return;
    std::string dump;
    ConfigRecord::DumpConfiguration(*m_pConfig, dump);
    m_pLog->Processing().Start(dump, path);
}

// The header of a RAW file, read through the processor's own reader. An
// unreadable file is refused here, so it is marked failed rather than done.
bool ProcessFileMultiCore::PrepareRaw(const std::string& path)
{
    m_rawReader.SetConfig(m_pConfig);
    if (!m_rawReader.Open(path)) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: cannot read the scan file", path.c_str());
        return false;
    }
    m_scanLines = m_rawReader.LineCount();
    m_fileTime = m_rawReader.LineTimeSeconds();
    m_fileHeader = m_rawReader.Header();
    m_engineHeader = m_rawReader.CopyHeaderParts();
    m_rawReader.Close();
    return PrepareHeader(path);
}

// RIAAT: the processor's reader reads the header (and chooses the layout of
// a version 1 header once for every engine).
bool ProcessFileMultiCore::PrepareRiaat(const std::string& path)
{
    m_riaatReader.RearmFirstLine();
    if (!m_riaatReader.Open(path)) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: cannot read the scan file", path.c_str());
        return false;
    }
    m_scanLines = m_riaatReader.LineCount();
    m_fileTime = m_riaatReader.LineTimeSeconds();
    m_fileHeader = m_riaatReader.Header();
    m_engineHeader = m_riaatReader.CopyHeaderParts();
    m_v1Layout = m_riaatReader.V1Layout();
    m_riaatReader.Close();
    return PrepareHeader(path);
}

// What the header of a RAW or RIAAT file decides before the jobs go out.
bool ProcessFileMultiCore::PrepareHeader(const std::string& path)
{
    const SensorNameParts parts = m_fileHeader.SensorNameFields();
    const bool letterN = parts.letter == 'N' || parts.letter == 'n';
    if (letterN || parts.model > 3)
        AskLargeSizing(letterN, parts.model > 3);
    ApplySensorName();
    ApplyScanModeRules(path);
    StartProcessingLog(path);
    if (!EngineSettingsUsable(path)) {
        RefuseFile();
        return false;
    }

    ConfigRecord& c = *m_pConfig;
    if (!c.CONST_MOTION_ENABLE && !c.STATIC_PROCESSING && !FindNavigation(path)) {
        RefuseFile(); // closes the processing-log entry opened above
        return false;
    }
    if (m_stopFlag.load()) {
        RefuseFile();
        return false;
    }
    return true;
}

// The settings every engine will take from the header (after the memory
// sizing above) are checked once here, before any job goes out: a value the
// engines would divide by or size buffers from that cannot work refuses the
// file, rather than every engine refusing its block and the file being
// written as an empty cloud.
bool ProcessFileMultiCore::EngineSettingsUsable(const std::string& path)
{
    ScanFileHeader header = m_engineHeader;
    LimitScanGeometry(header);
    const MatchedFilterSettings s = MatchedFilter::HeaderSettings(header, *m_pConfig);
    const size_t capacity = MatchedFilter::BufferCapacity();
    const char* file = path.c_str();
    char text[StatusLog::kFormatSize];
    switch (MatchedFilter::CheckSettings(s, capacity)) {
    case MatchedFilter::SettingsFault::None: return true;
    case MatchedFilter::SettingsFault::Samples:
        std::snprintf(text, sizeof text, "ERROR: %s: samples per segment %u cannot be processed", file, s.samples);
        break;
    case MatchedFilter::SettingsFault::Upsample:
        std::snprintf(text, sizeof text, "ERROR: %s: upsample factor %u cannot be processed", file, s.upsample);
        break;
    case MatchedFilter::SettingsFault::Length:
        std::snprintf(text, sizeof text,
                      "ERROR: %s: upsample factor %u with %u samples per segment does not fit the processing buffers "
                      "(%zu)",
                      file, s.upsample, s.samples, capacity);
        break;
    case MatchedFilter::SettingsFault::RefractiveIndex:
        std::snprintf(text, sizeof text, "ERROR: %s: refractive index %g cannot be used for ranges", file,
                      s.refractiveIndex);
        break;
    }
    if (m_pLog)
        m_pLog->LogLevel(2, "%s", text);
    return false;
}

// The navigation reader of moving surveys, made for the first one and again
// when the navigation folder changes; a new record (each file's own copy of
// the settings) is handed to the reader, whose index stays.
NaviFile& ProcessFileMultiCore::NavigationReader()
{
    const std::string folder(m_pConfig->XPF, strnlen(m_pConfig->XPF, sizeof m_pConfig->XPF));
    if (!m_navi || m_navi->Folder() != folder) {
        auto navi = std::make_unique<NaviFile>(m_pConfig, m_pLog);
        navi->SetFolder(folder);
        std::lock_guard lock(m_filterObjectsMutex);
        if (m_stopFlag.load())
            navi->RequestAbort(); // Stop aborted the reader this one replaces
        m_navi = std::move(navi);
    }
    m_navi->SetConfiguration(m_pConfig);
    m_navi->SetPositionType(m_pConfig->PHINS_POSITION_TYPE);
    return *m_navi;
}

std::string ProcessFileMultiCore::NavigationFileInUse()
{
    std::lock_guard lock(m_filterObjectsMutex); // the reader is replaced under it
    return m_navi ? m_navi->CurrentNameCopy() : std::string("None");
}

// A moving survey: the navigation file that holds the scan's start time
// (the index is built when no navigation file is open). The UTM zone is
// validated on a copy: an automatic zone stays automatic in the
// configuration, so each file takes its own from its navigation. A file
// without navigation fails with a line saying what is missing.
bool ProcessFileMultiCore::FindNavigation(const std::string& path)
{
    NaviFile& navi = NavigationReader();
    UtmZone zone{m_pConfig->UTM_ZONE, static_cast<char>(m_pConfig->UTM_BAND)};
    if (ValidateUtmZone(zone))
        navi.SetUtmZone(zone);
    TimeTables tables{};
    InitTimeTables(tables);
    // The shift comes from the configuration file or a peer: a value that is
    // not a number shifts nothing, as in the filter pass.
    const int64_t shift = std::clamp(SaturatingCast<int64_t>(m_pConfig->TIME_SHIFT_SEC * 10000000.0),
                                     int64_t{-1000000000000000000}, int64_t{1000000000000000000});
    const int64_t t = CalendarToTicks(tables, m_fileHeader.Time()) + shift;
    if (m_pLog)
        m_pLog->Log("Parsing XPF File, stand by ...");
    if (navi.BookEndsValid() && !navi.Index().empty() &&
        ((t >= navi.TimeA() && t <= navi.TimeB()) || navi.ReadNextBookEndNavRecords(t)))
        return true;
    if (!navi.IsFileOpen()) {
        navi.BuildNavIndex();
        navi.SortNavIndex();
    }
    if (navi.FindNavTime(t))
        return true;
    if (m_pLog && !m_stopFlag.load())
        m_pLog->LogLevel(2, "ERROR: %s: %s", path.c_str(), navi.MissingNavigation(t).c_str());
    return false;
}

bool ProcessFileMultiCore::HandOutJobs(const std::string& path)
{
    uint32_t n = m_scanLines;
    const uint32_t limit = MaxScanLineCount.load();
    if (n > limit) {
        if (m_pLog)
            m_pLog->Log("Warning, More scan lines in file %d than supported, limiting number to %d",
                        static_cast<int>(n), static_cast<int>(limit));
        n = limit;
    }
    m_scanLines = n;
    const std::vector<LineBlock> blocks = SplitScanLines(n, m_activeEngines);

    m_coordinatorHeldOff.store(true);
    if (!BeginFile()) {
        m_coordinatorHeldOff.store(false);
        RefuseFile();
        return false;
    }
    SetStatus(0.0, "Processing, 1st Pass...");
    const InputMode mode = m_inputMode == kRiaat ? InputMode::Riaat : InputMode::Raw;
    for (size_t i = 0; i < blocks.size(); ++i) {
        ProcessFileCore& engine = *m_engines[i];
        engine.SetAbort(false);
        engine.SetInputMode(mode, m_v1Layout);
        engine.StartJob(path, blocks[i].first, blocks[i].last, ProcessFileCore::kJobWaiting, m_pConfig);
    }
    m_coordinatorHeldOff.store(false);
    m_coordinatorWake.Wake();
    return true;
}

// CRIAAT input holds points already: they are read whole into the main array
// here, after the memory is sized from the header (sizing later would throw
// the points away).
bool ProcessFileMultiCore::PrepareCriaat(const std::string& path)
{
    ConfigRecord& c = *m_pConfig;
    m_coordinatorHeldOff.store(true);
    m_criaat.SetConfig(m_pConfig);
    m_criaat.SetFullScale(c.TQ_TYPE >= 5 ? 2040.0 : c.TQ_TYPE == 4 ? 1800.0 : 780.0);
    bool ok = m_criaat.ReadHeader(path);
    if (ok) {
        if (m_pLog)
            m_pLog->Log("Processing File %s ...", path.c_str());
        if (m_criaat.PointCount() > kLargeCriaatPoints)
            AskLargeSizing(true, m_criaat.Header().SensorNameFields().model > 3);
        StartProcessingLog(path);
        SemaphoreLock lock(m_mainPoints->Lock());
        ok = m_criaat.ReadData(*m_mainPoints);
    }
    m_criaat.Close();
    if (!ok) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: cannot read the scan file", path.c_str());
        m_coordinatorHeldOff.store(false);
        RefuseFile();
        return false;
    }
    m_scanLines = m_criaat.ScanLines();
    m_fileHeader = m_criaat.Header();
    // One deviation byte in thousandths of a degree serves pitch and roll.
    const double deviation = m_criaat.FileHeader().U8At(CriaatHeader::kAttitudeDeviation) * 0.001;
    AttitudeStatistics stats;
    stats.meanPitch = m_fileHeader.Pitch();
    stats.meanRoll = m_fileHeader.Roll();
    stats.pitchDeviation = stats.rollDeviation = deviation;
    stats.minPitch = stats.meanPitch - 3.0 * deviation;
    stats.maxPitch = stats.meanPitch + 3.0 * deviation;
    stats.minRoll = stats.meanRoll - 3.0 * deviation;
    stats.maxRoll = stats.meanRoll + 3.0 * deviation;
    stats.meanRefractiveIndex = m_fileHeader.RefractiveIndex();
    m_engines[0]->SelectAttitudeSource(stats);
    if (c.ENABLE_CSV)
        FillCsvFromHeader();
    if (c.ENABLE_PCP)
        FillPcpFromHeader();
    const bool begun = BeginFile();
    m_coordinatorHeldOff.store(false);
    if (!begun) {
        RefuseFile();
        return false;
    }
    m_coordinatorWake.Wake();
    return true;
}

// A CRIAAT file keeps no line headers: every line's CSV entry takes the
// file's own values.
void ProcessFileMultiCore::FillCsvFromHeader()
{
    const ScanFileHeader& h = m_fileHeader;
    CsvLineEntry file;
    file.index = static_cast<float>(h.RefractiveIndex());
    file.gain = h.FirstGain();
    file.environment = {static_cast<float>(h.WaterTemperature()), static_cast<float>(h.Salinity()),
                        static_cast<float>(h.Pressure())};
    file.attitude = {h.Pitch(), h.Roll(), h.Heading()};
    file.panTilt = {h.Pan(), h.Tilt()};
    file.time = h.Time();
    ArchiveCsv& csv = m_outputs.Csv();
    for (uint32_t line = 0; line < m_scanLines; ++line)
        if (CsvLineEntry* e = csv.LineEntry(line))
            *e = file;
}

// Likewise every line's PCP time is the file's time.
void ProcessFileMultiCore::FillPcpFromHeader()
{
    const CalendarTime time = m_fileHeader.Time();
    for (uint32_t line = 0; line < m_scanLines; ++line)
        m_outputs.Pcp().SetLineTime(line, time);
}

// The SRIAT reader leaves its line values in the CSV entries. A SRIAT file
// has no navigation blocks, so its lines' blocks are cleared (an earlier
// file's would stay otherwise), and the PCP writer takes the lines' times.
void ProcessFileMultiCore::TakeSriatLineEntries()
{
    ArchiveCsv& csv = m_outputs.Csv();
    for (uint32_t line = 0; line < m_scanLines; ++line) {
        CsvLineEntry* e = csv.LineEntry(line);
        if (e == nullptr)
            break;
        e->navigation.fill(0);
        if (m_pConfig->ENABLE_PCP)
            m_outputs.Pcp().SetLineTime(line, e->time);
    }
}

// SRIAT input is read whole like CRIAAT. The header is rebuilt from the file
// record first, so the memory sizing it asks for comes before the points.
bool ProcessFileMultiCore::PrepareSriat(const std::string& path)
{
    ConfigRecord& c = *m_pConfig;
    if (m_pLog)
        m_pLog->Log("Processing SRIAT File as input not complete yet.");
    m_coordinatorHeldOff.store(true);
    m_sriat.SetLog(m_pLog);
    m_sriat.ApplySettings(c);
    bool ok = m_sriat.Open(path) && m_sriat.MakeFileHeader(m_fileHeader);
    if (ok) {
        if (m_pLog)
            m_pLog->Log("Processing SRIAT File %s ...", path.c_str());
        const SensorNameParts parts = m_fileHeader.SensorNameFields();
        const bool letterN = parts.letter == 'N' || parts.letter == 'n';
        if (letterN || parts.model >= 4)
            AskLargeSizing(true, parts.model > 3);
        StartProcessingLog(path);
        SemaphoreLock lock(m_mainPoints->Lock());
        CsvLineSink sink(m_outputs.Csv());
        ok = m_sriat.ReadAll(*m_mainPoints, c.ENABLE_CSV || c.ENABLE_PCP ? &sink : nullptr);
    }
    m_sriat.Close();
    if (!ok) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: cannot read the scan file", path.c_str());
        m_coordinatorHeldOff.store(false);
        RefuseFile();
        return false;
    }
    m_scanLines = m_sriat.FileRecord().ScanLines();
    m_engines[0]->SelectAttitudeSource(m_sriat.FileAttitudeStatistics());
    if (c.ENABLE_CSV || c.ENABLE_PCP)
        TakeSriatLineEntries();
    const bool begun = BeginFile();
    m_coordinatorHeldOff.store(false);
    if (!begun) {
        RefuseFile();
        return false;
    }
    m_coordinatorWake.Wake();
    return true;
}
