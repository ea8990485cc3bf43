#pragma once
// The link's notices on their way to the window's thread. The link's
// receiving thread hands each one over and returns at once; the window acts
// on it on its own thread. A peer cannot make them pile up there: of the
// received configurations only the newest waits (a newer one replaces it,
// for only the last one would stand anyway), and start, stop and transfer
// notices beyond kCommandLimit waiting are dropped, as on the headless
// station (the peer asks again).

#include "foundation/ConfigRecord.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

class RemoteNoticeQueue {
public:
    static constexpr size_t kCommandLimit = 64;

    // Hands a call to the window's thread; false when it will not run (the
    // window is closing).
    using Poster = std::function<bool(std::function<void()>)>;
    struct Handlers {
        std::function<void(const ConfigRecord::Image&)> config;
        std::function<void(int)> startStop; // 1 start, 0 stop
        std::function<void(int)> riaatTransfer; // 1 on, 0 off
    };

    RemoteNoticeQueue(Poster post, Handlers handlers);
    RemoteNoticeQueue(const RemoteNoticeQueue&) = delete;
    RemoteNoticeQueue& operator=(const RemoteNoticeQueue&) = delete;

    // Any thread.
    void Config(const ConfigRecord& received);
    void StartStop(int start);
    void RiaatTransfer(int on);

    // Notices handed over and not yet taken: configurations (0 or 1) and
    // the others.
    size_t ConfigsWaiting();
    size_t CommandsWaiting();

private:
    void Command(std::function<void(int)> Handlers::*handler, int value);
    void TakeConfig();

    Poster m_post;
    Handlers m_handlers;
    std::mutex m_mutex;
    std::optional<ConfigRecord::Image> m_config;
    size_t m_commands = 0;
};
