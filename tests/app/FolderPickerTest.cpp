// The folder picker as the operator works it: typed paths stay as typed,
// whichever window the desktop counts active; the tree follows them; moves
// in the tree fill the field; OK takes only a folder.

#include "app/FolderPicker.h"
#include "app/MainWindowServices.h"
#include "PumpUntil.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits end as soon as their state holds; the bound only turns a state
// never reached into a failure on a busy machine.
constexpr int kWaitMs = 60000;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

class FolderPickerTest : public testing::Test {
protected:
    FolderPickerTest() : root(QDir::cleanPath(Q(dir.Path())))
    {
        fs::create_directories(dir.Path() + "/picked/deeper");
        fs::create_directories(dir.Path() + "/pick");
        std::ofstream(dir.File("a file.txt")) << "not a folder";
    }

    static std::string CurrentFolder(const FolderPicker& picker)
    {
        const QModelIndex current = picker.Tree()->currentIndex();
        return current.isValid() ? current.data(QFileSystemModel::FilePathRole).toString().toStdString() : "";
    }
    static std::string Field(const FolderPicker& picker) { return picker.Field()->text().toStdString(); }

    testsupport::TempDir dir;
    const QString root;
};

TEST_F(FolderPickerTest, OpensOnTheInitialFolder)
{
    FolderPicker picker(nullptr, "Select Folder for Processing", root + "/picked");
    picker.show();
    EXPECT_EQ(picker.windowTitle(), "Select Folder for Processing");
    EXPECT_EQ(Field(picker), S(root + "/picked"));
    EXPECT_EQ(CurrentFolder(picker), S(root + "/picked"));
    EXPECT_EQ(picker.focusWidget(), picker.Field());

    FolderPicker fresh(nullptr, "Select Folder for Processing", "");
    EXPECT_EQ(Field(fresh), "");
    EXPECT_FALSE(fresh.Tree()->currentIndex().isValid());
}

// Keys reach the field key by key, with the picker the active window and
// with another window counted active (the desktop sees the picker inactive
// for a moment when a completion list comes and goes on a busy machine): the
// field reads exactly what was typed after every key, and the tree follows
// to the folder once the path names one.
TEST_F(FolderPickerTest, TypedPathStaysAsTypedWhicheverWindowIsActive)
{
    for (const bool pickerActive : {true, false}) {
        SCOPED_TRACE(pickerActive ? "picker active" : "another window active");
        FolderPicker picker(nullptr, "Select Folder for Processing", "");
        picker.show();
        QWidget other;
        if (pickerActive) {
            picker.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&picker, kWaitMs));
        } else {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));
            ASSERT_FALSE(picker.Field()->hasFocus());
        }
        // On the way the text names folders in other spellings ("pick",
        // "pick/..", "pick/../"): a field rewritten from the tree would show.
        const QString path = root + "/pick/../picked";
        QString typed;
        for (const QChar c : path) {
            typed += c;
            QTest::keyClick(picker.Field(), c.toLatin1());
            QCoreApplication::processEvents();
            ASSERT_EQ(Field(picker), S(typed));
        }
        EXPECT_TRUE(PumpUntil([&] { return CurrentFolder(picker) == S(root + "/picked"); }, kWaitMs))
            << CurrentFolder(picker);
        EXPECT_EQ(Field(picker), S(path));
        QTest::keyClick(picker.Field(), Qt::Key_Backspace);
        QTest::keyClick(picker.Field(), Qt::Key_Backspace);
        EXPECT_EQ(Field(picker), S(root + "/pick/../pick"));
        EXPECT_EQ(CurrentFolder(picker), S(root + "/pick"));
    }
}

// A click on a folder in the tree writes its path into the field; so does
// moving with the arrow keys there.
TEST_F(FolderPickerTest, TheOperatorsMovesInTheTreeFillTheField)
{
    FolderPicker picker(nullptr, "Select Folder for Processing", root);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, kWaitMs));
    QTreeView& tree = *picker.Tree();
    const auto* model = static_cast<const QFileSystemModel*>(tree.model());
    const QModelIndex pickedIndex = model->index(root + "/picked");
    tree.expand(model->index(root));
    ASSERT_TRUE(PumpUntil([&] {
        tree.scrollTo(pickedIndex);
        return tree.visualRect(pickedIndex).isValid() && tree.viewport()->rect().contains(tree.visualRect(pickedIndex).center());
    }, kWaitMs));

    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(pickedIndex).center());
    EXPECT_EQ(picker.focusWidget(), &tree);
    EXPECT_EQ(Field(picker), S(root + "/picked"));

    QTest::keyClick(&tree, Qt::Key_Up);
    EXPECT_EQ(Field(picker), CurrentFolder(picker));
    EXPECT_NE(Field(picker), S(root + "/picked"));
}

// Keys go to the completion list while it is open, as the desktop routes
// them. Return there takes the typed folder unless the operator has moved
// into the list: then it takes the entry into the field, as a completion does.
TEST_F(FolderPickerTest, ReturnWithTheCompletionListOpen)
{
    for (const bool intoTheList : {false, true}) {
        SCOPED_TRACE(intoTheList ? "an entry of the list chosen" : "nothing chosen in the list");
        FolderPicker picker(nullptr, "Select Folder for Processing", "");
        picker.show();
        picker.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&picker, kWaitMs));
        QAbstractItemView* list = picker.Field()->completer()->popup();
        QTest::keyClicks(picker.Field(), root + "/pic");
        ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, kWaitMs));
        if (intoTheList)
            QTest::keyClick(list, Qt::Key_Down);
        else
            QTest::keyClicks(list, "ked");
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(picker.isVisible(), intoTheList);
        if (intoTheList) {
            EXPECT_NE(Field(picker), S(root + "/pic"));
            EXPECT_EQ(S(picker.Chosen()), "");
        } else {
            EXPECT_EQ(S(picker.Chosen()), S(root + "/picked"));
        }
    }
}

TEST_F(FolderPickerTest, OkTakesOnlyAFolder)
{
    struct Case {
        const char* typed; // "{root}" is the test's folder
        bool accepted;
        const char* chosen;
    } const cases[] = {
        {"{root}/picked", true, "{root}/picked"},
        {"{root}/picked/", true, "{root}/picked"},
        {"{root}/picked/../pick", true, "{root}/pick"},
        {"deeper", true, "{root}/picked/deeper"}, // below the folder it opened on
        {"", false, ""},
        {"{root}/missing", false, ""},
        {"{root}/a file.txt", false, ""},
    };
    const auto withRoot = [&](const char* text) { return Q(text).replace("{root}", root); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FolderPicker picker(nullptr, "Select Folder for Processing", root + "/picked");
        picker.show();
        picker.Field()->setText(withRoot(c.typed));
        QTest::keyClick(picker.Field(), Qt::Key_Return);
        EXPECT_EQ(picker.isVisible(), !c.accepted);
        EXPECT_EQ(picker.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(S(picker.Chosen()), S(withRoot(c.chosen)));
    }
}

// "Make New Folder" (offered only when asked) makes "New Folder" in the
// field's folder, then "New Folder (2)"; the field names the new folder,
// also once the operator has renamed it in the tree.
TEST_F(FolderPickerTest, MakeNewFolderWhereAsked)
{
    const auto makeButton = [](const FolderPicker& picker) {
        for (QPushButton* button : picker.findChildren<QPushButton*>())
            if (button->text() == "Make New Folder")
                return button;
        return static_cast<QPushButton*>(nullptr);
    };
    FolderPicker plain(nullptr, "Select Folder for Processing", root);
    EXPECT_EQ(makeButton(plain), nullptr);

    FolderPicker picker(nullptr, "Select Folder Location to Save Data", root + "/picked", true);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, kWaitMs));
    QPushButton* make = makeButton(picker);
    ASSERT_NE(make, nullptr);
    make->click();
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/picked/New Folder"));
    EXPECT_EQ(Field(picker), S(root + "/picked/New Folder"));
    EXPECT_EQ(CurrentFolder(picker), S(root + "/picked/New Folder"));

    // The name is open for editing: the operator types another and Return.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    ASSERT_NE(editor, picker.Field());
    static_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "survey 7");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(PumpUntil([&] { return fs::is_directory(dir.Path() + "/picked/survey 7"); }, kWaitMs));
    EXPECT_FALSE(fs::exists(dir.Path() + "/picked/New Folder"));
    EXPECT_EQ(Field(picker), S(root + "/picked/survey 7"));
    EXPECT_TRUE(picker.isVisible()); // Return named the folder; it did not answer the picker

    // Each new folder goes into the folder the field names.
    for (const char* made : {"/picked/New Folder", "/picked/New Folder (2)"}) {
        picker.Field()->setText(root + "/picked");
        make->click();
        EXPECT_TRUE(fs::is_directory(dir.Path() + made));
        EXPECT_EQ(Field(picker), S(root + made));
    }
}

// The program's end closes an open picker unanswered: nothing is chosen.
TEST(EndingDesktopServices, EndClosesAnOpenFolderPicker)
{
    EndingDesktopServices services;
    QTimer::singleShot(100, [&] { services.EndWithoutAnswers(); });
    std::string chosen;
    EXPECT_FALSE(services.PickFolder(nullptr, "Select Folder for Processing", QDir::homePath().toStdString(), false, chosen));
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(services.Ending());
}

} // namespace
