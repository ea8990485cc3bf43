#pragma once
// The texts the main window's commands and timers show, free of any widget:
// processing times, file counters, link rates and states, and the folders
// the remote settings and the manual are taken from. Numbers are printed
// under the C numeric locale the desktop keeps.

#include <cstdint>
#include <string>
#include <string_view>

namespace CommandText {

// "File Open  %d\n      Close  %d".
std::string FileCountersText(int64_t opened, int64_t closed);
// "File Count %d of %d".
std::string FileCountText(int done, int total);

// Times in minutes: under a minute in seconds, else in minutes; the
// remaining time rounds its seconds, the total cuts them.
std::string TotalTimeText(double minutesPerFile);
std::string RemainingTimeText(double minutesLeft);
// All queued files: seconds, minutes, or hours and minutes from 60 on.
std::string RemainingAllFilesText(double minutesAllFiles);

// "Tlm Baud: ..." or "Cmd Baud: ..." of a rate in bytes per second, in
// MBytes/s from 1000000, KBytes/s from 1000, else Bytes/s. prefix is "Tlm"
// or "Cmd".
std::string RateText(std::string_view prefix, float bytesPerSecond);

// The transfer bar from a status packet's counts: done x 100 / total, 0 when
// the total is 0 (all done is 100).
int TransferPercent(int done, int total);
// The processing bar between files: the share of the files found that are
// no longer waiting, (found - waiting) x 100 / found; 0 when none was found.
// Waiting: queued, or still being written.
int ProcessedPercent(int found, int waiting);

// The master's lamp from the peer's state p and its own state o: dark when
// either is 0, else 1 when either is 1, else 4 when either is 4, else p.
int LinkLedState(int peer, int own);

// The remote station's folders from the master's source folder: every
// "\CRIAAT" (either separator) taken out for its source, and that source
// with "\CRIAAT" appended for its target.
struct RemoteFolders {
    std::string source;
    std::string target;
};
RemoteFolders RemoteFoldersFromSource(std::string_view source);

// The manual's file name, "Brinemap v7_01_02.pdf", and its path in a
// documentation folder.
std::string ManualFileName();
std::string ManualPath(std::string_view documentationFolder);

} // namespace CommandText
