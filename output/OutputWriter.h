#pragma once
// The outputs of one processed input file, written at the end of its filter
// pass on the coordinator thread while the main point array is locked.
//
// Names: every output path comes from OutputNames.h (the one naming
// function, shared with the input discovery and the transfer queue):
//
//   TARGET [\ folder] \ <input path below SOURCE without its extension>
//          [_SUFFIX] [_UTM<zone><band> | _aL] <ending>
//
// The text writers (CSV, NaviEdit CSV, PCP) name their files themselves from
// the base name, the input path with the same suffix and name part before
// its extension.
//
// Order: CRIAAT (packed with 7-Zip into "Zip7" when ZIP_FILES is set; a
// failed packing fails the CRIAAT output, which then leaves neither file),
// SRIAT, LAS, E57 (its own files in turn: _u, _f, _s, then the merge), CSV,
// NaviEdit CSV, PCP. The writers run side by side on up to `threads`
// threads over the point array, which nothing changes while they run; each
// writes the bytes it would write alone, and their names are listed and
// queued in this order whatever order they finish in. A writer starts only
// while no stop was requested. Every writer writes under a temporary name
// and renames when complete, so a failed output leaves nothing under its
// final name; an output split into parts is renamed into place only once
// every part is complete, its first part last (TextOutput.h). A lettered
// Each file is checked as it is about to be written (FolderOutputs.h,
// against the discovery's inputs of the folder when the job carries them): a
// name that belongs to another input still present, or that another input
// of the folder keeps, is never written, and the output fails with one line
// naming the name and the input that keeps it; the refusal is remembered
// (RefusedInputs.h). Every file carries the input's mark. A stop before the writing is over
// removes the outputs this writing put in place for the file, each only
// while it is still the file put there (never another input's file of a
// similar name), and the file is then done again from the start; once they are kept, a later stop
// leaves them. A failure keeps the complete ones (the input is marked
// failed); its line gives the output kind and the cause before the path.
// The writing succeeds only while every file a writer kept is still there
// as that writer left it (KeptOutputs.h). The CRIAAT output (or its archive) and the SRIAT
// output are queued for transfer, when a remote link exists, once the
// writing is over without a stop.

#include "export/ArchiveCsv.h"
#include "export/ArchiveNaviEdit.h"
#include "export/ArchivePcp.h"
#include "output/FolderOutputs.h"
#include "output/InputOutputs.h"
#include "output/KeptOutputs.h"
#include "output/SourceInputs.h"
#include "output/TransferQueue.h"
#include "sensorfiles/ArchiveCriaat.h"
#include "sensorfiles/ArchiveSriat.h"
#include "sensorfiles/PitchRollStats.h"
#include "sensorfiles/ScanFileHeader.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ArchiveLASBase;
class E57FileManager;
class PointArray;
class StatusLog;
struct ConfigRecord;

// Test seam: called on the thread at each hand-over of a file's filter pass
// and output writing, with its name (a test stops the processor there).
// Null by default.
using HandOverHook = void (*)(const char* where);
void SetHandOverHook(HandOverHook hook);
void HandOver(const char* where);

// The output switches copied when the file started.
struct OutputSwitches {
    bool criaat = false;
    bool sriat = false;
    bool las = false;
    bool brm = false; // no writer makes it
    bool e57 = false;
    bool csv = false;
    bool naviEdit = false;
    bool pcp = false;

    static OutputSwitches FromConfig(const ConfigRecord& config);
};

// Everything one file's outputs are made from.
struct FileOutputJob {
    ConfigRecord* config = nullptr;
    int mode = 0; // input kind, INPUT_FILE_MODE
    std::string inputPath;
    OutputSwitches switches;
    PointArray* points = nullptr; // the main array, locked by the caller
    const ScanFileHeader* header = nullptr; // the current input header
    AttitudeStatistics attitude; // engine 0's
    ArchiveCsv::AttitudeStatistics csvStatistics{}; // engine 0's, as the CSV writer keeps them
    // Navigation of the file: UTM zone and band, and whether it came from
    // XPF files (the only kind whose outputs carry "_UTM").
    bool xpfNavigation = false;
    int utmZone = 0;
    char utmBand = ' ';
    std::optional<double> fileTime; // E57 creation time
    float azimuthOffset = 0.0f;
    float elevationOffset = 0.0f;
    std::string e57Suffix; // the supervisor's (always empty)
    // The input as every output's mark names it (OutputOwnership.h: its
    // name, its stamp when taken, where it stood); none: no mark.
    std::optional<KnownInput> owner;
    // The source folders' inputs as the discovery last found them, for the
    // check before each file (SourceInputs.h); without them the input's
    // folder is listed.
    std::shared_ptr<const SourceInputs> inputs;
    const std::atomic<bool>* stop = nullptr;
    TransferQueue* link = nullptr;
    E57FileManager* e57 = nullptr;
    // Writers run side by side on at most this many threads (the caller's
    // included); 1 writes them one after another.
    int threads = 1;
};

class OutputWriter {
public:
    static constexpr size_t kOutputListSize = 15;

    explicit OutputWriter(StatusLog* log = nullptr);
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Writes every switched-on output. True when all of them were written
    // and no stop came; false when a writer failed, the names could not be
    // built or a stop ended the writing.
    bool SaveOutputs(const FileOutputJob& job);

    // The names written for the last file (at most 15), and whether its
    // writing was cut short by a stop.
    const std::vector<std::string>& OutputList() const { return m_outputList; }
    bool OutputsListed() const { return m_outputsListed; }
    // The last SaveOutputs was ended by a stop: it removed what it had
    // written. Once the writing is over without it, a later stop changes
    // nothing of the file's outputs.
    bool LastStopped() const { return m_stopped; }
    // Seconds the last SaveOutputs took (for the end-to-end benchmark).
    double LastSeconds() const { return m_lastSeconds.load(); }
    void ClearOutputList();

    // The writers, for the processor's set-up and for checks.
    ArchiveCriaat& Criaat() { return m_criaat; }
    ArchiveSriat& Sriat() { return m_sriat; }
    ArchiveCsv& Csv() { return m_csv; }
    ArchiveNaviEdit& NaviEdit() { return m_naviEdit; }
    ArchivePcp& Pcp() { return m_pcp; }

    // The base name of an input: the path with the suffix text and name part
    // before its extension. Nothing when the name does not end with the
    // mode's extension.
    static std::optional<std::string> BaseName(const ConfigRecord& config, int mode, const std::string& inputPath,
                                               const std::string& namePart);
    // An E57 file's scan name: "<dir>/name_u.e57" gives "u_name".
    static std::string ScanNameOf(const std::string& e57Path);
    // Each valid point's sequence becomes its rank among the valid points;
    // every other point's becomes 0.
    static void NumberValidPoints(PointArray& points);

private:
    // What one writer made: the names it lists, the files it kept (the
    // outputs that must stay as written for the input to be done) and the
    // files queued for transfer once the writing is over.
    struct Made {
        std::vector<std::string> listed;
        std::vector<std::string> written;
        std::vector<std::string> queued;
        bool ok = true;
        std::string cause; // the last file error of a writer that failed
    };

    // The tasks of one file's writers: each task's group (one writer's
    // output), and what runs once a group's tasks have all returned (given
    // whether they all succeeded, it tells whether the output is complete).
    struct WriterPlan {
        std::vector<std::function<bool(Made&)>> tasks;
        std::vector<size_t> group;
        std::vector<std::function<bool(bool ok)>> groupEnd;
    };

    bool SaveAll(const FileOutputJob& job);
    bool RunWriters(const OutputSwitches& s);
    void PlanTextParts(WriterPlan& plan, int which);
    bool Stopped() const;
    void RemoveWritten();
    void SayMarkFaults() const;
    bool KeptByAnother(const char* kind, const std::string& path);
    std::optional<std::string> KeeperOf(const std::string& path, NameUse& use);
    void RemoveOwnLeftovers(const std::vector<std::string>& names);
    std::optional<std::string> OutputPath(const std::string& ending, bool createFolders = true);
    void Log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // "ERROR: <kind> output <what> (<cause>): <path>": the kind and the cause
    // come first, so that a line cut at its length limit keeps them. The
    // cause is the last file error of the calling thread, or `cause`.
    void LogFailure(const char* kind, const char* what, const std::string& path, const std::string& cause = {}) const;

    bool SaveCriaat(Made& made);
    bool SaveSriat(Made& made);
    bool SetSriatElevation();
    bool FillSriatSamples();
    bool SaveLas(Made& made);
    bool SaveE57(Made& made);
    bool SaveE57Variants(Made& made, const std::string& combined, const std::string& saturated,
                         const std::string& unsaturated, const std::string& filtered);
    bool SavePcp(Made& made);

    StatusLog* m_log;
    const FileOutputJob* m_job = nullptr;
    std::string m_namePart;
    std::string m_baseName;
    ArchiveCriaat m_criaat;
    ArchiveSriat m_sriat;
    std::unique_ptr<ArchiveLASBase> m_las;
    ArchiveCsv m_csv;
    ArchiveNaviEdit m_naviEdit;
    ArchivePcp m_pcp;
    std::vector<std::string> m_outputList;
    bool m_outputsListed = false;
    bool m_stopped = false;
    // Every file the writers put in place for the current input, each with
    // its identity at its rename (noted by the code that renames, on the
    // writer's own thread): a stop removes each only while it is still that
    // file. And the files waiting to be queued once the writing is over.
    PlacementRecord m_placed;
    std::vector<std::string> m_toQueue;
    std::string m_groupCause; // the cause of the failed task of the group being ended
    KeptOutputs m_kept; // the files the writers of the current input kept, as they left them
    // The input's own names and its folder's inputs, for the check before
    // each file; built at the first check of a file's writing.
    std::mutex m_namesMutex;
    std::optional<KnownInput> m_input;
    std::optional<InputOutputs> m_ownNames;
    std::unique_ptr<FolderOutputs> m_folderNames;
    std::atomic<double> m_lastSeconds{0.0};
};
