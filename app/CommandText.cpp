/*
 * Builds the texts the main window shows, each through a local Format that prints with snprintf
 * into a 96-byte buffer, so a longer result is cut to 95 characters. Times arrive in minutes and
 * are turned into whole seconds, minutes or hours by a saturating truncation. Rates, percentages
 * and the lamp state are plain arithmetic on the arguments, and the folder helpers only rewrite
 * path text. No function keeps state.
 */
#include "app/CommandText.h"

#include "foundation/Version.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cstdio>

namespace CommandText {

namespace {

// trunc of a value, saturated (a NaN counts as 0).
int Trunc(double value) { return SaturatingCast<int>(value); }

template <class... Args> std::string Format(const char* format, Args... args)
{
    char text[96];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

std::string FileCountersText(int64_t opened, int64_t closed)
{
    return Format("File Open  %d\n      Close  %d", SaturatingCast<int>(static_cast<double>(opened)),
                  SaturatingCast<int>(static_cast<double>(closed)));
}

std::string FileCountText(int done, int total) { return Format("File Count %d of %d", done, total); }

std::string TotalTimeText(double c)
{
    // For example, 0.5 minutes prints "total: 30 sec" and 2.6 minutes rounds to "total: 3 min".
    return c < 1.0 ? Format("total: %d sec", Trunc(c * 60.0)) : Format("total: %d min", Trunc(c + 0.5));
}

std::string RemainingTimeText(double e)
{
    // The seconds get +0.5 before truncation: 0.51 minutes is 30.6 s and prints 31 sec, where
    // TotalTimeText would print 30.
    return e < 1.0 ? Format("remaining: %d sec", Trunc(e * 60.0 + 0.5)) : Format("remaining: %d min", Trunc(e + 0.5));
}

std::string RemainingAllFilesText(double f)
{
    if (f < 1.0)
        return Format("total remaining all files: %d sec", Trunc(f * 60.0));
    if (f < 60.0)
        return Format("total remaining all files: %d min", Trunc(f + 0.5));
    // For example, 125.7 minutes gives 2 hours and Trunc(5.7) = 5 minutes, because the minutes are
    // cut, not rounded.
    const int hours = Trunc(f / 60.0);
    return Format("total remaining all files: %d hr %d min", hours, Trunc(f - hours * 60.0));
}

std::string RateText(std::string_view prefix, float rate)
{
    const std::string head = std::string(prefix) + " Baud: ";
    if (rate >= 1000000.0f)
        return head + Format("%6.2f MBytes/s", rate / 1000000.0);
    if (rate >= 1000.0f)
        return head + Format("%6.2f KBytes/s", rate / 1000.0);
    return head + Format("%4.0f Bytes/s", static_cast<double>(rate));
}

int TransferPercent(int done, int total)
{
    if (total == 0)
        return 0;
    // For example, 3 of 8 gives 37.5 in float, truncated to 37.
    return Trunc(static_cast<float>(done) * 100.0f / static_cast<float>(total));
}

int ProcessedPercent(int found, int waiting)
{
    if (found <= 0)
        return 0;
    // Waiting is clamped into 0..found first. With 10 found, 3 waiting gives 70, 15 waiting gives
    // 0, and a negative count gives 100.
    return Trunc(static_cast<double>(found - std::clamp(waiting, 0, found)) * 100.0 / found);
}

int LinkLedState(int p, int o)
{
    // The order of the tests sets the precedence: a 0 on either side beats a 1, and a 1 beats a 4,
    // so peer 4 with own 1 gives 1.
    if (p == 0 || o == 0)
        return 0;
    if (p == 1 || o == 1)
        return 1;
    if (p == 4 || o == 4)
        return 4;
    return p;
}

// Only a whole "CRIAAT" folder is taken out: "\CRIAAT2" stays.
RemoteFolders RemoteFoldersFromSource(std::string_view source)
{
    constexpr std::string_view kFolder = "CRIAAT";
    std::string s;
    char separator = '/';
    // Every separator seen becomes the one the target is joined with, including one before a
    // removed folder, so the last one wins. For example, "C:\in\CRIAAT" gives source "C:\in" and
    // target "C:\in\CRIAAT".
    for (size_t i = 0; i < source.size();) {
        const bool whole = IsSeparator(source[i]) && source.substr(i + 1, kFolder.size()) == kFolder &&
                           (i + 1 + kFolder.size() == source.size() || IsSeparator(source[i + 1 + kFolder.size()]));
        if (IsSeparator(source[i]))
            separator = source[i];
        if (whole) {
            i += 1 + kFolder.size();
            continue;
        }
        s += source[i++];
    }
    return {s, s + separator + std::string(kFolder)};
}

std::string ManualFileName()
{
    return Format("Brinemap v%d_%02d_%02d.pdf", kVersionMajor, kVersionMinor, kVersionRevision);
}

std::string ManualPath(std::string_view folder)
{
    std::string path(folder);
    // An empty folder yields the bare file name, and a folder already ending in either separator
    // gets none added.
    if (!path.empty() && !IsSeparator(path.back()))
        path += '/';
    return path + ManualFileName();
}

} // namespace CommandText
