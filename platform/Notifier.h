#pragma once
// Message boxes. The design shows some errors in a message box; here they go
// through this interface, which the desktop implements later. The default
// implementation only logs, so a worker thread never blocks on a window.

#include <string>

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};

// The process-wide notifier; never null. Passing nullptr restores the default.
Notifier& CurrentNotifier();
void SetNotifier(Notifier* notifier);

// Shorthand for CurrentNotifier().ShowMessage(text, caption).
void ShowMessage(const std::string& text, const std::string& caption = "Brinemap");
