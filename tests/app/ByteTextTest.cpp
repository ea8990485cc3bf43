// Byte texts through a widget: valid UTF-8 shows as its characters, other
// bytes come back unchanged.

#include "app/ByteText.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

TEST(ByteText, EveryByteTextSurvivesAWidget)
{
    const std::string cases[] = {
        "/survey/source",
        "/survey/Donn\xE9""es",             // Latin-1 e acute: not UTF-8
        "/survey/Donn\xC3\xA9""es",         // the same name in UTF-8
        "/a/\xF0\x9F\x8C\x8A/b",            // a character beyond the first plane
        "/a/\xC0\xAF/b",                    // an overlong '/'
        "/a/\xED\xA0\x80/b",                // an encoded surrogate
        "/a/\xE2\x82",                      // a sequence cut short at the end
        "/a/\x80\xBF\xFE\xFF",              // stray bytes
        "/a/\xEF\xBF\xBD/b",                // a real U+FFFD
        std::string("/a/\xE9\xC3\xA9\xE9", 7),
    };
    QLineEdit edit;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        edit.setText(ByteText::ToQString(bytes));
        EXPECT_EQ(ByteText::FromQString(edit.text()), bytes);
    }
    // Valid UTF-8 shows as what it encodes.
    EXPECT_EQ(ByteText::ToQString("/survey/Donn\xC3\xA9""es"), QString::fromUtf8("/survey/Donn\xC3\xA9""es"));
    EXPECT_EQ(ByteText::ToQString("/a/\xF0\x9F\x8C\x8A").size(), 5);
    // A lone surrogate that no byte text gives is stored as U+FFFD.
    EXPECT_EQ(ByteText::FromQString(QString(QChar(0xD800))), "\xEF\xBF\xBD");
}
