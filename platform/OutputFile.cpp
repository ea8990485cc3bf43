/*
 * Writes an output under a temporary name and then either renames it into place with Commit or
 * hands the path over with Release. Abandon removes a temporary still held, and it runs from the
 * destructor and at the start of each Open. Commit, Release and a failed OpenUnique clear
 * m_tempPath, so a later Abandon removes nothing. NoteError keeps only the first error number.
 */
#include "platform/OutputFile.h"

#include "platform/FileMark.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

constexpr size_t kNameMax = NAME_MAX; // bytes of one file name

// FNV-1a, 64 bits: the same path always gives the same temporary name, so a
// temporary left by a killed run is written over by the next.
uint64_t PathHash(std::string_view text)
{
    // These are the FNV-1a 64-bit offset basis and prime; each byte is XORed in before the
    // multiply.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

std::string OutputFile::TempPathFor(std::string_view finalPath, std::string_view tempEnding)
{
    const size_t cut = finalPath.find_last_of("\\/");
    const size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view name = finalPath.substr(nameStart);
    if (name.size() + tempEnding.size() <= kNameMax)
        return std::string(finalPath) + std::string(tempEnding);
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%016llx", static_cast<unsigned long long>(PathHash(finalPath)));
    const std::string_view ending = tail;
    // With a 255-byte limit, ".part" and the 17-character hash tail, keep is 255 - 17 - 5 = 233.
    // The name is longer than keep here, so name[keep] is in range.
    size_t keep = kNameMax - ending.size() - tempEnding.size();
    // Never cut a UTF-8 character in two.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    // The folder part stays whole; only the last component is cut.
    std::string temp(finalPath.substr(0, nameStart + keep));
    temp += ending;
    temp += tempEnding;
    return temp;
}

bool OutputFile::Open(std::string_view finalPath, unsigned createMode)
{
    Abandon();
    m_finalPath = finalPath;
    m_tempPath = TempPathFor(finalPath);
    m_placed = {};
    // This copy outlives m_tempPath, so messages can still name the temporary after it is cleared.
    m_tempName = m_tempPath;
    m_failed = false;
    m_error = 0;
    if (m_file.CreateFresh(m_tempPath, createMode))
        return true;
    m_error = errno;
    return false;
}

bool OutputFile::OpenUnique(std::string_view finalPath, unsigned createMode)
{
    Abandon();
    m_finalPath = finalPath;
    m_placed = {};
    m_failed = false;
    m_error = 0;
    std::random_device random;
    // Only EEXIST (another save's temporary at that name) leads to a fresh random ending; any
    // other error ends the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char ending[32];
        std::snprintf(ending, sizeof ending, ".%08x.part", static_cast<unsigned>(random()));
        m_tempPath = TempPathFor(finalPath, ending);
        m_tempName = m_tempPath;
        if (m_file.CreateNew(m_tempPath, createMode))
            return true;
        m_error = errno;
        if (m_error != EEXIST)
            break;
    }
    // Nothing of this output's own stands there: nothing to remove.
    m_tempPath.clear();
    return false;
}

bool OutputFile::Write(const void* buffer, size_t bytes)
{
    if (!m_file.Write(buffer, bytes)) {
        // Once m_failed is set, every later Write returns false without touching the error.
        if (!m_failed)
            m_error = errno;
        m_failed = true;
    }
    return !m_failed;
}

void OutputFile::NoteError()
{
    if (m_error == 0)
        m_error = errno;
}

bool OutputFile::Commit()
{
    if (!m_file.IsOpen())
        return false;
    // Close runs even after a failed write, so the descriptor is always released.
    const bool closed = m_file.Close();
    if (!closed)
        NoteError();
    bool ok = !m_failed && closed;
    // The mark is put on the temporary before the rename, so the file appears under its final name
    // already marked.
    if (ok)
        ApplyMark(m_tempPath);
    if (ok && !PlaceFile(m_tempPath, m_finalPath, &m_placed)) {
        NoteError();
        ok = false;
    }
    if (!ok)
        RemoveFile(m_tempPath);
    m_tempPath.clear();
    return ok;
}

std::optional<std::string> OutputFile::Release()
{
    if (!m_file.IsOpen())
        return std::nullopt;
    const bool closed = m_file.Close();
    if (!closed)
        NoteError();
    const bool ok = !m_failed && closed;
    std::string temp = std::move(m_tempPath);
    // A moved-from string has no guaranteed contents, so it is cleared to keep the destructor's
    // Abandon off the handed-over file.
    m_tempPath.clear();
    if (!ok) {
        RemoveFile(temp);
        return std::nullopt;
    }
    ApplyMark(temp);
    return temp;
}

void OutputFile::ApplyMark(const std::string& temp) const
{
    // A maker set by SetMark wins, and it is asked about the final path, not the temporary.
    if (m_mark)
        SetFileMark(temp, m_finalPath, m_mark(m_finalPath));
    else
        ApplyThreadFileMark(temp, m_finalPath);
}

void OutputFile::Abandon()
{
    if (m_tempPath.empty())
        return;
    m_file.Close();
    RemoveFile(m_tempPath);
    m_tempPath.clear();
}
