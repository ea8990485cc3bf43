#pragma once
// Message boxes for the whole program (platform/Notifier.h) on the desktop.
//
// On the user-interface thread a message is shown at once, modally, as the
// caller expects. From any other thread it is queued for the UI thread and
// the caller goes on at once: a worker never waits for the operator. Queued
// messages are shown one after another, never stacked.

#include "platform/Notifier.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class DesktopServices;
class QObject;
class QWidget;

class QtNotifier : public Notifier {
public:
    // A flood from a looping worker must not bury the operator in boxes:
    // beyond this many waiting messages the rest are only logged.
    static constexpr std::size_t kMaxQueued = 100;

    // Shows its boxes on the thread that constructs it.
    explicit QtNotifier(DesktopServices& services);
    // Uninstalls itself when it is the current notifier.
    ~QtNotifier() override;

    // The window the boxes belong to; null: the window that runs modally.
    void SetOwner(QWidget* owner) { m_owner = owner; }

    void ShowMessage(const std::string& text, const std::string& caption) override;

    std::size_t QueuedCount() const;

private:
    void ShowQueued();
    QWidget* Owner() const;

    DesktopServices& m_services;
    // Queued calls die with it, so none can reach a destroyed notifier.
    std::unique_ptr<QObject> m_context;
    QWidget* m_owner = nullptr;
    mutable std::mutex m_mutex;
    std::deque<std::pair<std::string, std::string>> m_queue;
    bool m_showing = false; // only touched on the UI thread
};
