#include "platform/FileMark.h"

#include "platform/HostPath.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace {

constexpr const char* kMarkAttribute = "user.brinemap.input";
constexpr const char* kMarkRecord = "C:\\KW\\CFG\\BrinemapMarks.txt";
constexpr size_t kMaxMarkBytes = 4096;

thread_local MarkMaker t_fileMark;
std::atomic<bool> g_attributesOff{false};
std::mutex g_recordMutex;

bool MarkUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// "device inode size modified-ns": the file as the record knows it.
std::optional<std::string> MarkRecordKey(const std::string& host)
{
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::ostringstream key;
    key << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' '
        << static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return key.str();
}

// The mark text on one line: its line breaks and backslashes escaped.
std::string EscapedMark(std::string_view mark)
{
    std::string out;
    for (char c : mark) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

std::string UnescapedMark(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.push_back(text[i + 1] == 'n' ? '\n' : text[i + 1]);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool RecordMark(const std::string& host, std::string_view mark)
{
    const std::optional<std::string> key = MarkRecordKey(host);
    if (!key)
        return false;
    std::lock_guard lock(g_recordMutex);
    std::ofstream record(HostPath(kMarkRecord), std::ios::app | std::ios::binary);
    record << *key << '\t' << EscapedMark(mark) << '\n';
    record.flush();
    return record.good();
}

// The record as last read, and the record file's size and time then: it is
// read again only once it changed.
struct MarkRecordCache {
    std::string path;
    int64_t size = -1;
    int64_t modified = 0;
    std::unordered_map<std::string, std::string> marks; // by key, the last line of each
};

MarkRecordCache g_recordCache;

std::optional<std::string> RecordedMark(const std::string& host)
{
    const std::optional<std::string> key = MarkRecordKey(host);
    if (!key)
        return std::nullopt;
    std::lock_guard lock(g_recordMutex);
    const std::string path = HostPath(kMarkRecord);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    const int64_t modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    MarkRecordCache& cache = g_recordCache;
    if (cache.path != path || cache.size != st.st_size || cache.modified != modified) {
        cache = MarkRecordCache{path, static_cast<int64_t>(st.st_size), modified, {}};
        std::ifstream record(path, std::ios::binary);
        // The last line of a key wins: an inode used again is recorded again.
        for (std::string line; std::getline(record, line);)
            if (const size_t tab = line.find('\t'); tab != std::string::npos)
                cache.marks[line.substr(0, tab)] = UnescapedMark(std::string_view(line).substr(tab + 1));
    }
    auto it = cache.marks.find(*key);
    if (it == cache.marks.end())
        return std::nullopt;
    return it->second;
}

} // namespace

bool SetFileMark(std::string_view path, std::string_view /*finalPath*/, std::string_view mark)
{
    const std::string host = HostPath(path);
    if (!g_attributesOff.load()) {
        if (::lsetxattr(host.c_str(), kMarkAttribute, mark.data(), mark.size(), 0) == 0)
            return true;
        if (!MarkUnsupported(errno))
            return false;
    }
    return RecordMark(host, mark);
}

std::optional<std::string> FileMarkOf(std::string_view path)
{
    const std::string host = HostPath(path);
    if (!g_attributesOff.load()) {
        char value[kMaxMarkBytes];
        const ssize_t got = ::getxattr(host.c_str(), kMarkAttribute, value, sizeof value);
        if (got >= 0)
            return std::string(value, static_cast<size_t>(got));
        if (!MarkUnsupported(errno))
            return std::nullopt;
    }
    return RecordedMark(host);
}

ScopedFileMark::ScopedFileMark(MarkMaker maker) : m_previous(std::move(t_fileMark)) { t_fileMark = std::move(maker); }

ScopedFileMark::~ScopedFileMark() { t_fileMark = std::move(m_previous); }

void ApplyThreadFileMark(std::string_view path, std::string_view finalPath)
{
    if (t_fileMark)
        SetFileMark(path, finalPath, t_fileMark(finalPath));
}

void SetFileMarkAttributesOff(bool off) { g_attributesOff.store(off); }
