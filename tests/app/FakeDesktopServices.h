/*
 * Test double for DesktopServices. Before a call, tests script the answers in the public fields
 * answers, folderAnswer and fileAnswer. After it, they read back what was recorded. Message boxes
 * and opened documents are recorded under the mutex, so worker threads may call them, and Boxes
 * hands out a copy taken under that lock.
 */
#pragma once
// Answers in place of the operator: records every message box, picker and
// document open, answers from a script, and never sleeps.

#include "app/DesktopServices.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class FakeDesktopServices : public DesktopServices {
public:
    struct Box {
        std::string text;
        std::string caption;
        MessageBoxButtons buttons;
    };

    int MessageBox(QWidget*, const std::string& text, const std::string& caption, MessageBoxButtons buttons) override
    {
        std::lock_guard lock(mutex);
        boxes.push_back({text, caption, buttons});
        // Only Yes/No boxes take a scripted answer, front first; every other set of buttons
        // returns IDOK and leaves the queue alone.
        if (buttons == MB_YESNO) {
            int answer = answers.empty() ? IDNO : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return answer;
        }
        return IDOK;
    }

    bool PickFolder(QWidget*, const std::string& title, const std::string& initial, bool newFolders,
                    std::string& chosen) override
    {
        // The arguments are recorded before the answer is chosen, so a test can check the title
        // and the initial folder after a cancel too.
        pickerTitle = title;
        pickerInitial = initial;
        pickerNewFolders = newFolders;
        if (folderAnswer.empty())
            return false;
        chosen = folderAnswer;
        return true;
    }

    bool PickOpenFile(QWidget*, const std::string&, const std::string& filter, std::string& chosen) override
    {
        openFilter = filter;
        if (fileAnswer.empty())
            return false;
        chosen = fileAnswer;
        return true;
    }

    bool OpenDocument(const std::string& hostPath) override
    {
        std::lock_guard lock(mutex);
        opened.push_back(hostPath);
        return true;
    }

    // Returns at once, only adding the requested milliseconds to a total.
    void Sleep(int milliseconds) override { slept += milliseconds; }

    // Returns a copy, so a caller can go through it while other threads add boxes.
    std::vector<Box> Boxes()
    {
        std::lock_guard lock(mutex);
        return boxes;
    }

    std::mutex mutex;
    std::vector<Box> boxes;
    std::deque<int> answers; // for Yes/No boxes; IDNO when empty
    std::vector<std::string> opened;
    std::string folderAnswer; // empty: the picker is cancelled
    std::string fileAnswer;
    std::string pickerTitle;
    std::string pickerInitial;
    bool pickerNewFolders = false;
    std::string openFilter;
    std::atomic<int> slept{0};
};
