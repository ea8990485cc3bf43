// E57Interface set-up and file creation: the root's children and their
// order, defaults, GUIDs, an empty scan, the 100-scan limit, texts XML
// cannot carry, and header sections given twice.

#include "E57TestSupport.h"
#include "export/E57Interface.h"
#include "foundation/Version.h"

#include <cstdio>

using namespace e57;
using namespace e57export;

namespace {

// Builds a new-file description with fixed names and GUIDs. Only when extension is true does it
// fill the extension values and a creation time of 1234.5, so the plain variant keeps the default
// creation time, which reads back as 0.0. The fifteen extension values follow the root's prefixed
// children in order: -1.5 is scanAzMin, 4.5 scanElMax, 12 snr, 3 peaks, 0.75 rotateZ and 30
// transZ.
E57NewFile NewFile(const std::string& path, bool extension)
{
    E57NewFile f;
    f.fileName = path;
    f.scanName = "u_scan";
    f.fileGuid = "{FILE}";
    f.scanGuid = "{SCAN}";
    if (extension) {
        f.extension = E57Extension{-1.5f, 2.5f, -3.5f, 4.5f, 1, 30, 0, 12, 3, 0.25f, 0.5f, 0.75f, 10, 20, 30};
        f.creationTime = 1234.5;
    }
    return f;
}

// Formats the three version numbers as major.minor.revision in a 32-byte buffer; snprintf cuts a
// longer text short instead of writing past the buffer.
std::string VersionText()
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionRevision);
    return text;
}

} // namespace

TEST(E57InterfaceTest, RootChildrenInOrderWithTheExtension)
{
    testsupport::TempDir dir;
    std::string path = dir.File("root.e57");
    E57Interface e(VersionText());
    E57NewFile f = NewFile(path, true);
    f.versionText = "7.1.2";
    // CreateNewFile already appends the first scan: after only a create and a close, data3D holds
    // one child and images2D none.
    ASSERT_TRUE(e.CreateNewFile(f));
    ASSERT_TRUE(e.CloseFile());

    ImageFile r(path, "r");
    ASSERT_EQ(r.extensionsCount(), 1u);
    EXPECT_EQ(r.extensionsPrefix(0), "kwerks");
    EXPECT_EQ(r.extensionsUri(0), "unique fields for Kelpwerks implementation");
    StructureNode root = r.root();
    // The prefixed values sit between versionMinor and e57LibraryVersion, in the order of the
    // E57Extension initialiser. ChildNames keeps the stored order, so any reordering fails here.
    std::vector<std::string> expected = {"formatName",        "guid",
                                         "versionMajor",      "versionMinor",
                                         "kwerks:scanAzMin",  "kwerks:scanAzMax",
                                         "kwerks:scanElMin",  "kwerks:scanElMax",
                                         "kwerks:rangeStart", "kwerks:rangeEnd",
                                         "kwerks:clutter",    "kwerks:snr",
                                         "kwerks:peaks",      "kwerks:rotateX",
                                         "kwerks:rotateY",    "kwerks:rotateZ",
                                         "kwerks:transX",     "kwerks:transY",
                                         "kwerks:transZ",     "kwerks:version",
                                         "e57LibraryVersion", "coordinateMetadata",
                                         "creationDateTime",  "data3D",
                                         "images2D"};
    EXPECT_EQ(ChildNames(root), expected);
    EXPECT_EQ(Str(root, "formatName"), "ASTM E57 3D Imaging Data File");
    EXPECT_EQ(Str(root, "guid"), "{FILE}");
    EXPECT_EQ(Int(root, "versionMajor"), 1);
    EXPECT_EQ(Int(root, "versionMinor"), 0);
    EXPECT_EQ(Float(root, "kwerks:scanAzMin"), -1.5);
    EXPECT_EQ(Float(root, "kwerks:scanElMax"), 4.5);
    EXPECT_EQ(Float(root, "kwerks:snr"), 12.0);
    EXPECT_EQ(Int(root, "kwerks:peaks"), 3);
    EXPECT_EQ(Float(root, "kwerks:rotateZ"), 0.75);
    EXPECT_EQ(Float(root, "kwerks:transZ"), 30.0);
    EXPECT_EQ(Str(root, "kwerks:version"), "7.1.2");
    // The dateTimeValue carries the new file's creationTime, and the atomic-clock flag is written
    // as 0.
    EXPECT_EQ(Float(root, "creationDateTime/dateTimeValue"), 1234.5);
    EXPECT_EQ(Int(root, "creationDateTime/isAtomicClockReferenced"), 0);
    EXPECT_EQ(VectorNode(root.get("data3D")).childCount(), 1);
    EXPECT_EQ(VectorNode(root.get("images2D")).childCount(), 0);
    EXPECT_TRUE(VectorNode(root.get("data3D")).allowHeteroChildren());
    // Root extension floats are double precision, while the scan's own kwerks child is single
    // precision, as the empty-scan test checks.
    EXPECT_EQ(FloatNode(root.get("kwerks:clutter")).precision(), PrecisionDouble);
}

TEST(E57InterfaceTest, WithoutExtensionNoPrefixedChildAndDefaults)
{
    testsupport::TempDir dir;
    std::string path = dir.File("plain.e57");
    E57Interface e("7.1.2");
    E57NewFile f = NewFile(path, false);
    f.versionText = "7.1.2"; // needs the extension to be written
    ASSERT_TRUE(e.CreateNewFile(f));
    ASSERT_TRUE(e.CloseFile());

    ImageFile r(path, "r");
    // With no extension values no prefix is registered, so the version text set above is not
    // written and no prefixed child appears.
    EXPECT_EQ(r.extensionsCount(), 0u);
    StructureNode root = r.root();
    std::vector<std::string> expected = {
        "formatName",       "guid",   "versionMajor", "versionMinor", "e57LibraryVersion", "coordinateMetadata",
        "creationDateTime", "data3D", "images2D"};
    EXPECT_EQ(ChildNames(root), expected);
    EXPECT_EQ(Float(root, "creationDateTime/dateTimeValue"), 0.0);
    EXPECT_EQ(Int(root, "creationDateTime/isAtomicClockReferenced"), 0);
    // The library version child is present but empty, although the interface was built with
    // "7.1.2".
    EXPECT_EQ(Str(root, "e57LibraryVersion"), "");
}

TEST(E57InterfaceTest, FileWithoutPointsHasAnEmptyPointsVectorAndNoGroups)
{
    testsupport::TempDir dir;
    std::string path = dir.File("empty.e57");
    E57Interface e("7.1.2");
    ASSERT_TRUE(e.CreateNewFile(NewFile(path, true)));
    // Writes a header for a scan that gets no points. Its second and fourth arguments come back as
    // the prototype's rowIndex and columnIndex maxima, 4 and 2.
    ASSERT_TRUE(e.WriteDefaultScanHeader(0, 4, 0, 2, 0, 1, 0, 1, 0, 1));
    ASSERT_TRUE(e.CloseFile());

    ImageFile r(path, "r");
    StructureNode scan(r.root().get("/data3D/0"));
    EXPECT_EQ(ChildNames(scan), kScanChildren);
    EXPECT_EQ(FloatNode(scan.get("kwerks")).precision(), PrecisionSingle);
    // With no records written, both the points vector and the line groups hold zero children, yet
    // the scan keeps every child of kScanChildren.
    EXPECT_EQ(CompressedVectorNode(scan.get("points")).childCount(), 0);
    EXPECT_EQ(CompressedVectorNode(scan.get("pointGroupingSchemes/groupingByLine/groups")).childCount(), 0);
    // The stand-in prototype keeps its values within their bounds.
    StructureNode proto(CompressedVectorNode(scan.get("points")).prototype());
    EXPECT_EQ(IntegerNode(proto.get("columnIndex")).maximum(), 2);
    EXPECT_EQ(IntegerNode(proto.get("rowIndex")).maximum(), 4);
}

TEST(E57InterfaceTest, GuidsAreDistinctRegistryTexts)
{
    std::string a = E57Interface::NewGuidText();
    std::string b = E57Interface::NewGuidText();
    // 38 characters is the braced GUID form: 32 hex digits, four hyphens and two braces. The two
    // calls must differ, so the text is not fixed.
    EXPECT_EQ(a.size(), 38u);
    EXPECT_EQ(b.size(), 38u);
    EXPECT_NE(a, b);
}

TEST(E57InterfaceTest, HundredAndFirstScanIsRefused)
{
    testsupport::TempDir dir;
    std::string path = dir.File("many.e57");
    MessageCatcher catcher;
    E57Interface e("7.1.2");
    ASSERT_TRUE(e.CreateNewFile(NewFile(path, true)));
    // CreateNewFile made scan 0, so indices 1 to 99 bring the file to 100 scans. The call for a
    // 101st returns false and leaves the last index at 99.
    for (int i = 1; i < 100; ++i)
        ASSERT_TRUE(e.AddScan("s" + std::to_string(i), "g")) << i;
    EXPECT_FALSE(e.AddScan("s100", "g"));
    EXPECT_EQ(e.ScanIndex(), 99);
    EXPECT_TRUE(catcher.LogHas("more than 100 scans"));
    ASSERT_TRUE(e.CloseFile());
    ImageFile r(path, "r");
    // The refused scan leaves no trace, and the closed file holds exactly 100 scans.
    EXPECT_EQ(VectorNode(r.root().get("data3D")).childCount(), 100);
}

TEST(E57InterfaceTest, TextsXmlCannotCarryAreReplaced)
{
    testsupport::TempDir dir;
    std::string path = dir.File("names.e57");
    E57Interface e("7.1.2");
    E57NewFile f = NewFile(path, true);
    // The 12 bytes include a control byte 0x01 and a lone 0xFF, and each becomes an underscore,
    // while <, &, > and ]]> survive as text. The literal is split after \x01 so that the hex
    // escape does not take in the following b.
    f.scanName = std::string("u_a\x01"
                             "b<&>]]>\xFF",
                             12);
    ASSERT_TRUE(e.CreateNewFile(f));
    ASSERT_TRUE(e.CloseFile());
    ImageFile r(path, "r");
    EXPECT_EQ(Str(r.root(), "/data3D/0/name"), "u_a_b<&>]]>_");
}

TEST(E57InterfaceTest, SectionGivenTwiceIsWrittenOnceWithTheFirstValues)
{
    testsupport::TempDir dir;
    std::string path = dir.File("twice.e57");
    E57Interface e("7.1.2");
    ASSERT_TRUE(e.CreateNewFile(NewFile(path, true)));
    E57LimitsCarrier first, second;
    // The fifth and sixth values come back below as azimuthStart and azimuthEnd, 5 and 6.
    first.spherical = std::make_shared<E57SphericalBounds>(E57SphericalBounds{1, 2, 3, 4, 5, 6});
    second.spherical = std::make_shared<E57SphericalBounds>(E57SphericalBounds{9, 9, 9, 9, 9, 9});
    E57ScanInfoCarrier info;
    info.environment = std::make_shared<E57Environment>(E57Environment{4.5f, 80, 1013});
    ASSERT_TRUE(e.WriteScanHeader(&first, &info));
    // The second header call still succeeds, but the first bounds stay: no 9 is read back, and
    // sphericalBounds appears only once.
    ASSERT_TRUE(e.WriteScanHeader(&second, &info));
    ASSERT_TRUE(e.CloseFile());
    ImageFile r(path, "r");
    StructureNode scan(r.root().get("/data3D/0"));
    EXPECT_EQ(Float(scan, "sphericalBounds/azimuthStart"), 5.0);
    EXPECT_EQ(Float(scan, "sphericalBounds/azimuthEnd"), 6.0);
    EXPECT_EQ(Float(scan, "temperature"), 4.5);
    int spherical = 0;
    for (const auto& n : ChildNames(scan))
        spherical += n == "sphericalBounds";
    EXPECT_EQ(spherical, 1);
}

TEST(E57InterfaceTest, UncreatableFileReportsAndLeavesNothingOpen)
{
    testsupport::TempDir dir;
    MessageCatcher catcher;
    E57Interface e("7.1.2");
    // The folder does not exist, so creation fails. Afterwards no file is held, exactly one
    // message box carries the fixed error text, and the log has at least one line.
    EXPECT_FALSE(e.CreateNewFile(NewFile(dir.File("no/such/folder/x.e57"), true)));
    EXPECT_FALSE(e.HasFile());
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0], "***** ERROR - unable to create file in Target folder! *****");
    EXPECT_FALSE(catcher.log.empty());
}
