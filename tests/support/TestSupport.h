#pragma once
// Helpers shared by the tests: a temporary folder that is removed afterwards,
// a scoped BRINEMAP_ROOT, whole-file reads and the path of a tool binary.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Points BRINEMAP_ROOT at a temporary folder for the object's lifetime.
class ScopedRoot {
public:
    ScopedRoot();
    ~ScopedRoot();
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
    std::string m_previous;
    bool m_hadPrevious = false;
};

std::vector<uint8_t> ReadAll(const std::string& path);
std::string ReadText(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes the matched filter's pulse template where the engines look for it
// (C:\KW\CFG\mf_pulse.bin under the test's root), making its folders.
void WritePulseTemplate(const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);

// Full path of a program built in tools/ ($BRINEMAP_TOOLS_DIR overrides the
// build tree's tools folder).
std::string ToolPath(const std::string& name);
// Full path of a file in the source tree, from its repository-relative path.
std::string SourcePath(const std::string& relative);
// The folder for pictures and files kept for a look by eye after a run:
// $BRINEMAP_ARTIFACT_DIR, else ./artifacts; made when missing.
std::string ArtifactDir();
// Runs a program with arguments (no shell); returns its exit status, or -1.
int RunProgram(const std::vector<std::string>& argv);

} // namespace testsupport
