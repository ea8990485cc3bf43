#pragma once
// The daily processing log "C:\KW\LOG\ProcessingLog_YYYYMMDD.txt": one entry
// per processed scan file, appended to the day's file.
//
// An entry, with every line feed written as CR LF (the file is a Windows text
// file):
//   <configuration dump>          "%s\r\n" (the dump's own last line feed
//                                  leaves a line holding only CR: CR CR LF)
//   "Processing Started, <name>, YYYY-MM-DD hh:mm:ss"
//   "YYYY-MM-DD hh:mm:ss - <status line>"      one per status-log line
//   "           Ended,   <name>, YYYY-MM-DD hh:mm:ss"
// Every line of an entry carries the clock read at Start.
//
// One lock guards open, write and close, so a line logged on one thread never
// reaches a file that another thread is closing.

#include "foundation/CalendarTime.h"
#include "platform/BinaryFile.h"

#include <mutex>
#include <string>
#include <string_view>

class ProcessingLog {
public:
    ProcessingLog();
    ~ProcessingLog();
    ProcessingLog(const ProcessingLog&) = delete;
    ProcessingLog& operator=(const ProcessingLog&) = delete;

    // Opens the day's log (closing an open entry without its end line) and
    // writes the header text and the start line; the first entry makes the
    // log folder. A log that cannot be opened stays closed, silently: the
    // tool then runs without a processing log.
    void Start(std::string_view header, std::string_view fileName);
    // Appends one stamped line when open; does nothing otherwise.
    void WriteLine(std::string_view text);
    // Writes the end line and closes the log when open.
    void End();
    bool IsOpen() const;

    // "C:\KW\LOG\ProcessingLog_%04d%02d%02d.txt" for the clock's date.
    static std::string PathFor(const CalendarTime& clock);

private:
    void WriteText(std::string_view text);
    void CloseFile();

    mutable std::mutex m_mutex;
    std::once_flag m_folderMade;
    CalendarTime m_clock;
    char m_stamp[32] = {}; // the clock as "YYYY-MM-DD hh:mm:ss"
    char m_name[512] = {};
    BinaryFile m_file;
};
