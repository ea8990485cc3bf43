#pragma once
// Which input an output belongs to. An input is known by what it is: its
// name within its source folder ("survey_01.riaat", "Zip7/survey_01.riaat")
// and its stamp (size, modification time, and the recording time its header
// gives), never by where it stands. So a survey renamed, moved, mounted
// elsewhere or copied with its files' attributes keeps its outputs, and two
// names of one file in one folder are two inputs.
//
// Every output carries a mark (FileMark.h) naming the input it was made
// from: its name, its stamp then, and two hints of place, the folder the
// input stood in and where the output itself was put (both resolved). For an
// input I and a file under one of its output names:
//   - no mark: the file is nobody's;
//   - the mark names I's name and I's stamp: the file is I's, wherever
//     either stands now;
//   - I's name, another stamp: either I changed (the file is I's, to be made
//     again) or another live input of that name, in another source folder,
//     writes into the same target. The file is the other's while it has not
//     moved since it was marked and an input still stands where the mark
//     says its input stood (not I's own folder); I is then refused and the
//     other named with its folder. Otherwise it is I's, changed;
//   - another name: another input's file. Its owner is present when an input
//     of that name stands in I's source folder or, the file not moved, where
//     the mark says it stood; a present owner keeps the file.
// Marks of the older form (the input's path, size and time) are read too:
// their name is the path's file name with the "Zip7" folders it stands in,
// and their file is taken as not moved.
//
// The stamp: the same recording has the same size and recording time, and
// modification times equal as far as the coarser of two drives or copies
// keeps them (FAT 2 s, exFAT 10 ms, a copy through tar whole seconds). What
// the stamp cannot tell: a recording replaced by another of the same size
// with the same header time, put back with the old modification time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A file as a run looks at it. Within a run every field counts (a file whose
// status changed is looked at again); for ownership only size, modification
// time and recording time do.
struct InputStamp {
    int64_t size = -1; // -1: nothing (or no regular file) there
    int64_t modified = 0; // ns
    int64_t changed = 0; // status-change time, ns
    uint64_t device = 0; // with inode: the file itself, whatever names it
    uint64_t inode = 0;
    // The header's recording time (InputHead.h); empty when not read.
    std::string recorded;

    bool Found() const { return size >= 0; }
    // The same file with the same bytes as far as the file system tells: what
    // a run compares within itself (the recording time aside).
    bool operator==(const InputStamp& other) const;
    // Size and modification time: what a file still being written changes.
    bool SameContent(const InputStamp& other) const { return size == other.size && modified == other.modified; }
    // When the bytes last changed by the host's clock: the modification time
    // may be set ahead by whoever wrote the file; the status-change time
    // moves with every write, and with the setting of that time too.
    int64_t LastChanged() const { return modified < changed ? modified : changed; }
    // The same recording as the one a mark names (its stamp given): the same
    // size, the same recording time where both are known, and modification
    // times that are one time kept at two precisions (SameFileTime,
    // FileIdentity.h).
    bool SameRecording(const InputStamp& marked) const;

    // The file at the path (links followed), without its recording time.
    static InputStamp Of(std::string_view path);
};

// An input as ownership knows it.
struct KnownInput {
    std::string path; // as the run names it
    std::string name; // within its source folder, '/'-separated
    std::string place; // the folder it stands in, resolved
    std::string source; // its source folder, resolved
    InputStamp stamp;

    // The input at the path in the source folder (its name is the path
    // beyond the source folder's length, as the output names take it).
    static KnownInput Of(std::string_view sourceFolder, std::string_view path, InputStamp stamp);
    // The same with the two folders already resolved.
    static KnownInput In(std::string resolvedSource, std::string resolvedPlace, std::string_view sourceFolder,
                         std::string_view path, InputStamp stamp);
};

// The input at the path as it is now, with the recording time its header
// gives (InputHead.h; sensorModel: TQ_TYPE).
KnownInput ReadKnownInput(std::string_view sourceFolder, int mode, std::string_view path, int sensorModel);

// The text an output carries (versioned: the first line names its form).
struct OwnerMark {
    std::string name;
    InputStamp stamp; // size, modification and recording time
    std::string inputPlace; // where the input stood
    std::string outputPlace; // where the file was put, resolved; empty in an older mark

    std::string Text() const;
    static std::optional<OwnerMark> Parse(std::string_view text);
    // The mark of the input's output put in place under the path.
    static OwnerMark For(const KnownInput& input, std::string_view outputPath);
};

// The mark the files of an input carry, made for each file's final path.
std::function<std::string(std::string_view finalPath)> OwnerMarkMaker(KnownInput input);

// The mark of the file at the path; nothing without a file or a mark.
std::optional<OwnerMark> MarkOf(std::string_view outputPath);

enum class Belonging {
    Nobody, // no mark
    Own, // the input as it is now
    Changed, // the input, since changed: its file is to be made again
    Another, // another input's
};

struct OutputOwner {
    Belonging belongs = Belonging::Nobody;
    // Another: the owner's path while it is present, else empty.
    std::string keeper;
};

// Whose is the file under the output path, which carries the mark, for the
// input (above).
OutputOwner OwnerFor(const KnownInput& input, const OwnerMark& mark, std::string_view outputPath);

// For lines that name another input: its file name, or its whole path where
// its file name is the input's own (two source folders).
std::string KeeperText(const KnownInput& input, std::string_view keeper);
