#pragma once
// The states an operator's settings file may be found in (protected, a named
// pipe, another file's record, a size not taken whole, a symbolic link, a
// read-only folder), for the tests that run the read at start and the save
// at exit over each: what is put in place, what must be logged, and what of
// the operator's bytes must be left.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class Stand { File, NamedPipe, Link, LinkLoop, ReadOnlyFolder };

// What the save leaves of the operator's bytes.
enum class Kept {
    InPlace, // the file (or pipe, or link) as it was
    AsCopy, // a copy beside the backups; the file holds the new save
    ThroughLink, // the file the link names holds the new save; the link stays
};

struct SettingsFileState {
    const char* name;
    const char* file; // the settings file, in the design's form
    Stand stand;
    unsigned mode; // of the file (Stand::File and ReadOnlyFolder)
    const char* recordName; // the file name the operator's record carries
    size_t size; // of the operator's file
    bool unprivileged; // permissions must bind: run as a user other than root
    bool readTaken; // the read at start takes the file (the main file only)
    bool saved; // the save at exit reports success
    Kept kept;
    std::vector<std::string> causes; // parts of the lines that must be logged
};

std::vector<SettingsFileState> SettingsFileStates();

// The operator's bytes for a state: the generator's record of distinct
// values naming recordName, cut or padded to the state's size.
std::vector<uint8_t> OperatorBytes(const SettingsFileState& state);

// Puts the state in place under the current BRINEMAP_ROOT.
void Arrange(const SettingsFileState& state, const std::vector<uint8_t>& bytes);
// Gives the folder and file their permissions back, so that they can go.
void Unarrange(const SettingsFileState& state);

// Checks what the save left against the operator's bytes; savedSnr: the
// SNR value that the save wrote, for the states whose file was replaced.
void ExpectKept(const SettingsFileState& state, const std::vector<uint8_t>& bytes, int32_t savedSnr);

// What may stand at a temporary name when a file is written: left by a
// killed run, or put there by anyone who may write the folder.
enum class Leftover { NamedPipe, LinkOutside, EmptyFolder, Socket, RegularFile };

struct LeftoverCase {
    const char* name;
    Leftover leftover;
};

std::vector<LeftoverCase> Leftovers();

// Puts a leftover at a host path. A link leads to outsideFile, made here
// with OutsideBytes(); the other kinds leave outsideFile alone.
void PlaceLeftover(Leftover leftover, const std::string& hostPath, const std::string& outsideFile);
std::vector<uint8_t> OutsideBytes();
// Nothing stands at the temporary name any more, and the file outside still
// holds its bytes.
void ExpectLeftoverGone(const std::string& tempHostPath, const std::string& outsideFile);
// A save under a temporary name of its own: what was left at another
// temporary's name is neither opened nor followed (the file outside is as it
// was), and no other temporary is left beside it.
void ExpectNoTemporaryBesideLeftover(const std::string& leftoverHostPath, const std::string& outsideFile);

// Watches a named pipe while a case runs: the kernel queues every open of
// it, so an open however brief is seen when the case has ended. Whoever
// opens it to read may be waiting on it, so the watch also gives it bytes to
// end the wait. Stops when the object goes.
class PipeWatch {
public:
    // Watches the state's file when it is a named pipe; nothing otherwise.
    explicit PipeWatch(const SettingsFileState& state);
    // Watches a named pipe at a host path.
    explicit PipeWatch(const std::string& pipeHostPath);
    ~PipeWatch();
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;
    // Someone opened the pipe to read from it since the watch began; asked
    // when what was watched has ended (a program has exited, a call
    // returned), so nothing can still be on its way.
    bool SawReader() const;

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace testsupport
