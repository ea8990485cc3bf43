/*
 * Sends message boxes to the notifier SetNotifier last stored, or else to a built-in one that
 * writes "caption: text" to the platform log.
 */
#include "platform/Notifier.h"

#include "platform/PlatformLog.h"

#include <atomic>

namespace {

class LoggingNotifier : public Notifier {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override
    {
        PlatformLog(caption + ": " + text);
    }
};

LoggingNotifier g_default;
// Atomic, so any thread may swap it; the object is never deleted here and must outlive every use.
std::atomic<Notifier*> g_current{nullptr};

} // namespace

Notifier& CurrentNotifier()
{
    Notifier* n = g_current.load();
    return n ? *n : g_default;
}

void SetNotifier(Notifier* notifier) { g_current.store(notifier); }

void ShowMessage(const std::string& text, const std::string& caption) { CurrentNotifier().ShowMessage(text, caption); }
