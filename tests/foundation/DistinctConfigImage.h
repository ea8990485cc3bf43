#pragma once
// The 3430-byte configuration record that tools/make_config_record writes:
// every field its own value, so a field read from the wrong place shows.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> DistinctConfigImage()
{
    testsupport::TempDir dir;
    std::string path = dir.File("distinct.bin");
    EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_config_record"), path}), 0);
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    EXPECT_EQ(bytes.size(), 3430u);
    bytes.resize(3430);
    return bytes;
}
