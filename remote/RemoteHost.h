#pragma once
// What the link needs of the station that owns it: the main window on the
// desktop, a headless host in brinemap-link and in tests.
//
// The link reads the two state flags and the transfer speed limit when a
// command or a status request arrives, and reports what the peer asked for
// through the three notices below (the desktop's window messages
// WM_REMOTE_CONFIG, WM_REMOTE_START_STOP and WM_REMOTE_RIAAT_TRANSFER).
//
// The notices are called on the link's receiving thread, the three
// readings there and on the thread that asks the link for its status. Every
// call is made under the link's host lock, so that ArchiveFileTx::SetHost
// (null included) returns only once no call is under way and the host may
// then go. None may block on the host's own thread: a notice hands its event
// over (posts it) and returns, and the host acts on it on the thread that
// owns the live configuration record. A host that waited here for its own
// thread while that thread stopped or restarted the link, or changed the
// host, would wait for ever.

#include "foundation/ConfigRecord.h"

#include <cstdint>

// The window messages, as numbered on the desktop (WM_APP is 0x8000).
inline constexpr uint32_t kWmApp = 0x8000;
inline constexpr uint32_t WM_REMOTE_CONFIG = kWmApp + 11;
inline constexpr uint32_t WM_REMOTE_START_STOP = kWmApp + 13;
inline constexpr uint32_t WM_REMOTE_RIAAT_TRANSFER = kWmApp + 14;

class RemoteHost {
public:
    virtual ~RemoteHost() = default;

    // Processing was started and not stopped.
    virtual bool IsProcessing() const = 0;
    // The transfer of RIAAT files is on.
    virtual bool IsRiaatTransfer() const = 0;
    // The transfer speed limit, kbit/s (reported in the status packet).
    virtual uint16_t TransferSpeed() const = 0;

    // WM_REMOTE_CONFIG: the peer sent this station a configuration. The
    // record is already checked and repaired and keeps this station's own
    // CFG_FILE_NAME; the host copies it over its live record and starts the
    // link again with role !FILE_TX_CLIENT.
    virtual void RemoteConfig(const ConfigRecord& received) = 0;
    // WM_REMOTE_START_STOP: 1 start processing, 0 stop it.
    virtual void RemoteStartStop(int start) = 0;
    // WM_REMOTE_RIAAT_TRANSFER: 1 transfer on, 0 off.
    virtual void RemoteRiaatTransfer(int on) = 0;
};
