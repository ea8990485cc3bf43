/*
 * Drives PasswordDlg with a fake factory-mode target, and with an access code read from a settings
 * file in a temporary directory. The fake records every mode it is asked for. Tests type into the
 * code edit, then call CheckCode or click OK or Cancel. They check whether the target entered
 * factory mode and which calls reached it.
 */
#include "app/FactoryAccessCode.h"
#include "app/PasswordDlg.h"
#include "app/UiDispatcher.h"
#include "FakeDesktopServices.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fake enters factory mode only for mode 5. It records each request in order, so tests can
// prove nothing was asked twice.
class FakeFactoryTarget : public FactoryModeTarget {
public:
    bool IsFactoryMode() const override { return factory; }
    void SetFactoryMode(int mode) override
    {
        calls.push_back(mode);
        factory = mode == 5;
    }
    bool factory = false;
    std::vector<int> calls;
};

class PasswordDlgTest : public testing::Test {
protected:
    // The members initialize in declaration order. This means the directory exists before the code
    // is built from its settings file, and the dialog is built last from the others.
    PasswordDlgTest() : code(dir.File("settings.ini")), dialog(services, dispatcher, target, code) {}

    QLineEdit* Edit() { return dialog.ControlAs<QLineEdit>(PasswordDlg::kCodeEdit); }
    // The edit is cleared first, so no earlier text is left behind.
    void Type(const std::string& text)
    {
        Edit()->clear();
        Edit()->setText(QString::fromStdString(text));
    }
    // The value is written to the same file the code object uses. It is synced so a following
    // CheckCode reads it, and the test below shows the file is read again at check time.
    void SetCode(const QString& value)
    {
        QSettings settings(QString::fromStdString(dir.File("settings.ini")), QSettings::IniFormat);
        settings.setValue(FactoryAccessCode::kKey, value);
        settings.sync();
    }

    testsupport::TempDir dir;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    FakeFactoryTarget target;
    FactoryAccessCode code;
    PasswordDlg dialog;
};

TEST_F(PasswordDlgTest, OnlyTheExactCodeEntersFactoryMode)
{
    struct Case {
        std::string text;
        bool factory;
    } const cases[] = {{"z9", true}, {"Z9", false}, {" z9", false}, {"z9 ", false}, {"", false}, {"z", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        target.factory = false;
        Type(c.text);
        dialog.CheckCode();
        EXPECT_EQ(target.factory, c.factory);
    }
}

TEST_F(PasswordDlgTest, OkWithTheRightCodeEntersOnceAndHides)
{
    dialog.show();
    Type("z9");
    QTest::mouseClick(dialog.Control(IDOK), Qt::LeftButton);
    EXPECT_TRUE(target.factory);
    EXPECT_EQ(target.calls, std::vector<int>{5});
    EXPECT_FALSE(dialog.isVisible());
    // The next showing starts empty; the same code again changes nothing.
    dialog.show();
    EXPECT_TRUE(Edit()->text().isEmpty());
    Type("z9");
    QTest::mouseClick(dialog.Control(IDOK), Qt::LeftButton);
    EXPECT_EQ(target.calls, std::vector<int>{5}); // already in factory mode
}

TEST_F(PasswordDlgTest, EveryShowingStartsWithAnEmptyEdit)
{
    dialog.show();
    Type("z9");
    QTest::mouseClick(dialog.Control(IDOK), Qt::LeftButton);
    ASSERT_TRUE(target.factory);
    // Leaving factory mode goes through the fake, so the 0 is recorded too.
    target.SetFactoryMode(0); // the operator leaves factory mode
    dialog.show();
    EXPECT_TRUE(Edit()->text().isEmpty());
    QTest::mouseClick(dialog.Control(IDOK), Qt::LeftButton);
    EXPECT_FALSE(target.factory); // OK alone does not enter again
    EXPECT_EQ(target.calls, (std::vector<int>{5, 0}));
}

TEST_F(PasswordDlgTest, CancelWithTheRightCodeStillEntersFactoryMode)
{
    dialog.show();
    Type("z9");
    QTest::mouseClick(dialog.Control(IDCANCEL), Qt::LeftButton);
    EXPECT_TRUE(target.factory);
    EXPECT_FALSE(dialog.isVisible());
}

// The text comes from real key clicks, and only the focus move to OK triggers the check.
// processEvents lets the focus changes arrive before typing and before the check.
TEST_F(PasswordDlgTest, WrongCodeLeavesFactoryModeWhenTheFocusMoves)
{
    target.factory = true;
    dialog.show();
    dialog.activateWindow();
    Edit()->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(Edit(), "x1");
    dialog.Control(IDOK)->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(target.factory);
    EXPECT_EQ(target.calls, std::vector<int>{0});
}

TEST_F(PasswordDlgTest, ChangedSettingMakesTheOldCodeFail)
{
    SetCode("k7");
    Type("z9");
    dialog.CheckCode();
    EXPECT_FALSE(target.factory);
    Type("k7");
    dialog.CheckCode();
    EXPECT_TRUE(target.factory);
}

TEST_F(PasswordDlgTest, EmptySettingMatchesNothing)
{
    // An empty stored code matches nothing, not even an empty text, and asks the target for no
    // mode at all.
    SetCode("");
    Type("");
    dialog.CheckCode();
    EXPECT_FALSE(target.factory);
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(PasswordDlgTest, EditShowsAStarForEveryCharacter)
{
    dialog.show();
    Type("z9x");
    EXPECT_EQ(Edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit()->displayText(), QString("***"));
}

} // namespace
