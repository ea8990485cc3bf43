// Writes E57 files through the export code (E57FileManager) for the
// independent Python checker, with a dump of the values the file must hold
// ("FIELD <cv path> <field> v1 v2 ..."). The expected values are literals
// worked out by hand from the placeholder and merge rules, not read back.
//
//   e57_export_sample placeholder OUT.e57 DUMP   placeholder for no points
//   e57_export_sample merge OUT.e57 DUMP         two split scans merged

#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Writes a placeholder scan for an empty point array and dumps what the checker must find. That is
// two points, each in a line group of its own, starting at 0 and 1.
bool Placeholder(const std::string& out, const std::string& dump)
{
    ConfigRecord config{};
    config.TQ_TYPE = 4; // full scale 1800
    E57FileManager m("7.1.2");
    // The same record is given to the manager and to WritePlaceholderScan.
    m.SetConfiguration(&config);
    PointArray empty;
    if (!m.WritePlaceholderScan(empty, out, "u_placeholder", &config, 12.5))
        return false;
    const std::string p = "/data3D/0/points", g = "/data3D/0/pointGroupingSchemes/groupingByLine/groups";
    std::ofstream d(dump);
    d << "FIELD " << p << " cartesianX 3 4\n"
      << "FIELD " << p << " cartesianY 3 4\n"
      << "FIELD " << p << " cartesianZ 3 4\n"
      << "FIELD " << p << " rowIndex 0 0\n"
      << "FIELD " << p << " columnIndex 2 3\n"
      << "FIELD " << p << " intensity 36 65535\n" // 65535 / 1800 and 1800 x 65535 / 1800
      << "FIELD " << p << " cartesianInvalidState 0 0\n"
      << "FIELD " << p << " kwerks:scanAz 0 0\n"
      << "FIELD " << g << " startPointIndex 0 1\n"
      << "FIELD " << g << " idElementValue 0 1\n"
      << "FIELD " << g << " pointCount 1 1\n";
    // The stream state is returned, so a dump that could not be opened or written makes main exit
    // with 1.
    return static_cast<bool>(d);
}

bool WriteSplit(E57FileManager& m, const std::string& path, const std::string& scan, double base, bool saturated)
{
    PointArray a;
    if (!a.Resize(3))
        return false;
    for (int i = 0; i < 3; ++i) {
        PointRecord p{};
        p.x = base + i;
        p.y = -(base + i);
        p.z = 0.5 * i;
        p.line = static_cast<uint16_t>(i < 2 ? 0 : 1);
        p.valid = 1;
        p.saturated = saturated ? 1 : 0;
        p.intensity = 780;
        a.Append(&p, 1);
    }
    return m.WriteScan(a, scan, path, 1.0, std::make_pair(0.0f, 0.0f), nullptr, saturated ? 0 : 1);
}

// Writes two split files beside OUT with the suffixes _s.e57 and _u.e57 and merges them into OUT.
// The split files are removed only after the merge succeeds; an early return leaves them in place.
bool Merge(const std::string& out, const std::string& dump)
{
    E57FileManager m("7.1.2");
    std::string s = out + "_s.e57", u = out + "_u.e57";
    if (!WriteSplit(m, s, "s_scan", 10, true) || !WriteSplit(m, u, "u_scan", 20, false))
        return false;
    if (!m.BuildAggregatedMultiScanFile({s, u, ""}, out))
        return false;
    std::remove(s.c_str());
    std::remove(u.c_str());
    std::ofstream d(dump);
    // The dump expects scan 0 to be the saturated split (base 10) and scan 1 the other (base 20).
    // In each, columnIndex is the point's line and rowIndex its place within that line, so the
    // groups start at 0 and 2 and hold 2 and 1 points.
    for (int k = 0; k < 2; ++k) {
        const std::string p = "/data3D/" + std::to_string(k) + "/points";
        const std::string g = "/data3D/" + std::to_string(k) + "/pointGroupingSchemes/groupingByLine/groups";
        int b = k == 0 ? 10 : 20;
        d << "FIELD " << p << " cartesianX " << b << ' ' << b + 1 << ' ' << b + 2 << '\n'
          << "FIELD " << p << " cartesianY " << -b << ' ' << -b - 1 << ' ' << -b - 2 << '\n'
          << "FIELD " << p << " cartesianZ 0 0.5 1\n"
          << "FIELD " << p << " rowIndex 0 1 0\n"
          << "FIELD " << p << " columnIndex 0 0 1\n"
          << "FIELD " << p << " intensity 65535 65535 65535\n"
          << "FIELD " << g << " startPointIndex 0 2\n"
          << "FIELD " << g << " pointCount 2 1\n";
    }
    return static_cast<bool>(d);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: e57_export_sample placeholder|merge OUT.e57 DUMP\n");
        return 2;
    }
    std::string what = argv[1];
    // An unknown mode yields false and exits with 1 plus the failure message. Exit code 2 with the
    // usage text is only for a wrong argument count.
    bool ok = what == "placeholder" ? Placeholder(argv[2], argv[3]) : what == "merge" && Merge(argv[2], argv[3]);
    if (!ok)
        std::fprintf(stderr, "e57_export_sample: %s failed\n", argv[1]);
    return ok ? 0 : 1;
}
