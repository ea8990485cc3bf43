#pragma once
// Helpers of the E57 export tests: point arrays built line by line, a
// catcher of message boxes and platform log lines, and reading back a
// written file's tree and fields through the E57 library (not through the
// reader under test).

#include "e57/E57Format.h"
#include "foundation/PointArray.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e57export {

// A point of line `line` with coordinates (x, x + 0.5, x + 0.25).
inline PointRecord MakePoint(uint16_t line, double x, uint16_t intensity, bool valid = true, bool saturated = false)
{
    PointRecord p{};
    p.x = x;
    p.y = x + 0.5;
    p.z = x + 0.25;
    p.line = line;
    p.intensity = intensity;
    p.valid = valid ? 1 : 0;
    p.saturated = saturated ? 1 : 0;
    p.azimuth = static_cast<float>(x);
    p.elevation = static_cast<float>(x) / 2;
    return p;
}

inline void Fill(PointArray& a, const std::vector<PointRecord>& points)
{
    ASSERT_TRUE(a.Resize(static_cast<uint32_t>(points.size())));
    ASSERT_TRUE(a.Append(points.data(), static_cast<uint32_t>(points.size())));
}

// Catches message boxes and log lines while it lives.
class MessageCatcher : public Notifier {
public:
    MessageCatcher()
    {
        SetNotifier(this);
        SetPlatformLogSink([this](const std::string& line) { log.push_back(line); });
    }
    ~MessageCatcher() override
    {
        SetNotifier(nullptr);
        SetPlatformLogSink(nullptr);
    }
    void ShowMessage(const std::string& text, const std::string&) override { boxes.push_back(text); }
    bool LogHas(const std::string& part) const
    {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> boxes;
    std::vector<std::string> log;
};

inline std::vector<std::string> ChildNames(const e57::StructureNode& s)
{
    std::vector<std::string> names;
    for (int64_t i = 0; i < s.childCount(); ++i)
        names.push_back(s.get(i).elementName());
    return names;
}

inline double Float(const e57::StructureNode& s, const std::string& path)
{
    return e57::FloatNode(s.get(path)).value();
}

inline int64_t Int(const e57::StructureNode& s, const std::string& path)
{
    return e57::IntegerNode(s.get(path)).value();
}

inline std::string Str(const e57::StructureNode& s, const std::string& path)
{
    return e57::StringNode(s.get(path)).value();
}

// Every record of one double field of a compressed vector.
inline std::vector<double> Column(e57::ImageFile& f, const std::string& cvPath, const std::string& field)
{
    e57::CompressedVectorNode cv(f.root().get(cvPath));
    std::vector<double> out(static_cast<size_t>(cv.childCount()));
    if (out.empty())
        return out;
    std::vector<e57::SourceDestBuffer> bufs{e57::SourceDestBuffer(f, field, out.data(), out.size(), true, false)};
    e57::CompressedVectorReader r = cv.reader(bufs);
    r.read();
    r.close();
    return out;
}

} // namespace e57export
