// The folder picker as the operator works it: typed paths stay as typed,
// whichever window the desktop counts active; the tree follows them; moves
// in the tree fill the field; OK takes only a folder. And the open-file
// dialog's typed paths, which stay as typed too.

#include "app/FolderPicker.h"
#include "PumpUntil.h"
#include "app/DesktopServices.h"
#include "app/MainWindowServices.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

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
    ASSERT_TRUE(PumpUntil(
        [&] {
            tree.scrollTo(pickedIndex);
            return tree.visualRect(pickedIndex).isValid() &&
                   tree.viewport()->rect().contains(tree.visualRect(pickedIndex).center());
        },
        kWaitMs));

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

// The picker's "Make New Folder" button; null when it offers none.
QPushButton* MakeNewFolderButton(const FolderPicker& picker)
{
    for (QPushButton* button : picker.findChildren<QPushButton*>())
        if (button->text() == "Make New Folder")
            return button;
    return nullptr;
}

// Answers the name dialog that the next "Make New Folder" opens: with the
// name, or cancels it when there is none. Returns what the dialog offered.
std::shared_ptr<QString> AnswerNameDialog(std::optional<QString> name)
{
    auto offered = std::make_shared<QString>();
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, offered, name] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *offered = dialog->textValue();
        if (name) {
            dialog->setTextValue(*name);
            dialog->accept();
        } else {
            dialog->reject();
        }
        poll->deleteLater();
    });
    poll->start(10);
    return offered;
}

// "Make New Folder" (offered only when asked) makes a folder, under the name
// the operator gives, in the folder the field names; the field then names
// the new folder. "New Folder" is offered, then "New Folder (2)"; a name
// that is not one folder's makes nothing; Cancel makes nothing.
TEST_F(FolderPickerTest, MakeNewFolderWhereAsked)
{
    FolderPicker plain(nullptr, "Select Folder for Processing", root);
    EXPECT_EQ(MakeNewFolderButton(plain), nullptr);

    FolderPicker picker(nullptr, "Select Folder Location to Save Data", root + "/picked", true);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, kWaitMs));
    QPushButton* make = MakeNewFolderButton(picker);
    ASSERT_NE(make, nullptr);

    const struct Case {
        std::optional<QString> name; // none: Cancel
        const char* offered;
        const char* field; // what the field names afterwards
    } cases[] = {
        {QString("survey 7"), "New Folder", "/picked/survey 7"},
        {QString("New Folder"), "New Folder", "/picked/New Folder"},
        {QString("next"), "New Folder (2)", "/picked/next"},
        {std::nullopt, "New Folder (2)", "/picked"},
        {QString("../outside"), "New Folder (2)", "/picked"},
        {QString(".."), "New Folder (2)", "/picked"},
        {QString(""), "New Folder (2)", "/picked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? S(*c.name) : "Cancel");
        picker.Field()->setText(root + "/picked");
        const auto offered = AnswerNameDialog(c.name);
        make->click();
        EXPECT_EQ(S(*offered), c.offered);
        EXPECT_EQ(Field(picker), S(root + c.field));
        EXPECT_TRUE(fs::is_directory(Field(picker)));
        EXPECT_TRUE(PumpUntil([&] { return CurrentFolder(picker) == Field(picker); }, kWaitMs))
            << CurrentFolder(picker);
    }
    EXPECT_FALSE(fs::exists(dir.Path() + "/outside"));
    size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path() + "/picked"))
        ++folders;
    EXPECT_EQ(folders, 4u); // deeper, survey 7, New Folder, next
    EXPECT_TRUE(picker.isVisible());
}

// The program's end closes an open picker unanswered: nothing is chosen.
TEST(EndingDesktopServices, EndClosesAnOpenFolderPicker)
{
    EndingDesktopServices services;
    QTimer::singleShot(100, [&] { services.EndWithoutAnswers(); });
    std::string chosen;
    EXPECT_FALSE(
        services.PickFolder(nullptr, "Select Folder for Processing", QDir::homePath().toStdString(), false, chosen));
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(services.Ending());
}

// ... and the name dialog of "Make New Folder" above it.
TEST(EndingDesktopServices, EndClosesTheNewFolderNameAndItsPicker)
{
    testsupport::TempDir dir;
    EndingDesktopServices services;
    bool nameAsked = false;
    QTimer::singleShot(10, [&] {
        auto* picker = qobject_cast<FolderPicker*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        QPushButton* make = MakeNewFolderButton(*picker);
        ASSERT_NE(make, nullptr);
        QTimer::singleShot(10, [&] {
            nameAsked = qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr;
            services.EndWithoutAnswers();
        });
        make->click();
    });
    std::string chosen;
    EXPECT_FALSE(services.PickFolder(nullptr, "Select Folder Location to Save Data", dir.Path(), true, chosen));
    EXPECT_TRUE(nameAsked);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The open-file dialog: a path typed key by key while another window is
// counted active reads as typed after every key, and is what the dialog
// takes. (Qt's own dialog wrote "a.xpf" over it once the path named a file.)
TEST(OpenFileDialog, TypedPathStaysAsTypedWhileAnotherWindowIsActive)
{
    testsupport::TempDir dir;
    std::ofstream(dir.File("a.xpf")) << "nav";
    std::ofstream(dir.File("b.xpf")) << "nav";
    const std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(nullptr, "Parse Nav File", "XPF Files: (*.xpf)");
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    dialog->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));
    ASSERT_FALSE(field->hasFocus());
    const QString path = QDir::cleanPath(Q(dir.File("a.xpf")));
    QString typed;
    for (const QChar c : path) {
        typed += c;
        QTest::keyClick(field, c.toLatin1());
        QCoreApplication::processEvents();
        ASSERT_EQ(S(field->text()), S(typed));
    }
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(S(dialog->selectedFiles().value(0)), S(path));
}

} // namespace
