/*
 * Builds, writes and reads the mark an output file carries, and decides from that mark whose the
 * file is. An input is captured as a KnownInput: its path, its name within the source folder, its
 * resolved folder, and a stamp taken from stat plus the header's recording time. OwnerMark::For
 * turns that input and an output path into a mark. Text renders the mark as five lines, and Parse
 * reads it back, falling back to the older two-line form. OwnerFor compares a parsed mark with the
 * input and checks the file system through InputStandsAt, to tell a present other owner from a
 * changed input.
 */
#include "output/OutputOwnership.h"

#include "platform/FileIdentity.h"
#include "platform/FileMark.h"
#include "platform/Folder.h"
#include "platform/HostPath.h"
#include "platform/RecordText.h"
#include "sensorfiles/InputHead.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view kMarkForm = "BRINEMAP-MARK 2";
constexpr std::string_view kZip7 = "Zip7";

// Splits at the last slash or backslash, so "a/b.riaat" gives "b.riaat"; a path with neither is
// all leaf.
std::string_view LeafOfPath(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Without a separator the folder is empty, so "b.riaat" gives "".
std::string_view FolderOfPath(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Always yields at least one line, even for empty text, so Parse may read lines[0] unchecked. A
// trailing newline leaves an empty last line, which the exact line counts of both parsers then
// refuse.
std::vector<std::string_view> MarkLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

// An older mark: "<input host path>\n<size> <modified ns>".
std::optional<OwnerMark> ParseOlderMark(const std::vector<std::string_view>& lines)
{
    if (lines.size() != 2 || lines[0].empty())
        return std::nullopt;
    long long size = -1, modified = 0;
    if (std::sscanf(std::string(lines[1]).c_str(), "%lld %lld", &size, &modified) != 2)
        return std::nullopt;
    OwnerMark mark;
    std::string_view folder = FolderOfPath(lines[0]);
    mark.name = LeafOfPath(lines[0]);
    // Climbs while the folder's last component is Zip7, prefixing it to the name:
    // "/s/Zip7/a.riaat" gives name "Zip7/a.riaat" and folder "/s". The size test stops at a bare
    // "Zip7" with nothing before it.
    while (LeafOfPath(folder) == kZip7 && folder.size() > kZip7.size()) {
        mark.name = std::string(kZip7) + "/" + mark.name;
        folder = FolderOfPath(folder);
    }
    // inputPlace keeps the whole parent folder, Zip7 included. outputPlace stays empty, which
    // OwnerFor takes as not moved.
    mark.inputPlace = FolderOfPath(lines[0]);
    mark.stamp.size = size;
    mark.stamp.modified = modified;
    return mark;
}

// The resolved folder of a path and its file name: where a file stands.
std::string PlaceOf(std::string_view path)
{
    // Only the folder is resolved, taken from the host form of the path, while the leaf is kept
    // exactly as passed.
    return ResolvedPath(FolderOfPath(HostPath(path))) + "/" + std::string(LeafOfPath(path));
}

// An empty path counts as absent without asking the file system.
bool InputStandsAt(const std::string& path) { return !path.empty() && IdentityOf(path).Found(); }

} // namespace

bool InputStamp::operator==(const InputStamp& other) const
{
    // Compares the file-system fields only; the recording time is left out.
    return size == other.size && modified == other.modified && changed == other.changed && device == other.device &&
           inode == other.inode;
}

bool InputStamp::SameRecording(const InputStamp& marked) const
{
    // A negative size means no file, so a missing input never matches, even a mark whose size is
    // also -1.
    if (size != marked.size || size < 0)
        return false;
    // The recording time can only refuse a match when both sides have one; an unread header on
    // either side leaves it to size and modification time.
    if (!recorded.empty() && !marked.recorded.empty() && recorded != marked.recorded)
        return false;
    return SameFileTime(modified, marked.modified);
}

InputStamp InputStamp::Of(std::string_view path)
{
    struct stat st {};
    // A failed stat or anything but a regular file gives the default stamp, size -1.
    if (::stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    InputStamp stamp;
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modified = TimeNs(st.st_mtim);
    stamp.changed = TimeNs(st.st_ctim);
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    return stamp;
}

KnownInput KnownInput::Of(std::string_view sourceFolder, std::string_view path, InputStamp stamp)
{
    return In(ResolvedPath(sourceFolder), ResolvedPath(FolderOfPath(HostPath(path))), sourceFolder, path,
              std::move(stamp));
}

KnownInput KnownInput::In(std::string resolvedSource, std::string resolvedPlace, std::string_view sourceFolder,
                          std::string_view path, InputStamp stamp)
{
    KnownInput input;
    input.path = path;
    // Beyond the source folder's length, as the output names take it.
    std::string_view name = path.size() > sourceFolder.size() && path.substr(0, sourceFolder.size()) == sourceFolder
                                ? path.substr(sourceFolder.size())
                                : LeafOfPath(path);
    // Separators left after the source folder is cut are dropped, so source "/s" and path
    // "/s/a.riaat" give "a.riaat". Backslashes then become '/', so names compare alike.
    while (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        name.remove_prefix(1);
    input.name = name;
    for (char& c : input.name)
        if (c == '\\')
            c = '/';
    input.place = std::move(resolvedPlace);
    input.source = std::move(resolvedSource);
    input.stamp = std::move(stamp);
    return input;
}

KnownInput ReadKnownInput(std::string_view sourceFolder, int mode, std::string_view path, int sensorModel)
{
    InputStamp stamp = InputStamp::Of(path);
    stamp.recorded = ReadInputHead(mode, path, sensorModel).recorded;
    return KnownInput::Of(sourceFolder, path, std::move(stamp));
}

// BRINEMAP-MARK 2 / name / size modified recorded / input place / output place
std::string OwnerMark::Text() const
{
    char stampText[64];
    // The trailing space separates the recording field. An empty recording time is written as "-",
    // because sscanf's %s cannot read an empty field and Parse needs all three fields.
    std::snprintf(stampText, sizeof stampText, "%" PRId64 " %" PRId64 " ", stamp.size, stamp.modified);
    return std::string(kMarkForm) + "\n" + EscapedText(name) + "\n" + stampText +
           (stamp.recorded.empty() ? "-" : stamp.recorded) + "\n" + EscapedText(inputPlace) + "\n" +
           EscapedText(outputPlace);
}

std::optional<OwnerMark> OwnerMark::Parse(std::string_view text)
{
    const std::vector<std::string_view> lines = MarkLines(text);
    // Any first line other than the current form goes to the older parser.
    if (lines[0] != kMarkForm)
        return ParseOlderMark(lines);
    if (lines.size() != 5 || lines[1].empty())
        return std::nullopt;
    OwnerMark mark;
    mark.name = UnescapedText(lines[1]);
    long long size = -1, modified = 0;
    char recorded[80] = {};
    // %79s fits the 80-byte buffer and stops at whitespace, so a longer recording time, or one
    // with a space, is read cut short.
    if (std::sscanf(std::string(lines[2]).c_str(), "%lld %lld %79s", &size, &modified, recorded) != 3)
        return std::nullopt;
    mark.stamp.size = size;
    mark.stamp.modified = modified;
    if (std::string_view(recorded) != "-")
        mark.stamp.recorded = recorded;
    mark.inputPlace = UnescapedText(lines[3]);
    mark.outputPlace = UnescapedText(lines[4]);
    return mark;
}

OwnerMark OwnerMark::For(const KnownInput& input, std::string_view outputPath)
{
    OwnerMark mark;
    mark.name = input.name;
    // Only size, modification time and recording time are copied, the fields ownership compares.
    mark.stamp.size = input.stamp.size;
    mark.stamp.modified = input.stamp.modified;
    mark.stamp.recorded = input.stamp.recorded;
    mark.inputPlace = input.place;
    mark.outputPlace = PlaceOf(outputPath);
    return mark;
}

std::function<std::string(std::string_view finalPath)> OwnerMarkMaker(KnownInput input)
{
    // The input is moved into the closure, so each call marks whichever final path the file ends
    // up under.
    return [input = std::move(input)](std::string_view finalPath) { return OwnerMark::For(input, finalPath).Text(); };
}

std::optional<OwnerMark> MarkOf(std::string_view outputPath)
{
    const std::optional<std::string> text = FileMarkOf(outputPath);
    if (!text)
        return std::nullopt;
    return OwnerMark::Parse(*text);
}

OutputOwner OwnerFor(const KnownInput& input, const OwnerMark& mark, std::string_view outputPath)
{
    // Not moved: either an older mark with no output place, or the file still stands where it was
    // marked.
    const bool unmoved = mark.outputPlace.empty() || mark.outputPlace == PlaceOf(outputPath);
    // Where the marked input stood: its folder plus the name's leaf, so place "/old" and name
    // "Zip7/a.riaat" give "/old/a.riaat".
    const std::string markedInput =
        mark.inputPlace.empty() ? std::string() : mark.inputPlace + "/" + std::string(LeafOfPath(mark.name));
    if (mark.name == input.name) {
        if (input.stamp.SameRecording(mark.stamp))
            return {Belonging::Own, {}};
        // Another recording of the name: from another source folder into
        // this target while it still stands there, else this input changed.
        if (unmoved && mark.inputPlace != input.place && InputStandsAt(markedInput))
            return {Belonging::Another, markedInput};
        return {Belonging::Changed, {}};
    }
    // A differently named mark looks for its owner first under that name in this input's source
    // folder, then where it stood if the file has not moved. With neither found the file is still
    // another's, with an empty keeper.
    if (const std::string inSource = input.source + "/" + mark.name; InputStandsAt(inSource))
        return {Belonging::Another, inSource};
    if (unmoved && InputStandsAt(markedInput))
        return {Belonging::Another, markedInput};
    return {Belonging::Another, {}};
}

std::string KeeperText(const KnownInput& input, std::string_view keeper)
{
    // When the leaves match, only the whole path tells the two inputs apart.
    return LeafOfPath(keeper) == LeafOfPath(input.path) ? std::string(keeper) : std::string(LeafOfPath(keeper));
}
