#include "output/OutputWriter.h"

#include "export/ArchiveLAS13.h"
#include "export/TextOutput.h"
#include "foundation/ConfigRecord.h"
#include "foundation/FullScale.h"
#include "foundation/OutputPaths.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "output/OutputNames.h"
#include "output/WriterTasks.h"
#include "platform/BinaryFile.h"
#include "platform/FieldText.h"
#include "platform/FileMark.h"
#include "platform/Folder.h"
#include "platform/SevenZip.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

std::atomic<HandOverHook> g_handOverHook{nullptr};

} // namespace

void SetHandOverHook(HandOverHook hook) { g_handOverHook.store(hook); }

void HandOver(const char* where)
{
    if (HandOverHook hook = g_handOverHook.load(std::memory_order_relaxed))
        hook(where);
}

OutputSwitches OutputSwitches::FromConfig(const ConfigRecord& config)
{
    OutputSwitches s;
    s.criaat = config.ENABLE_CRIAAT != 0;
    s.sriat = config.ENABLE_SRIAT != 0;
    s.las = config.ENABLE_LAS != 0;
    s.brm = config.ENABLE_BRM != 0;
    s.e57 = config.ENABLE_E57 != 0;
    s.csv = config.ENABLE_CSV != 0;
    s.naviEdit = config.ENABLE_NAVIEDIT != 0;
    s.pcp = config.ENABLE_PCP != 0;
    return s;
}

OutputWriter::OutputWriter(StatusLog* log)
    : m_log(log), m_criaat(nullptr, log), m_sriat(log), m_las(std::make_unique<ArchiveLAS13>())
{
    m_las->SetLog(log);
    // The LAS file's X and Y carry the points' x and y (east and north in UTM).
    m_las->SetSwapXY(false);
}

OutputWriter::~OutputWriter() = default;

void OutputWriter::ClearOutputList()
{
    m_outputList.clear();
    m_outputsListed = false;
}

void OutputWriter::Log(int level, const char* format, ...) const
{
    if (m_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogLevelV(level, format, args);
    va_end(args);
}

void OutputWriter::LogFailure(const char* kind, const char* what, const std::string& path,
                              const std::string& cause) const
{
    std::string why = !cause.empty() ? cause : LastFileError();
    if (why.empty())
        why = "no file error";
    Log(2, "ERROR: %s output %s (%s): %s", kind, what, why.c_str(), path.c_str());
}

bool OutputWriter::Stopped() const { return m_job->stop != nullptr && m_job->stop->load(); }

// Each file this writing put in place goes while it is still that file; one
// that replaced it since (another run's, another input's) stays.
void OutputWriter::RemoveWritten()
{
    for (const PlacedFile& file : m_placed.Files())
        if (RemoveIfStillPlaced(file))
            Log(1, "   removed %s, its file was stopped", file.path.c_str());
    m_placed.Clear();
    m_toQueue.clear();
}

std::optional<std::string> OutputWriter::OutputPath(const std::string& ending, bool createFolders)
{
    auto path = OutputFileName(*m_job->config, m_job->mode, m_job->inputPath, m_namePart, ending);
    if (!path) {
        Log(2, "ERROR: no name for the %s output of %s", ending.c_str(), m_job->inputPath.c_str());
        return std::nullopt;
    }
    // The input is read whole before its outputs are written: an output over
    // it would destroy it (a target equal to the source folder).
    if (ResolvedPath(*path) == ResolvedPath(m_job->inputPath)) {
        Log(2, "ERROR: %s: its %s output would replace the input itself; not written", m_job->inputPath.c_str(),
            ending.c_str());
        return std::nullopt;
    }
    if (createFolders && !CreateFolderPath(*path))
        return std::nullopt;
    return path;
}

std::optional<std::string> OutputWriter::BaseName(const ConfigRecord& config, int mode, const std::string& inputPath,
                                                  const std::string& namePart)
{
    const std::string_view extension = InputExtension(mode);
    if (extension.empty() || inputPath.size() <= extension.size() ||
        inputPath.compare(inputPath.size() - extension.size(), extension.size(), extension) != 0)
        return std::nullopt;
    std::string base = inputPath.substr(0, inputPath.size() - extension.size());
    base += OutputNameSuffix(config, namePart);
    base += extension;
    if (base.size() > kMaxPathLength)
        return std::nullopt;
    return base;
}

std::string OutputWriter::ScanNameOf(const std::string& e57Path)
{
    size_t slash = e57Path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? e57Path : e57Path.substr(slash + 1);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".e57") == 0)
        name.resize(name.size() - 4);
    if (name.size() < 2)
        return name;
    return std::string(1, name.back()) + "_" + name.substr(0, name.size() - 2);
}

void OutputWriter::NumberValidPoints(PointArray& points)
{
    uint32_t rank = 0;
    for (uint32_t i = 0; i < points.Count(); ++i)
        points[i].sequence = points[i].valid ? rank++ : 0;
}

bool OutputWriter::SaveOutputs(const FileOutputJob& job)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = SaveAll(job);
    m_lastSeconds.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return ok;
}

bool OutputWriter::SaveAll(const FileOutputJob& job)
{
    m_job = &job;
    m_outputList.clear();
    m_placed.Clear();
    m_toQueue.clear();
    m_kept.Clear();
    m_stopped = false;
    {
        std::lock_guard lock(m_namesMutex);
        m_input.reset();
        m_ownNames.reset();
        m_folderNames.reset();
    }
    if (job.config == nullptr || job.points == nullptr)
        return false;
    if (Stopped()) {
        m_stopped = true;
        return false;
    }
    m_outputsListed = true;
    const ConfigRecord& config = *job.config;

    m_namePart = OutputNamePart(config, job.mode, job.xpfNavigation, job.utmZone, job.utmBand);
    auto base = BaseName(config, job.mode, job.inputPath, m_namePart);
    // The names must stay in the target folder: a suffix with a separator
    // or ".." gets no outputs at all rather than some in another folder.
    if (!base || !OutputFileName(config, job.mode, job.inputPath, m_namePart, ".criaat")) {
        Log(2, "ERROR: no outputs, the output names cannot be built (input name, suffix \"%s\"): %s",
            FieldText(config.SUFFIX).c_str(), job.inputPath.c_str());
        return false;
    }
    m_baseName = *base;
    NumberValidPoints(*job.points);

    HandOver("writers begin");
    bool ok = RunWriters(job.switches);
    HandOver("writers done");
    // The one decision on a stop: before it, everything written goes;
    // after it, the outputs stay whatever comes.
    if (Stopped()) {
        RemoveWritten();
        m_stopped = true;
        return false;
    }
    HandOver("outputs kept");
    m_outputsListed = false;
    // Done means every output is there as written: another run writing the
    // same names may have removed or replaced one meanwhile.
    if (const std::string changed = m_kept.FirstChanged(); ok && !changed.empty()) {
        Log(2, "ERROR: output gone or changed after it was written (another run on the same target?), the input is "
               "not done: %s",
            changed.c_str());
        ok = false;
    }
    if (job.link != nullptr)
        for (const auto& path : m_toQueue)
            job.link->QueueFile(path);
    m_toQueue.clear();
    SayMarkFaults();
    return ok;
}

// Each switched-on writer as one task, in the fixed order; the E57 files
// stay one task, as each needs the one before; the CSV and NaviEdit outputs
// give one task per lettered part. What the tasks made is gathered in that
// order once all have returned.
bool OutputWriter::RunWriters(const OutputSwitches& s)
{
    WriterPlan plan;
    auto single = [&plan](std::function<bool(Made&)> run) {
        plan.tasks.push_back(std::move(run));
        plan.group.push_back(plan.groupEnd.size());
        plan.groupEnd.push_back(nullptr);
    };
    if (s.criaat)
        single([this](Made& m) { return SaveCriaat(m); });
    if (s.sriat)
        single([this](Made& m) { return SaveSriat(m); });
    if (s.las)
        single([this](Made& m) { return SaveLas(m); });
    if (s.e57)
        single([this](Made& m) { return SaveE57(m); });
    if (s.csv)
        PlanTextParts(plan, 0);
    if (s.naviEdit)
        PlanTextParts(plan, 1);
    if (s.pcp)
        single([this](Made& m) { return SavePcp(m); });

    std::vector<Made> made(plan.tasks.size());
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < plan.tasks.size(); ++i)
        tasks.push_back([&, i] {
            // A writer not yet begun when a stop comes never begins.
            HandOver("writer");
            if (Stopped())
                return;
            PlacementRecord::Scope placing(&m_placed);
            ScopedFileMark mark(m_job->owner ? OwnerMarkMaker(*m_job->owner) : MarkMaker());
            ClearFileError();
            made[i].ok = plan.tasks[i](made[i]);
            if (!made[i].ok)
                made[i].cause = LastFileError();
            else
                m_kept.Note(made[i].written, m_placed);
        });
    RunWriterTasks(tasks, m_job->threads);

    std::vector<char> groupOk(plan.groupEnd.size(), 1);
    std::vector<std::string> groupCause(plan.groupEnd.size());
    for (size_t i = 0; i < made.size(); ++i) {
        const Made& m = made[i];
        groupOk[plan.group[i]] = groupOk[plan.group[i]] && m.ok;
        if (groupCause[plan.group[i]].empty())
            groupCause[plan.group[i]] = m.cause;
        for (const auto& path : m.listed)
            if (m_outputList.size() < kOutputListSize)
                m_outputList.push_back(path);
        m_toQueue.insert(m_toQueue.end(), m.queued.begin(), m.queued.end());
    }
    // A group's end may put files in place too (a split output's parts).
    PlacementRecord::Scope placing(&m_placed);
    bool ok = true;
    for (size_t g = 0; g < plan.groupEnd.size(); ++g) {
        bool groupDone = groupOk[g] != 0;
        ClearFileError();
        m_groupCause = groupCause[g];
        if (plan.groupEnd[g])
            groupDone = plan.groupEnd[g](groupDone);
        ok = ok && groupDone;
    }
    return ok;
}

// The CSV (0) or NaviEdit (1) output, planned here and written part by part
// side by side. Each part is kept under its temporary name; once every part
// has returned, the parts are placed together, or all removed when one of
// them failed or a stop came. The base name is listed once, with the first
// part.
void OutputWriter::PlanTextParts(WriterPlan& plan, int which)
{
    const FileOutputJob& job = *m_job;
    const size_t group = plan.groupEnd.size();
    const char* kind = which == 0 ? "CSV" : "NaviEdit CSV";
    // The writers name their files from a 511-character path, as the
    // sequential Write takes it.
    const std::string input = m_baseName.substr(0, kPathBufferSize - 1);
    auto parts = std::make_shared<OutputParts>();
    auto refused = std::make_shared<bool>(false); // said already, in one line
    plan.groupEnd.push_back([this, kind, parts, refused](bool ok) {
        if (ok && !Stopped()) {
            // The names before the placing, which empties the parts: the
            // files kept are noted by them.
            const std::vector<std::string> placed = parts->FinalNames();
            ok = parts->Place();
            if (ok) {
                m_kept.Note(placed, m_placed);
            } else {
                LogFailure(kind, "not put in place", parts->FailedName());
                m_groupCause = LastFileError();
            }
        }
        parts->Discard();
        if (!ok && !Stopped() && !*refused)
            LogFailure(kind, "not written", m_job->inputPath, m_groupCause);
        return ok;
    });
    if (job.header == nullptr) {
        plan.tasks.push_back([](Made&) { return false; });
        plan.group.push_back(group);
        return;
    }
    const std::string source = FieldText(job.config->SOURCE);
    const std::string target = FieldText(job.config->TARGET);
    std::vector<TextPart> planned;
    if (which == 0) {
        m_csv.SetConfig(job.config);
        m_csv.SetFolders(source, target);
        m_csv.SetInputMode(job.mode);
        m_csv.Statistics() = job.csvStatistics;
        planned = m_csv.Parts(*job.header, *job.points);
    } else {
        m_naviEdit.SetConfig(job.config);
        m_naviEdit.SetFolders(source, target);
        m_naviEdit.SetInputMode(job.mode);
        planned = m_naviEdit.Parts(*job.header, *job.points);
    }
    // Planned before any is written: a file another input keeps fails the
    // output before it begins, and what a killed run left of this input's
    // own parts goes.
    std::vector<std::string> names;
    for (const TextPart& part : planned)
        if (const auto name = OutputFileName(*job.config, job.mode, job.inputPath, m_namePart, part.ending))
            names.push_back(*name);
    for (const std::string& name : names) {
        if (!KeptByAnother(kind, name))
            continue;
        *refused = true;
        RemoveOwnLeftovers(names);
        plan.tasks.push_back([](Made&) { return false; });
        plan.group.push_back(group);
        return;
    }
    parts->Resize(planned.size());
    for (size_t k = 0; k < planned.size(); ++k) {
        plan.group.push_back(group);
        plan.tasks.push_back([this, which, k, input, parts, part = planned[k]](Made& m) {
            if (k == 0)
                m.listed.push_back(m_baseName);
            SplitTextOutput file("CSV");
            std::string name;
            const bool ok = which == 0 ? m_csv.WritePart(input, *m_job->header, *m_job->points, part, file, name)
                                       : m_naviEdit.WritePart(input, *m_job->points, part, file, name);
            if (ok) {
                auto [temporary, final] = file.Parts().Take(0);
                parts->Set(k, std::move(temporary), std::move(final));
            }
            return ok;
        });
    }
}

bool OutputWriter::SaveCriaat(Made& made)
{
    auto path = OutputPath(".criaat");
    if (!path || KeptByAnother("CRIAAT", *path))
        return false;
    const FileOutputJob& job = *m_job;
    m_criaat.SetConfig(job.config);
    m_criaat.SetLog(m_log);
    m_criaat.SetFullScale(SensorFullScale(*job.config));
    const double spread = std::sqrt(job.attitude.pitchDeviation * job.attitude.pitchDeviation +
                                    job.attitude.rollDeviation * job.attitude.rollDeviation);
    made.listed.push_back(*path);
    // One line says why: points the file cannot hold (a survey in UTM lies
    // beyond its 32-bit minima) are not written at all.
    if (!m_criaat.ScanExtents(*job.points, job.header) ||
        !m_criaat.OpenForWrite(*path, job.header, spread, job.attitude.meanRefractiveIndex,
                               job.attitude.refractiveIndexDeviation) ||
        !m_criaat.WriteData(*job.points)) {
        LogFailure("CRIAAT", "not written", *path, m_criaat.Failure());
        return false;
    }
    made.written.push_back(*path);
    if (!job.config->ZIP_FILES) {
        made.queued.push_back(*path);
        return true;
    }
    auto archive = OutputPath(".7z");
    std::string error = "no archive name";
    if (archive && KeptByAnother("CRIAAT", *archive)) {
        archive.reset();
        error = "its archive's name is kept by another input";
    }
    if (archive && PackFile7z(*archive, *path, job.stop, error)) {
        made.written.push_back(*archive);
        made.queued.push_back(*archive);
        return true;
    }
    if (Stopped())
        return false;
    // Without its archive the CRIAAT output is not complete: it fails, and
    // with it the file, as any other output would. The unpacked file is not
    // kept either, so the next run finds the output missing and packs it.
    made.written.pop_back();
    m_placed.RemoveIfStillPlaced(*path);
    Log(2, "ERROR: CRIAAT output not kept, 7-Zip packing failed (%s); a later run packs it: %s", error.c_str(),
        path->c_str());
    return false;
}

// The PCP output: parts of 10,000,000 points, written one after another.
bool OutputWriter::SavePcp(Made& made)
{
    const FileOutputJob& job = *m_job;
    if (job.header == nullptr)
        return false;
    char path[kPathBufferSize] = {};
    CopyToPathBuffer(path, m_baseName);
    made.listed.push_back(m_baseName);
    m_pcp.SetConfig(job.config);
    m_pcp.SetFolders(FieldText(job.config->SOURCE),
                     FieldText(job.config->TARGET));
    m_pcp.SetInputMode(job.mode);
    bool refused = false; // said already, in one line
    m_pcp.SetPartCheck([this, &refused](const std::string& part) {
        refused = refused || KeptByAnother("PCP", part);
        return !refused;
    });
    const bool ok = m_pcp.Write(path, *job.header, *job.points, "", static_cast<uint8_t>(job.config->DATA_TYPE & 0xff));
    if (ok)
        made.written = m_pcp.PlacedNames();
    else if (!refused)
        LogFailure("PCP", "not written", job.inputPath);
    return ok;
}
