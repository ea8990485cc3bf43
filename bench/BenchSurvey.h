#pragma once
// What the processing benchmarks share: a temporary root holding the matched
// filter's pulse template and one RAW scan of a flat wall 5 m away, and a wait
// for the end of a processed file.

#include "platform/HostPath.h"
#include "processing/ProcessFileMultiCore.h"
#include "tools/scanfilegen/WallScan.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace bench {

// The root becomes BRINEMAP_ROOT; it and everything in it go with the survey.
class WallSurvey {
public:
    WallSurvey(uint32_t lines, uint32_t pulses, uint32_t samples)
    {
        char pattern[] = "/tmp/brinemap-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        setenv("BRINEMAP_ROOT", pattern, 1);
        const std::string tpl = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
        std::filesystem::create_directories(std::filesystem::path(tpl).parent_path());
        std::filesystem::create_directories(m_root + "/source");
        const std::string input = m_root + "/source/wall.raw";
        scanfilegen::WallScan wall(5.0, lines, pulses);
        if (scanfilegen::WriteFile(tpl, scanfilegen::WallScan::TemplateBytes()) &&
            scanfilegen::WriteFile(input, wall.MakeFile(samples)))
            m_input = input;
    }
    ~WallSurvey()
    {
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }
    WallSurvey(const WallSurvey&) = delete;
    WallSurvey& operator=(const WallSurvey&) = delete;

    // Empty when the survey could not be written.
    const std::string& Input() const { return m_input; }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
    std::string m_input;
};

// Hears the processor's idle notices; Wait returns once the given file ended.
class FileEndWait {
public:
    explicit FileEndWait(ProcessFileMultiCore& processor)
    {
        processor.SetIdleNotice([this](uint64_t file) {
            std::lock_guard lock(m_mutex);
            m_ended = file;
            m_idle.notify_all();
        });
    }
    void Wait(uint64_t file)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_ended >= file; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    uint64_t m_ended = 0; // the number of the last file that ended
};

} // namespace bench
