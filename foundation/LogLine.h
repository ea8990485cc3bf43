#pragma once
// Fitting a log line to the status log's line length. A line too long is
// shortened where it says least: first the folders in the middle of its
// paths ("/data/…/survey/s.riaat": a path keeps its first folder, the folder
// of its file and its file name), so the words around the paths (what
// happened, and why) and every file name stay; only a line still too long
// then loses the middle of the whole line, and keeps its start and its end.
// "…" marks each place where text was left out.

#include <cstddef>
#include <string>
#include <string_view>

// The mark of text left out: "…" (3 bytes of UTF-8).
inline constexpr std::string_view kElision = "\xE2\x80\xA6";

// The line itself when it fits in `limit` bytes; otherwise the line
// shortened as above to at most `limit` bytes, never cutting a UTF-8
// character.
std::string FitLogLine(std::string_view line, size_t limit);

// The line fitted to `limit` bytes by shortening only its part `part` (a
// path it holds, found at its first place), as FitLogLine shortens a path:
// the rest of the line (the names a refusal is about) stays whole. A line
// that would still be too long keeps `part` at a few bytes and is fitted as
// a whole.
std::string FitLogLineAt(std::string_view line, std::string_view part, size_t limit);
