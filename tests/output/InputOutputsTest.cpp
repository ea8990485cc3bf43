#include "output/InputOutputs.h"
#include "output/FolderOutputs.h"
#include "output/SourceInputs.h"

#include "platform/FileMark.h"
#include "platform/Folder.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

void SetFolder(char (&field)[512], const char* text)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

ConfigRecord InAndOut()
{
    ConfigRecord c;
    SetFolder(c.SOURCE, "D:\\in");
    SetFolder(c.TARGET, "E:\\out");
    return c;
}

// The names below E:\out of an input "s", as endings after "s" (a name in
// a folder of its own keeps it).
std::vector<std::vector<std::string>> Endings(const RequiredForms& forms)
{
    std::vector<std::vector<std::string>> endings;
    for (const auto& form : forms) {
        endings.emplace_back();
        for (const std::string& name : form) {
            std::string rest = name.substr(std::strlen("E:\\out\\"));
            endings.back().push_back(rest.starts_with("s") ? rest.substr(1) : rest);
        }
    }
    return endings;
}

TEST(InputOutputs, RequiredOutputsBySwitchAndDataType)
{
    using Required = std::vector<std::vector<std::vector<std::string>>>;
    struct Case {
        const char* what;
        void (*edit)(ConfigRecord&);
        Required expected;
    };
    const Case cases[] = {
        {"LAS 0", [](ConfigRecord& c) { c.ENABLE_LAS = 1, c.DATA_TYPE = 0; }, {{{".las"}}}},
        {"LAS 1", [](ConfigRecord& c) { c.ENABLE_LAS = 1, c.DATA_TYPE = 1; }, {{{"_s.las"}}, {{"_u.las"}}}},
        {"LAS 2", [](ConfigRecord& c) { c.ENABLE_LAS = 1, c.DATA_TYPE = 2; }, {{{"_u.las"}}}},
        {"LAS 3", [](ConfigRecord& c) { c.ENABLE_LAS = 1, c.DATA_TYPE = 3; }, {{{"_s.las"}}, {{"_u.las"}}}},
        {"LAS 7", [](ConfigRecord& c) { c.ENABLE_LAS = 1, c.DATA_TYPE = 7; }, {{{"_u.las"}}}},
        // The filtered cloud stays beside the merged one.
        {"E57 0", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 0; }, {{{".e57"}}, {{"_f.e57"}}}},
        {"E57 1",
         [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 1; },
         {{{"_u.e57"}}, {{"_f.e57"}}, {{"_s.e57"}}}},
        {"E57 2", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 2; }, {{{"_u.e57"}}}},
        {"E57 3", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 3; }, {{{".e57"}}, {{"_f.e57"}}}},
        // The pack is an output of its own.
        {"CRIAAT packed",
         [](ConfigRecord& c) { c.ENABLE_CRIAAT = 1, c.ZIP_FILES = 1; },
         {{{".criaat"}}, {{"Zip7\\s.7z"}}}},
        // A split text output counts only by its first two parts together:
        // its first part alone (a write that failed after it) is not the
        // output.
        {"text and compact",
         [](ConfigRecord& c) {
             c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ENABLE_BRM = 1;
         },
         {{{".criaat"}},
          {{".sriat"}},
          {},
          {{".csv"}, {"a.csv", "b.csv"}},
          {{"_NaviEdit.csv"}, {"a_NaviEdit.csv", "b_NaviEdit.csv"}},
          {{".PCP"}, {"a.PCP", "b.PCP"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRecord config = InAndOut();
        c.edit(config);
        const std::optional<InputOutputs> outputs = InputOutputs::Of(config, 1, "D:\\in\\s.riaat", "");
        ASSERT_TRUE(outputs.has_value());
        Required got;
        for (const RequiredForms& forms : outputs->Required())
            got.push_back(Endings(forms));
        EXPECT_EQ(got, c.expected);
    }
}

// Which names an input writes whatever its scan holds, which only in some
// cases, and which never: the clash test compares only the first kind.
TEST(InputOutputs, UseOfANameBySettings)
{
    struct Case {
        const char* what;
        void (*edit)(ConfigRecord&);
        const char* name; // below E:\out
        NameUse use;
    };
    const Case cases[] = {
        {"merged E57", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 3; }, "s.e57", NameUse::Always},
        // Written under a temporary name of its own, merged and removed.
        {"part of the merge", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 0; }, "s_u.e57", NameUse::None},
        {"placeholder of an empty scan", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 1; }, "s.e57",
         NameUse::Sometimes},
        {"no filtered cloud with DATA_TYPE 2", [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 2; }, "s_f.e57",
         NameUse::None},
        {"whole CSV", [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, "s.csv", NameUse::Always},
        {"lettered part", [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, "sa.csv", NameUse::Sometimes},
        {"later lettered part", [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, "szzc.csv", NameUse::Sometimes},
        {"no lettered part", [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, "sza.PCP", NameUse::None},
        {"not letters", [](ConfigRecord& c) { c.ENABLE_CSV = 1; }, "s1.csv", NameUse::None},
        {"with a suffix", [](ConfigRecord& c) { c.ENABLE_LAS = 1, std::strcpy(c.SUFFIX, "f"); }, "s_f.las",
         NameUse::Always},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRecord config = InAndOut();
        c.edit(config);
        const std::optional<InputOutputs> outputs = InputOutputs::Of(config, 1, "D:\\in\\s.riaat", "");
        ASSERT_TRUE(outputs.has_value());
        EXPECT_EQ(outputs->Use(std::string("E:\\out\\") + c.name), c.use);
    }
}

// Which other input of the folder keeps a name: a name written whatever
// the scan holds before one written only in some cases, else the longer
// input name; an input that gives way keeps nothing.
TEST(InputOutputs, KeeperOfANameTwoInputsWouldWrite)
{
    struct Case {
        const char* what;
        std::vector<const char*> others; // the folder's other inputs
        const char* input;
        NameUse use;
        const char* name;
        const char* keeper; // nothing: the input may write it
        void (*edit)(ConfigRecord&);
    };
    auto text = [](ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = 1; };
    auto filtered = [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 3; };
    auto variants = [](ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 1; };
    const Case cases[] = {
        {"whole CSV of the other", {"biga"}, "big", NameUse::Sometimes, "biga.csv", "biga", text},
        {"part not named by the other", {"biga"}, "big", NameUse::Sometimes, "bigb.csv", nullptr, text},
        {"longer name's own part", {"bigz"}, "big", NameUse::Sometimes, "bigza.csv", "bigz", text},
        {"shorter name's part gives way", {"big"}, "bigz", NameUse::Sometimes, "bigza.csv", nullptr, text},
        {"NaviEdit output of a shorter name", {"s"}, "s_NaviEdi", NameUse::Sometimes, "s_NaviEdit.csv", "s", text},
        {"PCP part against a PCP file", {"sa"}, "s", NameUse::Sometimes, "sa.PCP", "sa", text},
        {"longer name keeps a merged name", {"s_f"}, "s", NameUse::Always, "s_f.e57", "s_f", filtered},
        {"placeholder gives way", {"s"}, "s_f", NameUse::Sometimes, "s_f.e57", "s", variants},
        {"chain: the middle gives way", {"s_f", "s_f_f"}, "s", NameUse::Always, "s_f.e57", nullptr, filtered},
        {"chain: the end keeps", {"s", "s_f_f"}, "s_f", NameUse::Always, "s_f_f.e57", "s_f_f", filtered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedRoot root;
        ConfigRecord config = InAndOut();
        c.edit(config);
        std::filesystem::create_directories(HostPath("D:\\in"));
        const std::string input = std::string("D:\\in\\") + c.input + ".riaat";
        // RIAAT inputs of header version 1.
        testsupport::WriteAll(HostPath(input), {1, 0});
        for (const char* other : c.others)
            testsupport::WriteAll(HostPath(std::string("D:\\in\\") + other + ".riaat"), {1, 0});
        FolderOutputs folder(config, 1, "D:\\in", "");
        const std::optional<std::string> keeper = folder.KeptByAnother(
            KnownInput::Of("D:\\in", input, InputStamp::Of(input)), c.use, std::string("E:\\out\\") + c.name);
        if (c.keeper)
            EXPECT_EQ(keeper.value_or("none"), std::string("D:\\in\\") + c.keeper + ".riaat");
        else
            EXPECT_FALSE(keeper.has_value()) << *keeper;
    }
}

// A file belongs to the input its mark names while that input is there: the
// owner keeps the name whatever the other rules say, and the input that
// owns it may write it again. The mark travels in an extended attribute,
// or, where the file system keeps none, in the record.
TEST(InputOutputs, OwnerKeepsItsFileWhilePresent)
{
    for (const bool attributes : {true, false}) {
        SCOPED_TRACE(attributes ? "extended attribute" : "record");
        SetFileMarkAttributesOff(!attributes);
        testsupport::ScopedRoot root;
        ConfigRecord config = InAndOut();
        config.ENABLE_CSV = 1;
        std::filesystem::create_directories(HostPath("D:\\in"));
        std::filesystem::create_directories(HostPath("E:\\out"));
        std::filesystem::create_directories(HostPath("C:\\KW\\CFG"));
        const std::string big = "D:\\in\\big.riaat", biga = "D:\\in\\biga.riaat";
        testsupport::WriteText(HostPath(big), "big");
        testsupport::WriteText(HostPath(biga), "biga");
        auto known = [](const std::string& input) { return KnownInput::Of("D:\\in", input, InputStamp::Of(input)); };
        const std::string part = "E:\\out\\biga.csv";
        testsupport::WriteText(HostPath(part), "big's first part");
        ASSERT_TRUE(SetFileMark(part, part, OwnerMark::For(known(big), part).Text()));
        const std::optional<OwnerMark> mark = MarkOf(part);
        ASSERT_TRUE(mark.has_value());
        EXPECT_EQ(mark->name, "big.riaat");
        {
            FolderOutputs folder(config, 1, "D:\\in", "");
            // biga's own name, but big's file: biga gives way.
            EXPECT_EQ(folder.KeptByAnother(known(biga), NameUse::Always, part).value_or("none"),
                      ResolvedPath(HostPath("D:\\in")) + "/big.riaat");
            EXPECT_FALSE(folder.KeptByAnother(known(big), NameUse::Sometimes, part).has_value());
            EXPECT_EQ(folder.FirstKeptByAnother(known(biga)).value_or(std::make_pair("", "")).first, part);
        }
        // Once big is gone, its file is nobody's.
        std::filesystem::remove(HostPath(big));
        FolderOutputs folder(config, 1, "D:\\in", "");
        EXPECT_FALSE(folder.KeptByAnother(known(biga), NameUse::Always, part).has_value());
        // A file rewritten since it was marked has no mark in the record.
        if (!attributes) {
            testsupport::WriteText(HostPath(part), "rewritten, longer than before");
            EXPECT_FALSE(MarkOf(part).has_value());
        }
    }
    SetFileMarkAttributesOff(false);
}

// A writer asks which input keeps a name from the inputs the discovery's
// turn found, without listing the folder again: here the turn's inputs are
// the only ones there are (none stands on disk).
TEST(InputOutputs, KeeperFromTheTurnsInputsWithoutListingTheFolder)
{
    testsupport::ScopedRoot root;
    ConfigRecord config = InAndOut();
    config.ENABLE_CSV = 1;
    SourceInputs turn;
    turn.AddFolder("D:\\in", {{"D:\\in\\big.riaat", InputStamp{}, true}, {"D:\\in\\biga.riaat", InputStamp{}, true}});
    const std::shared_ptr<const FolderNames> names = turn.Names(config, 1, "D:\\in", "");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(turn.Names(config, 1, "D:\\in", ""), names); // built once, shared
    EXPECT_EQ(turn.Names(config, 1, "D:\\other", ""), nullptr);
    FolderOutputs folder(config, 1, names);
    const KnownInput big = KnownInput::Of("D:\\in", "D:\\in\\big.riaat", InputStamp{});
    EXPECT_EQ(folder.KeptByAnother(big, NameUse::Sometimes, "E:\\out\\biga.csv").value_or("none"),
              "D:\\in\\biga.riaat");
    EXPECT_FALSE(folder.KeptByAnother(big, NameUse::Sometimes, "E:\\out\\bigb.csv").has_value());
    config.ENABLE_PCP = 1; // other settings, other tables
    EXPECT_NE(turn.Names(config, 1, "D:\\in", ""), names);
}

} // namespace
