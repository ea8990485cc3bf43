#include "foundation/ProcessingLog.h"

#include "foundation/OutputPaths.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kLogFolder = "C:\\KW\\LOG\\";

int FullYear(const CalendarTime& t) { return t.year > 999 ? t.year : t.year + 1900; }

// "YYYY-MM-DD hh:mm:ss"; the month field is 0-based.
std::string DateTimeText(const CalendarTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", FullYear(t), t.month + 1, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

} // namespace

ProcessingLog::ProcessingLog()
{
    GetLocalCalendarTime(m_clock);
    std::snprintf(m_stamp, sizeof m_stamp, "%s", DateTimeText(m_clock).c_str());
}

ProcessingLog::~ProcessingLog()
{
    std::lock_guard lock(m_mutex);
    CloseFile();
}

std::string ProcessingLog::PathFor(const CalendarTime& clock)
{
    char path[512];
    std::snprintf(path, sizeof path, "C:\\KW\\LOG\\ProcessingLog_%04d%02d%02d.txt", FullYear(clock), clock.month + 1,
                  clock.day);
    return path;
}

void ProcessingLog::Start(std::string_view header, std::string_view fileName)
{
    // Made with the first entry, not before: a program that ends before it
    // processes anything (one refused the root's lock) leaves nothing
    // behind. Not under the lock: a failure is shown, and the line may come
    // back here through the status log. The closing separator makes the LOG
    // folder itself, not only its parent.
    std::call_once(m_folderMade, [] { CreateFolderPath(kLogFolder); });
    std::lock_guard lock(m_mutex);
    CloseFile();
    GetLocalCalendarTime(m_clock);
    std::snprintf(m_stamp, sizeof m_stamp, "%s", DateTimeText(m_clock).c_str());
    size_t n = std::min(fileName.size(), sizeof m_name - 1);
    fileName.copy(m_name, n);
    m_name[n] = '\0';
    if (!m_file.Open(PathFor(m_clock), BinaryFile::Mode::Append))
        return;
    WriteText(header);
    WriteText("\r\n");
    WriteText("Processing Started, " + std::string(m_name) + ", " + DateTimeText(m_clock) + "\n");
}

void ProcessingLog::WriteLine(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (!m_file.IsOpen())
        return;
    // Fixed buffers: status lines are copied here on every logging thread.
    char line[600];
    std::snprintf(line, sizeof line, "%s - %.*s\n", m_stamp, static_cast<int>(std::min<size_t>(text.size(), 512)),
                  text.data());
    WriteText(line);
}

void ProcessingLog::End()
{
    std::lock_guard lock(m_mutex);
    if (!m_file.IsOpen())
        return;
    WriteText("           Ended,   " + std::string(m_name) + ", " + DateTimeText(m_clock) + "\n");
    CloseFile();
}

bool ProcessingLog::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_file.IsOpen();
}

// Text-mode output: every line feed reaches the file as CR LF. Write errors
// are not looked at: the log is a record, not an output.
void ProcessingLog::WriteText(std::string_view text)
{
    char out[1024];
    size_t n = 0;
    for (char c : text) {
        if (n + 2 > sizeof out) {
            (void)m_file.Write(out, n);
            n = 0;
        }
        if (c == '\n')
            out[n++] = '\r';
        out[n++] = c;
    }
    (void)m_file.Write(out, n);
}

void ProcessingLog::CloseFile()
{
    if (m_file.IsOpen())
        m_file.Close();
}
