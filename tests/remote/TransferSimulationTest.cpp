// Whole transfers between a puppet and a master over a simulated link with
// loss, duplicates, reordering and damage: the master's copy must end byte
// for byte equal to the puppet's file.

#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using linksim::Faults;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;

struct LinkCase {
    const char* name;
    uint32_t seed;
    Faults faults;
};

class TransferSimulation : public ::testing::TestWithParam<LinkCase> {};

TEST_P(TransferSimulation, ReceivedFileIsByteIdentical)
{
    const LinkCase& c = GetParam();
    Simulation sim(c.seed, c.faults, 512);
    // 80 full packets and 100 leading bytes in the header.
    const auto bytes = linksim::Pattern(80 * 512 + 100, c.seed);
    CreateDirectoryTree(sim.PuppetRoot() + "/sub");
    WriteAll(sim.PuppetFile("sub/a.sriat"), bytes);
    sim.puppet->QueueFile(sim.PuppetFile("sub/a.sriat"));

    const int turns = sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("sub/a.sriat")); }, 40000);
    ASSERT_GT(turns, 0) << c.name << ": not delivered";
    EXPECT_EQ(ReadAll(sim.MasterFile("sub/a.sriat")), bytes) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Links, TransferSimulation,
                         ::testing::Values(LinkCase{"clean", 1, {}}, LinkCase{"loss10", 2, {0.10, 0, 0, 0}},
                                           LinkCase{"loss30", 3, {0.30, 0, 0, 0}},
                                           LinkCase{"duplicates", 4, {0, 0.2, 0, 0}},
                                           LinkCase{"reordered", 5, {0, 0, 0.3, 0}},
                                           LinkCase{"damaged", 6, {0, 0, 0, 0.1}},
                                           LinkCase{"everything", 7, {0.1, 0.1, 0.1, 0.05}},
                                           LinkCase{"everything30", 8, {0.3, 0.1, 0.2, 0.1}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
