// Texts that XML 1.0 cannot carry: replaced by xmlCarriableText, refused by
// StringNode, so a file's XML section always reads back.

#include "E57TestFiles.h"

using namespace e57;

TEST(XmlTextTest, ReplacesWhatXmlCannotCarry)
{
    // Each byte that cannot be carried becomes one '_': the cut three-byte sequence gives two, the
    // surrogate and the non-character give three each, and valid two- and four-byte sequences pass
    // unchanged.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "scan u_01 & <b>", "scan u_01 & <b>"},
        {"tab and line feed", "a\tb\nc", "a\tb\nc"},
        {"control characters",
         std::string("a\x01"
                     "b\x1F"
                     "c\x7F",
                     6),
         "a_b_c_"},
        {"carriage return", "a\rb", "a_b"},
        {"NUL", std::string("a\0b", 3), "a_b"},
        {"two-byte UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"Latin-1 byte",
         "Gr\xFC"
         "ne",
         "Gr_ne"},
        {"cut sequence", "ab\xE2\x82", "ab__"},
        {"overlong slash", "\xC0\xAF", "__"},
        {"surrogate", "\xED\xA0\x80", "___"},
        {"non-character FFFE", "\xEF\xBF\xBE", "___"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xmlCarriableText(c.in), c.out);
    }
}

TEST(XmlTextTest, StringNodeRefusesTextXmlCannotCarryAndFileStaysReadable)
{
    testsupport::TempDir dir;
    std::string path = dir.File("text.e57");
    {
        ImageFile f(path, "w");
        StructureNode root = f.root();
        // The StringNode constructor raises ErrorBadAPIArgument for a control character instead of
        // replacing it.
        try {
            StringNode bad(f, "name\x01");
            ADD_FAILURE() << "a control character was accepted";
        } catch (const E57Exception& e) {
            EXPECT_EQ(e.errorCode(), ErrorBadAPIArgument);
        }
        // The control byte and the invalid byte each become one '_', so the text read back is
        // "name__".
        root.set("name", StringNode(f, xmlCarriableText("name\x01"
                                                        "\xFF")));
        f.close();
    }
    ImageFile r(path, "r");
    EXPECT_EQ(StringNode(r.root().get("name")).value(), "name__");
}
