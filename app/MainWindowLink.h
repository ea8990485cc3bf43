#pragma once
// The remote link as the main window drives it: started in the station's
// role, stopped, its transfers cancelled and its expected rate shown. The
// link itself (the two link threads and the file transfer) stands behind
// this interface, so the window can run without it.

#include <memory>

struct ConfigRecord;
class ProcessingMain;
class TransferQueue;

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // Gives the link the live record (for itself and both transfer slots) and
    // the supervisor whose outputs it sends.
    virtual void Attach(ConfigRecord* config, ProcessingMain* processingMain) = 0;
    // The queue the processing objects hand their finished outputs to.
    virtual TransferQueue* Queue() = 0;
    // Opens the sockets for a role (0 receives files as master, 1 sends them
    // as puppet) and runs the link threads; a running link restarts.
    virtual void Start(int role) = 0;
    // Clears the link threads' run flag; they end at their next turn.
    virtual void ClearRunFlag() = 0;
    // Cancels every transfer in the file table; false when it could not.
    virtual bool CancelAll() = 0;
    // The transfer rate the pacing expects, kbit/s.
    virtual double ExpectedRate() = 0;
};
