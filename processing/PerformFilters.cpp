// The filter pass of one file, on the coordinator thread, after every engine
// has finished its block:
//   status, the RIAAT archive closed behind the file's last line, the
//   clutter filter's scan information, then under the main array's lock:
//   merge, attitude report, the filters (FilterPass.cpp), far points, default
//   points and the outputs; then "Processing Complete!" and engine buffers
//   re-sized when the defaults needed a new array.
// The archive is completed first: a file whose archive failed gets no other
// output, so that the next run, finding them missing, takes the file again
// and writes its archive. A stop skips the far points, the default points
// and the outputs, and removes an archive already completed for the file.
// Points the navigation files do not cover are said in one warning; a
// moving survey's file left with none fails without outputs.

#include "processing/ProcessFileMultiCore.h"

#include "filters/FilterPass.h"
#include "foundation/StatusLog.h"
#include "foundation/TimeBase.h"
#include "platform/BinaryFile.h"
#include "sensorfiles/RiaatArchiveWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// The headers of the scan lines an engine's points belong to (its own block
// of lines) go with the points into the main array.
void CopyLineHeaders(const PointArray& engine, uint32_t count, PointArray& main)
{
    const PointRecord* records = engine.Records();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t line = records[i].line;
        if (i > 0 && line == records[i - 1].line)
            continue;
        if (const ScanLineHeader* header = engine.LineHeader(line))
            main.StoreLineHeader(line, *header);
    }
}

} // namespace

void ProcessFileMultiCore::MergeEnginePoints()
{
    PointArray& main = *m_mainPoints;
    for (int i = 1; i < m_activeEngines && i < m_engineCount; ++i) {
        PointArray& engine = m_engines[static_cast<size_t>(i)]->Points();
        SemaphoreLock lock(engine.Lock());
        const uint32_t count = engine.Count();
        const uint32_t room = main.Capacity() - std::min(main.Capacity(), main.Count());
        const uint32_t taken = std::min(count, room);
        main.Append(engine.Records(), taken);
        main.SetCursor(main.Count());
        CopyLineHeaders(engine, taken, main);
        if (taken < count && m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: the point array is full, %u points of engine %d are lost",
                             m_inputPath.c_str(), count - taken, i);
    }
}

bool ProcessFileMultiCore::CreateClutterFilter()
{
    if (!m_pConfig || (!m_pConfig->ENABLE_CLUTTER && !m_pConfig->ENABLE_SNR) || m_clutter)
        return true;
    std::unique_ptr<ClutterFilter> filter(new (std::nothrow) ClutterFilter(m_pLog));
    if (filter && m_stopFlag.load())
        filter->RequestAbort();
    {
        std::lock_guard lock(m_filterObjectsMutex);
        m_clutter = std::move(filter);
    }
    if (!m_clutter) {
        if (m_pLog)
            m_pLog->Log("ERROR: Building Clutter Filter Memory! Run from /x64 folder.");
        return false;
    }
    // The processor's start-up has already said how many engines it made.
    m_clutter->AttachPoints(m_mainPoints);
    return true;
}

void ProcessFileMultiCore::ReportFileAttitude()
{
    if (m_engineCount < 1 || !m_engines[0])
        return;
    ReportAttitude(m_engines[0]->AttitudeStats(), m_fileHeader.Pitch(), m_fileHeader.Roll(),
                   m_pConfig->GRAVITY_ALIGN != 0, m_pLog);
}

// The navigation reader of moving surveys: the files of the XPF folder,
// indexed on the first lookup and followed from point to point.
NavSolver ProcessFileMultiCore::NavigationSolver()
{
    NaviFile* navi = &NavigationReader();
    navi->SetOrigin();
    return [navi](int64_t t, NavSolution& out) { return navi->SolveNav(t, out); };
}

// Points removed for want of navigation are said, once a file: how many, and
// the span the navigation files do not cover. A file left without a point
// fails (its outputs would hold only placeholders).
bool ProcessFileMultiCore::ReportNavigationGap(const NavigationGap& gap)
{
    if (gap.removed == 0)
        return true;
    const std::string from = TicksText(gap.first, true), to = TicksText(gap.last, true);
    if (gap.removed < gap.valid) {
        if (m_pLog)
            m_pLog->LogLevel(1,
                             "Warning, %s: %u of %u points have no navigation and are removed: the navigation files "
                             "do not cover %s to %s",
                             m_inputPath.c_str(), gap.removed, gap.valid, from.c_str(), to.c_str());
        return true;
    }
    if (m_pLog)
        m_pLog->LogLevel(2,
                         "ERROR: %s: none of its %u points has navigation: the navigation files do not cover %s to %s",
                         m_inputPath.c_str(), gap.valid, from.c_str(), to.c_str());
    return false;
}

bool ProcessFileMultiCore::RunFilters()
{
    const ConfigRecord& cfg = *m_pConfig;
    FilterPassContext context;
    context.config = m_pConfig;
    context.clutter = m_clutter.get();
    context.createClutter = [this] {
        CreateClutterFilter();
        if (m_clutter)
            m_clutter->SetScanInfo(m_scanLines, *m_pConfig, m_fileHeader);
        return m_clutter.get();
    };
    context.intensityAtStart = m_outputSwitches[8] != 0;
    context.snr = m_snr;
    context.snrMax = m_snrMax;
    context.motion.timeShiftSec = cfg.TIME_SHIFT_SEC;
    context.motion.constMotion = cfg.CONST_MOTION_ENABLE != 0;
    context.motion.constMotionPerLine = cfg.CONST_MOTION_M_SCANLINE;
    context.motion.pulsesPerLine = m_fileHeader.PulsesPerLine();
    context.motion.scanMode = m_fileHeader.ScanMode();
    context.motion.mount = m_mountGeometry;
    if (!cfg.STATIC_PROCESSING && !cfg.CONST_MOTION_ENABLE)
        context.solve = NavigationSolver();
    context.log = m_pLog;
    context.stop = [this] { return m_stopFlag.load(); };
    const bool whole = RunPointFilters(*m_mainPoints, context);
    m_navigationLeftPoints = !whole || ReportNavigationGap(context.navigationGap);
    return whole;
}

// The archive's closing record goes behind the file's last queued line.
// False when the file's archive is not complete (a lost line, a close that
// timed out, a failed write): nothing of it is left under its final name.
bool ProcessFileMultiCore::CloseRiaatArchive()
{
    if (!m_riaatOutput || !m_pConfig->ENABLE_RIAAT || !m_riaatArchive)
        return true;
    if (m_riaatArchive->EndOfFile(m_fileHeader))
        return true;
    if (m_pLog)
        m_pLog->LogLevel(2, "ERROR: RIAAT archive not complete, no outputs are written: %s", m_inputPath.c_str());
    return false;
}

// A stopped file keeps no outputs: its archive, if already completed, goes
// with the others, while it is still the file its writer put in place.
void ProcessFileMultiCore::RemoveArchiveOfStoppedFile()
{
    if (!m_riaatOutput || !m_riaatArchive)
        return;
    const std::string path = m_riaatArchive->CompletedArchive();
    if (m_riaatArchive->RemoveCompletedArchive() && m_pLog)
        m_pLog->LogLevel(1, "   removed %s, its file was stopped", path.c_str());
}

bool ProcessFileMultiCore::PerformFilters()
{
    SetStatus(75.0, "Performing Filters...");
    m_passRunning.store(true);
    // Stopped until the outputs are written (or have failed) without a stop:
    // from then on a stop leaves the file's outputs, its archive included,
    // as they are, so a file ends with all of them or none.
    m_passStopped = true;
    HandOver("pass begins");
    if (!CloseRiaatArchive()) {
        m_passStopped = m_stopFlag.load();
        m_passRunning.store(false);
        return false;
    }
    HandOver("archive closed");
    if (m_clutter) {
        m_clutter->AttachPoints(m_mainPoints);
        m_clutter->SetScanInfo(m_scanLines, *m_pConfig, m_fileHeader);
    }
    bool saved = true;
    {
        SemaphoreLock lock(m_mainPoints->Lock());
        MergeEnginePoints();
        ReportFileAttitude();
        HandOver("filters begin");
        if (RunFilters() && !m_stopFlag.load()) {
            HandOver("filters done");
            if (!m_navigationLeftPoints) {
                saved = false; // no outputs: a later run takes the file again
                m_passStopped = false;
            } else {
                RejectFarPoints(*m_mainPoints, m_pLog, m_inputPath);
                m_defaultsResized = CreateDefaultPoints(*m_mainPoints, m_pConfig->TQ_TYPE, m_pLog);
                saved = SaveOutputs();
                m_passStopped = m_outputs.LastStopped();
            }
        }
    }
    HandOver("outputs saved");
    if (m_pLog)
        m_pLog->LogAppend(" Processing Complete!");
    if (m_defaultsResized) {
        m_defaultsResized = false;
        ReallocateEngineBuffers();
    }
    if (m_passStopped)
        RemoveArchiveOfStoppedFile();
    HandOver("pass ends");
    m_passRunning.store(false);
    return saved && !m_passStopped;
}
