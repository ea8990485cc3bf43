/*
 * Buffers one output file's text and writes it in blocks to a temporary name, then either commits
 * it under its final name (Close) or hands the temporary name over (Release). OutputParts collects
 * such released parts with their final names and renames them last to first, taking back the ones
 * already placed when a later rename fails. SplitTextOutput drives this: OpenPart and ClosePart
 * for each part, then Finish, or Fail to remove everything; the current part's path lives in a
 * 512-character buffer that is copied back to the caller. SplitAtLines plans the parts beforehand,
 * cutting only between scan lines.
 */
#include "export/TextOutput.h"

#include "export/NumberText.h"
#include "foundation/PointArray.h"
#include "platform/BinaryFile.h"
#include "platform/CLocale.h"
#include "platform/Notifier.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>

bool TextOutput::Open(const std::string& path)
{
    m_buffer.clear();
    // Print and EndLine flush only once the buffer reaches kBufferBytes, so the extra 1024 lets a
    // buffer just under that mark take one more ordinary line without growing.
    m_buffer.reserve(kBufferBytes + 1024);
    return m_file.Open(path);
}

void TextOutput::Print(const char* format, ...)
{
    ScopedCLocale c;
    char line[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args; the copy lets a too-long line be formatted a second time.
    va_copy(again, args);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // n is the full length, not what fit: a 1500-character line gives n = 1500, so it is formatted
    // again into 1501 bytes and cut back to 1500, dropping the terminator. A negative n (a format
    // error) appends nothing.
    if (n >= static_cast<int>(sizeof line)) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        big.resize(static_cast<size_t>(n));
        m_buffer.append(big);
    } else if (n > 0) {
        m_buffer.append(line, static_cast<size_t>(n));
    }
    va_end(again);
    if (m_buffer.size() >= kBufferBytes)
        Flush();
}

void TextOutput::Fixed(double value, int precision) { numbertext::AppendFixed(m_buffer, value, precision); }

void TextOutput::Int(long long value) { numbertext::AppendInt(m_buffer, value); }

void TextOutput::Padded(long long value, int width, char pad) { numbertext::AppendPadded(m_buffer, value, width, pad); }

bool TextOutput::Flush()
{
    // An empty buffer is a success without a write; the buffer is cleared even when the write
    // fails, so no later flush writes those bytes again.
    bool ok = m_buffer.empty() || m_file.Write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

bool TextOutput::Close()
{
    if (!m_file.IsOpen())
        return false;
    // Both results are kept in separate variables so the commit runs even after a failed flush.
    bool flushed = Flush();
    bool committed = m_file.Commit();
    return flushed && committed;
}

std::optional<std::string> TextOutput::Release()
{
    if (!m_file.IsOpen())
        return std::nullopt;
    const bool flushed = Flush();
    std::optional<std::string> temporary = m_file.Release();
    // A part whose last block failed is not handed over: its temporary file is removed here.
    if (temporary && !flushed) {
        RemoveFile(*temporary);
        return std::nullopt;
    }
    return temporary;
}

void TextOutput::Abandon()
{
    m_buffer.clear();
    m_file.Abandon();
}

void OutputParts::Set(size_t k, std::string temporary, std::string final)
{
    // Slots between the old size and k stay with empty names, which Place treats as missing parts.
    if (k >= m_parts.size())
        m_parts.resize(k + 1);
    m_parts[k] = {std::move(temporary), std::move(final)};
}

void OutputParts::Add(std::string temporary, std::string final)
{
    m_parts.push_back({std::move(temporary), std::move(final)});
}

std::pair<std::string, std::string> OutputParts::Take(size_t k)
{
    if (k >= m_parts.size())
        return {};
    Part part = std::move(m_parts[k]);
    // The slot is emptied so Discard and the destructor leave the file now owned by the caller
    // alone.
    m_parts[k] = {};
    return {std::move(part.temporary), std::move(part.final)};
}

std::vector<std::string> OutputParts::FinalNames() const
{
    std::vector<std::string> names;
    for (const Part& p : m_parts)
        names.push_back(p.final);
    return names;
}

void OutputParts::Discard()
{
    for (Part& p : m_parts)
        if (!p.temporary.empty())
            RemoveFile(p.temporary);
    m_parts.clear();
}

bool OutputParts::Place()
{
    m_failedName.clear();
    for (const Part& p : m_parts) {
        // Every part is checked before any rename, so a missing one leaves nothing placed.
        if (p.temporary.empty()) {
            m_failedName = p.final;
            Discard();
            return false;
        }
    }
    // Each part placed is taken back on a failure only while it is still
    // the file placed: one that replaced it meanwhile is not this output's.
    std::vector<PlacedFile> placed;
    // k runs from Size() - 1 down to 0 (no pass when empty), so the first part is renamed last.
    for (size_t k = m_parts.size(); k-- > 0;) {
        FileIdentity identity;
        if (PlaceFile(m_parts[k].temporary, m_parts[k].final, &identity)) {
            placed.push_back({m_parts[k].final, identity});
            // A placed part's temporary name is cleared so Discard does not remove the renamed
            // file.
            m_parts[k].temporary.clear();
            continue;
        }
        m_failedName = m_parts[k].final;
        for (const PlacedFile& file : placed)
            RemoveIfStillPlaced(file);
        Discard();
        return false;
    }
    m_parts.clear();
    return true;
}

void SplitTextOutput::Report(const char* what, const std::string& path)
{
    // For example "ERROR writing CSV file: outa.csv".
    m_message = std::string(what) + " " + m_kind + " file: " + path;
    ShowMessage(m_message);
}

bool SplitTextOutput::OpenPart(const std::string& path)
{
    // The path is kept, cut to 511 characters, because ClosePart and Finish read it back from this
    // buffer.
    CopyToPathBuffer(m_currentPath, path);
    if (Open(path))
        return true;
    Report("ERROR opening", path);
    return false;
}

bool SplitTextOutput::ClosePart()
{
    const std::string path = PathFromBuffer(m_currentPath);
    if (std::optional<std::string> temporary = Release()) {
        m_parts.Add(std::move(*temporary), path);
        return true;
    }
    Report("ERROR writing", path);
    return false;
}

bool SplitTextOutput::Fail(char* path)
{
    m_placed.clear();
    Abandon();
    m_parts.Discard();
    CopyToPathBuffer(path, m_currentPath);
    return false;
}

bool SplitTextOutput::Finish(char* path)
{
    if (!ClosePart())
        return Fail(path);
    // Taken before Place, which empties the parts on success; Fail clears it again on failure.
    m_placed = m_parts.FinalNames();
    if (!m_parts.Place()) {
        Report("ERROR writing", m_parts.FailedName());
        return Fail(path);
    }
    CopyToPathBuffer(path, m_currentPath);
    return true;
}

void CopyToPathBuffer(char* buffer, std::string_view path)
{
    // A 600-character path copies 511 characters and puts the terminator at index 511.
    size_t n = path.size() < kPathBufferSize - 1 ? path.size() : kPathBufferSize - 1;
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
}

// strnlen stops at 512 characters when the buffer holds no terminator.
std::string PathFromBuffer(const char* buffer) { return std::string(buffer, strnlen(buffer, kPathBufferSize)); }

std::string LetteredEnding(uint32_t part, std::string_view ending)
{
    // Part 27 gives one 'z' (27 / 26) and 'b' (27 % 26): "zb.csv"; part 25 is "z.csv", part 26
    // "za.csv".
    std::string out(part / 26, 'z');
    out.push_back(static_cast<char>('a' + part % 26));
    out.append(ending);
    return out;
}

uint32_t ScanLineEnd(const PointArray& points, uint32_t start)
{
    // Needs start < Count(); the result is always past start, and points of one line must lie
    // together.
    uint32_t end = start + 1;
    while (end < points.Count() && points[end].line == points[start].line)
        ++end;
    return end;
}

std::vector<TextPart> SplitAtLines(const PointArray& points, uint32_t rows, std::string_view ending)
{
    uint32_t valid = 0;
    for (uint32_t i = 0; i < points.Count(); ++i)
        valid += points[i].valid ? 1 : 0;
    const bool split = valid > rows;
    std::vector<TextPart> parts;
    // The first part's end is provisional until a line overflows it.
    parts.push_back({0, points.Count(), valid, split ? LetteredEnding(0, ending) : std::string(ending)});
    uint32_t taken = 0;
    for (uint32_t start = 0; start < points.Count();) {
        const uint32_t end = ScanLineEnd(points, start);
        uint32_t lineValid = 0;
        for (uint32_t i = start; i < end; ++i)
            lineValid += points[i].valid ? 1 : 0;
        taken += lineValid;
        start = end;
        // With rows 100 and 60 valid points per line, taken is 60, then 120 after the second line,
        // so part 0 ends after that line and taken restarts at 0 for the third.
        if (taken <= rows)
            continue;
        // The part is full: the next one starts after this whole line (even
        // when no point follows, the next part is opened).
        taken = 0;
        parts.back().end = end;
        parts.push_back({end, points.Count(), lineValid, LetteredEnding(static_cast<uint32_t>(parts.size()), ending)});
    }
    return parts;
}
