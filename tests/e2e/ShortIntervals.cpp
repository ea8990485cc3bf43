// Every driver and link station an end-to-end test starts takes its inputs
// once they have held still for 100 ms (not 2 s), a puppet looks at its
// folders again every 200 ms (not 5 s) and the link's status tick comes every
// 500 ms (not 5 s): the tests wait for what the programs do, not out their
// intervals. The inputs of a run are written before it starts, so no run
// takes a file still being written; a test of the wait itself puts the
// program's own interval back (ScopedEnvironment::Unset).

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ShortStationIntervals : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("BRINEMAP_SETTLE_MS", "100", 1);
        ::setenv("BRINEMAP_RESCAN_MS", "200", 1);
        ::setenv("BRINEMAP_LINK_TICK_MS", "500", 1);
    }
};

[[maybe_unused]] const ::testing::Environment* const kShortStationIntervals =
    ::testing::AddGlobalTestEnvironment(new ShortStationIntervals);

} // namespace
