// The receiver's file of a slot lies in a folder others may write to (the
// master's source folder): it is written at its own name only. A symbolic
// link put in its place between two packets is refused, and the file it
// names is left as it was.

#include "remote/TransferSlot.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(TransferSlotFile, ReceiverFileSwappedForALinkIsNotWrittenThrough)
{
    testsupport::TempDir dir;
    const std::string sent = dir.File("sent.bin");
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    testsupport::WriteAll(sent, bytes);
    TransferSlot sender;
    ASSERT_TRUE(sender.MakeHeaderPacket(1, "sent.bin", sent, 1024, 0));

    const std::string receiving = dir.File("sent.bin.receiving");
    TransferSlot receiver;
    bool newFile = true;
    std::vector<uint16_t> blocks;
    ASSERT_TRUE(receiver.ReceiveHeader(sender.Header(), sender.HeaderLength(), receiving, newFile, blocks, 0))
        << receiver.FileError();
    ASSERT_TRUE(sender.MakePacket(1, 0));
    ASSERT_TRUE(receiver.ReceiveData(sender.Data(), sender.DataLength(), 0)) << receiver.FileError();
    receiver.CloseFile();

    const std::string outside = dir.File("outside.bin");
    const std::vector<uint8_t> kept(3000, 0x5A);
    testsupport::WriteAll(outside, kept);
    std::filesystem::remove(receiving);
    std::filesystem::create_symlink(outside, receiving);
    ASSERT_TRUE(sender.MakePacket(2, 0));
    EXPECT_FALSE(receiver.ReceiveData(sender.Data(), sender.DataLength(), 0));
    EXPECT_EQ(testsupport::ReadAll(outside), kept) << "written through the link";
    EXPECT_TRUE(std::filesystem::is_symlink(receiving));
}

} // namespace
