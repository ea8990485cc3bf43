/*
 * Writes a small tree through ImageFile, closes it, reopens it and checks each child's order, path
 * name and value, including an extension prefix, numbers at the edges of double and single range,
 * text full of XML markup, and a scaled integer. Other tests check that a float is written with a
 * point and read back under a comma-decimal locale, and that misuse of the tree raises its own
 * error code through ExpectCodes and CodeOf. They also check that a file opened with "r" refuses
 * changes, and that only a writer ended by close leaves a file on disk.
 */
#include "E57TestFiles.h"
#include "platform/BinaryFile.h"

#include <cfloat>
#include <clocale>
#include <cstdint>
#include <functional>

using namespace e57;
using namespace e57test;

namespace {

// The read test compares the URI it looks up against this same text, so the written and expected
// values cannot drift apart.
const char* kUri = "unique fields for Kelpwerks implementation";

// Both the read-back test and the read-only test open the tree built here, and the order of the
// root.set calls is the child order the read test expects.
void WriteTree(const std::string& path)
{
    ImageFile f(path, "w");
    // The prefix is declared before any "kwerks:" name is set; setting a name with an undeclared
    // prefix fails with ErrorBadPathName, as the misuse test shows.
    f.extensionsAdd("kwerks", kUri);
    StructureNode root = f.root();
    root.set("formatName", StringNode(f, "ASTM E57 3D Imaging Data File"));
    root.set("guid", StringNode(f, "{A}"));
    root.set("versionMajor", IntegerNode(f, 1));
    root.set("kwerks:scanAzMin", FloatNode(f, 0.1, PrecisionDouble, -DBL_MAX, DBL_MAX));
    // The full int64 range is used as the bounds, and the read test checks that the minimum and
    // maximum come back unchanged.
    root.set("kwerks:peaks", IntegerNode(f, 5, INT64_MIN, INT64_MAX));
    // -4.9e-324 is the negative subnormal of least magnitude, so its written text must keep every
    // digit that matters for it to read back equal.
    root.set("kwerks:tiny", FloatNode(f, -4.9e-324));
    root.set("kwerks:big", FloatNode(f, DBL_MAX));
    // At single precision the stored value is 0.1f, so the read test compares it with 0.1f widened
    // to double and not with 0.1.
    root.set("kwerks:single", FloatNode(f, 0.1, PrecisionSingle));
    // The text holds "]]>", the markup characters <, & and >, and multi-byte UTF-8, and all of
    // them must come back byte for byte from the XML section.
    root.set("kwerks:text", StringNode(f, "a]]>b <&> \xC3\xA9t\xC3\xA9"));
    // With raw -7, scale 0.25 and offset 10, the scaled value is -7 * 0.25 + 10 = 8.25, which is
    // what the read test expects.
    root.set("kwerks:scaled", ScaledIntegerNode(f, -7, -100, 100, 0.25, 10.0));
    StructureNode created(f);
    // The read test finds both children that are set next, so children added after a structure is
    // attached still reach the file.
    root.set("creationDateTime", created); // attached first, filled after
    created.set("dateTimeValue", FloatNode(f, 0.0));
    created.set("isAtomicClockReferenced", IntegerNode(f, 0));
    root.set("data3D", VectorNode(f, true));
    root.set("images2D", VectorNode(f, true));
    StructureNode scan(f);
    // The new structure is appended through a VectorNode handle made from root.get, and the read
    // test expects its path to be "/data3D/0".
    VectorNode(root.get("data3D")).append(scan);
    // An element name made of the prefix alone, with no colon, is taken as a plain name. Its
    // maximum, FLT_MAX widened to double, is exact and reads back equal.
    scan.set("kwerks", FloatNode(f, 0.0, PrecisionSingle, -FLT_MAX, FLT_MAX));
    // Without close no file appears at this path, as OnlyAClosedFileAppears shows.
    f.close();
}

} // namespace

TEST(ImageFileTest, TreeReadsBackInOrderWithItsValues)
{
    testsupport::TempDir dir;
    std::string path = dir.File("tree.e57");
    WriteTree(path);

    ImageFile f(path, "r");
    ASSERT_EQ(f.extensionsCount(), 1u);
    EXPECT_EQ(f.extensionsPrefix(0), "kwerks");
    std::string uri;
    ASSERT_TRUE(f.extensionsLookupPrefix("kwerks", uri));
    EXPECT_EQ(uri, kUri);

    StructureNode root = f.root();
    const char* names[] = {"formatName",       "guid",       "versionMajor",  "kwerks:scanAzMin", "kwerks:peaks",
                           "kwerks:tiny",      "kwerks:big", "kwerks:single", "kwerks:text",      "kwerks:scaled",
                           "creationDateTime", "data3D",     "images2D"};
    // Thirteen children are counted in the order they were set; the scan under data3D is not a
    // child of root and is not counted.
    ASSERT_EQ(root.childCount(), 13);
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(root.get(i).elementName(), names[i]);
        EXPECT_EQ(root.get(i).pathName(), std::string("/") + names[i]);
    }
    EXPECT_EQ(StringNode(root.get("formatName")).value(), "ASTM E57 3D Imaging Data File");
    EXPECT_EQ(IntegerNode(root.get("versionMajor")).value(), 1);
    EXPECT_EQ(FloatNode(root.get("kwerks:scanAzMin")).value(), 0.1);
    EXPECT_EQ(IntegerNode(root.get("kwerks:peaks")).minimum(), INT64_MIN);
    EXPECT_EQ(IntegerNode(root.get("kwerks:peaks")).maximum(), INT64_MAX);
    EXPECT_EQ(FloatNode(root.get("kwerks:tiny")).value(), -4.9e-324);
    EXPECT_EQ(FloatNode(root.get("kwerks:big")).value(), DBL_MAX);
    EXPECT_EQ(FloatNode(root.get("kwerks:single")).value(), static_cast<double>(0.1f));
    EXPECT_EQ(FloatNode(root.get("kwerks:single")).precision(), PrecisionSingle);
    EXPECT_EQ(StringNode(root.get("kwerks:text")).value(), "a]]>b <&> \xC3\xA9t\xC3\xA9");
    ScaledIntegerNode scaled(root.get("kwerks:scaled"));
    EXPECT_EQ(scaled.rawValue(), -7);
    EXPECT_EQ(scaled.scaledValue(), 8.25);
    EXPECT_EQ(scaled.scale(), 0.25);
    EXPECT_EQ(scaled.offset(), 10.0);
    // isDefined is given a relative path through a child structure, while get below is given the
    // absolute form that starts with "/".
    EXPECT_TRUE(root.isDefined("creationDateTime/isAtomicClockReferenced"));
    EXPECT_EQ(FloatNode(root.get("/creationDateTime/dateTimeValue")).value(), 0.0);
    VectorNode data3D(root.get("data3D"));
    EXPECT_TRUE(data3D.allowHeteroChildren());
    ASSERT_EQ(data3D.childCount(), 1);
    StructureNode scan(data3D.get(0));
    EXPECT_EQ(scan.pathName(), "/data3D/0");
    EXPECT_TRUE(scan.isDefined("kwerks"));
    EXPECT_EQ(FloatNode(scan.get("kwerks")).maximum(), static_cast<double>(FLT_MAX));
    EXPECT_EQ(VectorNode(root.get("images2D")).childCount(), 0);
}

TEST(ImageFileTest, NumbersAreWrittenTheSameUnderACommaLocale)
{
    // A null locale argument only queries the current locale. The name is copied into a string
    // because the pointer setlocale returns may be overwritten by the next call.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    // If neither comma-decimal locale is installed, the locale is left as it was and the test is
    // skipped, since under a point-decimal locale it would prove nothing.
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    testsupport::TempDir dir;
    std::string path = dir.File("locale.e57");
    {
        ImageFile f(path, "w");
        f.root().set("value", FloatNode(f, 1.5));
        f.close();
    }
    std::string xml = XmlOf(ToLogical(testsupport::ReadAll(path)));
    // The read also runs under the comma locale, so the parser must take "1.5e+00" with a point
    // whatever the locale's decimal mark is.
    ImageFile f(path, "r");
    double v = FloatNode(f.root().get("value")).value();
    // The saved locale is restored only after both the write and the read have run under the comma
    // locale, and before the checks.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(xml.find(">1.5e+00<"), std::string::npos) << xml;
    EXPECT_EQ(v, 1.5);
}

TEST(ImageFileTest, TreeMisuseGivesItsErrorCode)
{
    testsupport::TempDir dir;
    ImageFile f(dir.File("misuse.e57"), "w");
    StructureNode root = f.root();
    root.set("a", IntegerNode(f, 1));
    // Passing false makes the vector homogeneous; once an integer has been appended, appending a
    // string must fail.
    VectorNode strict(f, false);
    root.set("strict", strict);
    strict.append(IntegerNode(f, 1));
    // This node is attached to root next, so setting it under loose raises ErrorAlreadyHasParent.
    StringNode attached(f, "x");
    root.set("s", attached);
    StructureNode loose(f);
    // The lambdas capture by reference, so every case shares f and the nodes, and a case sees what
    // earlier cases changed; for example, loose already holds "inner" after the cycle case.
    const CodeCase cases[] = {
        {"set twice", [&] { root.set("a", IntegerNode(f, 2)); }, ErrorSetTwice},
        {"undeclared prefix", [&] { root.set("zz:a", IntegerNode(f, 2)); }, ErrorBadPathName},
        {"bad element name", [&] { root.set("1abc", IntegerNode(f, 2)); }, ErrorBadPathName},
        {"undefined path", [&] { root.get("nothing/here"); }, ErrorPathUndefined},
        {"index past the end", [&] { root.get(int64_t{99}); }, ErrorChildIndexOutOfBounds},
        {"wrong downcast", [&] { FloatNode(root.get("a")); }, ErrorBadNodeDowncast},
        {"integer above maximum", [&] { IntegerNode(f, 11, 0, 10); }, ErrorValueOutOfBounds},
        {"minimum above maximum", [&] { IntegerNode(f, 0, 1, -1); }, ErrorValueOutOfBounds},
        {"float below minimum", [&] { FloatNode(f, -1.0, PrecisionDouble, 0.0, 1.0); }, ErrorValueOutOfBounds},
        {"homogeneous vector", [&] { strict.append(StringNode(f, "x")); }, ErrorHomogeneousViolation},
        {"attached twice", [&] { loose.set("again", attached); }, ErrorAlreadyHasParent},
        {"cycle",
         [&] {
             StructureNode inner(f);
             loose.set("inner", inner);
             inner.set("outer", loose);
         },
         ErrorAlreadyHasParent},
        {"duplicate extension",
         [&] {
             // The first declaration of "p" succeeds; only the second, with the same prefix,
             // raises the error.
             f.extensionsAdd("p", "u1");
             f.extensionsAdd("p", "u2");
         },
         ErrorDuplicateNamespacePrefix},
        {"zero scale", [&] { ScaledIntegerNode(f, 0, 0, 1, 0.0); }, ErrorBadAPIArgument},
        {"bad mode", [&] { ImageFile(dir.File("x.e57"), "a"); }, ErrorBadAPIArgument},
    };
    ExpectCodes(cases);
    // The tree is left as the failed cases made it, so the writer is cancelled rather than closed.
    f.cancel();
}

TEST(ImageFileTest, ReadOnlyFileRefusesChanges)
{
    testsupport::TempDir dir;
    std::string path = dir.File("ro.e57");
    WriteTree(path);
    ImageFile f(path, "r");
    // Once the file is opened with "r", both tree changes and extension declarations are refused.
    EXPECT_EQ(CodeOf([&] { f.root().set("new", IntegerNode(f, 1)); }), ErrorFileReadOnly);
    EXPECT_EQ(CodeOf([&] { f.extensionsAdd("q", "v"); }), ErrorFileReadOnly);
}

TEST(ImageFileTest, OnlyAClosedFileAppears)
{
    testsupport::TempDir dir;
    std::string cancelled = dir.File("cancelled.e57");
    std::string dropped = dir.File("dropped.e57");
    std::string closed = dir.File("closed.e57");
    {
        ImageFile f(cancelled, "w");
        f.root().set("a", IntegerNode(f, 1));
        f.cancel();
        EXPECT_FALSE(f.isOpen());
    }
    {
        // The handle is destroyed without close, and the checks below expect neither this path nor
        // its ".part" name to exist.
        ImageFile f(dropped, "w"); // never closed
        f.root().set("a", IntegerNode(f, 1));
    }
    {
        ImageFile f(closed, "w");
        // While the writer is still open, nothing exists at the final path.
        EXPECT_FALSE(FileExists(closed));
        f.close();
    }
    EXPECT_FALSE(FileExists(cancelled));
    EXPECT_FALSE(FileExists(cancelled + ".part"));
    EXPECT_FALSE(FileExists(dropped));
    EXPECT_FALSE(FileExists(dropped + ".part"));
    // Even a file whose root has no children takes 1024 bytes, and it reads back with a childless
    // root.
    EXPECT_EQ(FileSize(closed), 1024);
    ImageFile back(closed, "r");
    EXPECT_EQ(back.root().childCount(), 0);
}
