#include "output/RefusedInputs.h"

#include "output/InputOutputs.h"
#include "platform/BinaryFile.h"
#include "platform/FileIdentity.h"
#include "platform/HostPath.h"
#include "platform/RecordText.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

constexpr const char* kRefusalRecord = "C:\\KW\\CFG\\BrinemapRefusals.txt";

std::mutex g_refusalsMutex;
// The record as this process last read or wrote it, by input.
FileIdentity g_seen;
std::map<std::string, Refusal> g_refusals;
std::atomic<unsigned> g_refusalTemporary{0};

std::string RefusalText(const Refusal& r)
{
    return RecordLine({r.input, std::to_string(r.stamp.size), std::to_string(r.stamp.modified), r.settings, r.name,
                       r.keeper, r.line});
}

// The record read again when it changed since this process saw it; an
// unreadable one holds nothing.
void ReadRefusals()
{
    const std::string path = HostPath(kRefusalRecord);
    const FileIdentity now = EntryIdentityOf(path);
    if (now.Found() && now == g_seen)
        return;
    g_seen = now;
    g_refusals.clear();
    BinaryFile file;
    if (!now.Found() || !file.OpenRegularHere(path, BinaryFile::Mode::Read))
        return;
    std::string text(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)), '\0');
    text.resize(file.ReadSome(text.data(), text.size()));
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::vector<std::string> f = RecordFields(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (f.size() != 7)
            continue;
        Refusal r{f[0], {}, f[3], f[4], f[5], f[6]};
        r.stamp.size = std::strtoll(f[1].c_str(), nullptr, 10);
        r.stamp.modified = std::strtoll(f[2].c_str(), nullptr, 10);
        g_refusals[r.input] = std::move(r);
    }
}

// The record written again whole; one that cannot be written is left.
void WriteRefusals()
{
    const std::string path = HostPath(kRefusalRecord);
    std::string text;
    for (const auto& [input, refusal] : g_refusals)
        text += RefusalText(refusal);
    const std::string temporary =
        path + "." + std::to_string(::getpid()) + "-" + std::to_string(++g_refusalTemporary) + ".part";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    BinaryFile file;
    if (file.CreateNew(temporary) && file.Write(text.data(), text.size()) && file.Close() &&
        RenameFile(temporary, path)) {
        g_seen = EntryIdentityOf(path);
        return;
    }
    RemoveFile(temporary);
}

} // namespace

void RememberRefusal(const Refusal& refusal)
{
    std::lock_guard lock(g_refusalsMutex);
    ReadRefusals();
    g_refusals[refusal.input] = refusal;
    WriteRefusals();
}

std::optional<Refusal> RememberedRefusal(const std::string& inputPath, const InputStamp& stamp,
                                         const ConfigRecord& config, int mode)
{
    std::lock_guard lock(g_refusalsMutex);
    ReadRefusals();
    auto it = g_refusals.find(HostPath(inputPath));
    if (it == g_refusals.end())
        return std::nullopt;
    const Refusal& r = it->second;
    if (r.stamp.size == stamp.size && r.stamp.modified == stamp.modified && r.settings == NamingKey(config, mode) &&
        IdentityOf(r.keeper).Found() && IdentityOf(r.name).Found())
        return r;
    g_refusals.erase(it);
    WriteRefusals();
    return std::nullopt;
}
