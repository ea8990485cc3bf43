#pragma once
// The text writers' output file: printf-style lines gathered in a buffer and
// written in large blocks to a temporary name, renamed into place when the
// file is complete. Numbers are always formatted under the C locale, so a
// comma-decimal user locale never changes what other software reads.
//
// Also the pieces the CSV, NaviEdit and PCP writers share: the output split
// into parts, the 512-character path buffer they return the last file in, and
// the lettered part endings ("a.csv", "b.csv", ...) of a split output.
//
// A split output is complete or absent: its parts stay under their temporary
// names until every part is written, then they are renamed into place from
// the last to the first. The first part's name ("a.csv") thus appears only
// once every other part is in place, and a failed, stopped or killed write
// leaves no part of its own under a final name. (Files of an earlier write
// are not removed: a lettered name may be another input's whole output, as
// "scan" + "a.csv" is "scana" + ".csv".)

#include "platform/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PointArray;

#if defined(__GNUC__)
#define BRINEMAP_TEXT_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define BRINEMAP_TEXT_PRINTF(fmt, args)
#endif

inline constexpr size_t kPathBufferSize = 512;

class TextOutput {
public:
    bool Open(const std::string& path);
    bool IsOpen() const { return m_file.IsOpen(); }
    void Print(const char* format, ...) BRINEMAP_TEXT_PRINTF(2, 3);
    // The pieces of a data line, without printf (the writers' rows are most of
    // their time): each gives the characters of the printf conversion named
    // (NumberText.h).
    void Text(std::string_view text) { m_buffer.append(text); }
    void Char(char c) { m_buffer.push_back(c); }
    void Fixed(double value, int precision = 6); // "%f", "%.<precision>f"
    void Int(long long value); // "%d", "%u", "%lld"
    void Padded(long long value, int width, char pad); // "%02d", "%4d"
    // Ends a data line: a full buffer goes to the file.
    void EndLine()
    {
        if (m_buffer.size() >= kBufferBytes)
            Flush();
    }
    // Writes what is buffered and renames the file into place; false when any
    // write, the close or the rename failed (the file is then removed).
    bool Close();
    // Writes what is buffered and closes the file under its temporary name,
    // which it hands over; nothing (the file removed) when a write failed.
    std::optional<std::string> Release();
    void Abandon();
    const std::string& Path() const { return m_file.FinalPath(); }

private:
    static constexpr size_t kBufferBytes = 1 << 16;
    bool Flush();

    OutputFile m_file;
    std::string m_buffer;
};

// The files of one output, written under temporary names and placed together.
// Each part has a slot of its own, so parts written side by side on several
// threads fill their own slots.
class OutputParts {
public:
    OutputParts() = default;
    ~OutputParts() { Discard(); }
    OutputParts(const OutputParts&) = delete;
    OutputParts& operator=(const OutputParts&) = delete;

    void Resize(size_t parts) { m_parts.resize(parts); }
    size_t Size() const { return m_parts.size(); }
    // Part k, complete under its temporary name.
    void Set(size_t k, std::string temporary, std::string final);
    void Add(std::string temporary, std::string final);
    // Takes part k out (it is then the caller's): its temporary and final name.
    std::pair<std::string, std::string> Take(size_t k);
    // Places the output: the parts are renamed into place from the last to
    // the first. False when a part is missing or a rename failed: then no
    // part stays under its final name (FailedName names the part).
    bool Place();
    // Removes every part's temporary file.
    void Discard();
    std::vector<std::string> FinalNames() const;
    const std::string& FailedName() const { return m_failedName; }

private:
    struct Part {
        std::string temporary;
        std::string final;
    };
    std::vector<Part> m_parts;
    std::string m_failedName;
};

// The output of a writer that splits its cloud into parts: the part being
// written, the parts written so far (kept under their temporary names), the
// path of the last part opened (given back in the caller's path buffer) and
// the message of the last failure, which is also shown to the user. The kind
// names the format in the messages ("CSV", "PCP").
class SplitTextOutput : public TextOutput {
public:
    explicit SplitTextOutput(const char* kind) : m_kind(kind) {}
    // False, with the message shown, when the part's file does not open.
    bool OpenPart(const std::string& path);
    // Closes the part under its temporary name and keeps it with the parts
    // before it; false, with the message shown, when it was not written
    // whole (it is then removed).
    bool ClosePart();
    // Removes the part being written and every part kept, and gives back the
    // path of the part being written; always false.
    bool Fail(char* path);
    // Closes the last part and places every part (OutputParts::Place), then
    // gives back the last part's path; on a failure as Fail, with the
    // message shown.
    bool Finish(char* path);
    OutputParts& Parts() { return m_parts; }
    const std::string& Message() const { return m_message; }
    // The files the last Finish put in place (none after a failure).
    const std::vector<std::string>& PlacedNames() const { return m_placed; }

private:
    void Report(const char* what, const std::string& path);

    const char* m_kind;
    char m_currentPath[kPathBufferSize] = {};
    std::string m_message;
    OutputParts m_parts;
    std::vector<std::string> m_placed;
};

// One file of an output split into parts: the points [first, end) it takes,
// the point count its header shows and its ending ("a.csv", or ".csv" for an
// output of one file). Parts are planned before any is written, so that
// they can be written side by side.
struct TextPart {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t headerPoints = 0;
    std::string ending;
};

// The parts of an output of more than `rows` valid points: a new part starts
// after the first scan line (a run of points with one line number) that
// takes the current part past `rows` rows, and its header shows that line's
// valid points (the first part's shows them all). An output of at most
// `rows` valid points is one part without a letter.
std::vector<TextPart> SplitAtLines(const PointArray& points, uint32_t rows, std::string_view ending);
// The end of the scan line that starts at point `start`.
uint32_t ScanLineEnd(const PointArray& points, uint32_t start);

// Copies a path into a caller's 512-character buffer, cut to 511 characters.
void CopyToPathBuffer(char* buffer, std::string_view path);
// The path text held in a caller's buffer, bounded by its size.
std::string PathFromBuffer(const char* buffer);
// The ending of part i (from 0) of a split output: "a.csv" ... "z.csv", then
// "za.csv" ... "zz.csv", "zza.csv" and so on, so names stay letters, sort in
// order and never repeat however many parts a cloud needs.
std::string LetteredEnding(uint32_t part, std::string_view ending);
