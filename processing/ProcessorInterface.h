#pragma once
// What the batch supervisor asks of the multi-core file processor. The
// supervisor holds the processor through this interface only, so that the
// processor (and, in tests, a fake) can be built on its own.

#include "output/TransferQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SourceInputs;
struct ConfigRecord;

// The multi-core file processor as the supervisor drives it.
class ProcessorInterface {
public:
    virtual ~ProcessorInterface() = default;

    // Set-up, on the supervisor's thread before its first turn.
    virtual bool HasConfiguration() const = 0;
    virtual bool InitEngines() = 0;
    // From another thread while InitEngines runs (an exit during start-up):
    // InitEngines makes no more engines and returns false. Touches only an
    // atomic flag, so it may come at any time in the processor's life.
    virtual void AbandonStartUp() {}
    // After InitEngines failed: a line that names what is missing for the
    // operator to put right (a file and where it must be), or "" when the
    // processor knows of nothing.
    virtual std::string StartUpFault() const { return {}; }

    // Hand-over. SetConfiguration gives the record to the processor and its
    // readers and writers (SetConfigOnMultiCore), with the full scales of
    // FullScale.h; SetupMountGeometry turns the configured mount into the
    // processor's mount geometry.
    virtual void SetConfiguration(ConfigRecord* config) = 0;
    virtual void SetupMountGeometry() = 0;
    virtual void SetInputMode(int mode) = 0;
    virtual void SetTransferLink(TransferQueue* link) = 0;
    // The source folders' inputs as the discovery's last turn found them,
    // for the checks of the next file's writers (SourceInputs.h); they list
    // the folder themselves without it.
    virtual void SetSourceInputs(std::shared_ptr<const SourceInputs>) {}

    // Starts one file; runs on the supervisor's thread and returns once the
    // file's jobs are handed out (or its points read). False when the file
    // was not started; it is then marked failed.
    virtual bool ProcessFile(const std::string& path, ConfigRecord* config, int mode, const std::string& suffix,
                             bool namedOutput) = 0;
    // A file has been started and its outputs are not written yet.
    virtual bool IsBusy() const = 0;
    // The processor's state is "file running" (2), not idle (0).
    virtual bool FileRunning() const = 0;
    // The last file ended without all of its outputs (unreadable input,
    // failed writer): it is marked failed, not done.
    virtual bool LastFileFailed() const = 0;
    // The last file was ended by a stop (no outputs kept): neither done nor
    // failed. A file that ended whole while the stop was asked is not.
    virtual bool LastFileStopped() const { return false; }
    // Fraction done of the current file, estimated minutes of it and minutes
    // per input byte (over the engines: the smallest fraction, the largest
    // estimates).
    virtual bool GetProgress(double& fraction, double& minutes, double& minutesPerByte) = 0;
    // Seconds taken by the last filter-and-output pass.
    virtual double LastPassSeconds() const = 0;
    // Called by the processor when it turns idle after a file it started,
    // from any thread, so that the supervisor need not wait out its poll
    // interval. The argument is the number of the file that ended (files are
    // numbered from 1 as they start), so that a notice arriving late cannot
    // be taken for the end of a later file.
    virtual void SetIdleNotice(std::function<void(uint64_t fileNumber)> notice) = 0;

    // Idle turn: the navigation reader closes its open file.
    virtual void CloseNavigationFile() = 0;

    // Stop sequence (main window) and exit.
    virtual void Stop() = 0;
    virtual void StopDone() = 0;
    // Clears the coordinator's and every engine's run flag (StopAll).
    virtual void ClearRunFlags() = 0;
};

// Gives the configuration to the processor and its members; nothing without a
// processor.
inline void SetConfigOnMultiCore(ProcessorInterface* processor, ConfigRecord* config)
{
    if (processor != nullptr)
        processor->SetConfiguration(config);
}
