/*
 * Drives DialogBase through a small test dialog on the Qt event loop. It covers controls
 * registered by id, exchange of bound members with controls, change, focus and click
 * notifications, key translation, the cancel path, modal runs, timers, auto radios and messages
 * sent or posted across threads. TestDialog overrides the cancel, timer and key hooks so tests can
 * watch or steer them through public fields. The fixture shows the dialog only where real focus or
 * key input is needed. It records notifications as "code:id" strings in the order they arrive.
 */
#include "app/AutoRadioButton.h"
#include "app/CtrlMinMax.h"
#include "app/DialogBase.h"
#include "app/UiDispatcher.h"
#include "FakeDesktopServices.h"
#include "PumpUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace {

// A dialog in the windows' manner: Enter on the button clicks it, Enter
// elsewhere and Escape move on like Tab.
class TestDialog : public DialogBase {
public:
    // Controls are added in layout order, which the key tests rely on when focus moves from 1067
    // to 1124 to 1038.
    TestDialog(DesktopServices& services, UiDispatcher& dispatcher) : DialogBase(services, dispatcher)
    {
        auto* layout = new QVBoxLayout(this);
        auto add = [&](int id, QWidget* widget) {
            layout->addWidget(widget);
            AddControl(id, widget);
        };
        add(1067, new QLineEdit(this));
        minMax = new CtrlMinMax(-90.000000001, 90.000000001, 9, 1124, nullptr, this);
        add(1124, minMax);
        add(1038, new QCheckBox("Enable", this));
        add(1166, new AutoRadioButton("Light", this));
        add(1167, new AutoRadioButton("Medium", this));
        auto* combo = new QComboBox(this);
        combo->addItems({"Cnts", "mVolts", "Cyclone", "CC"});
        add(1222, combo);
        add(1000, new QPushButton("Start Processing", this));
        // The bindings tie the three members to the edit's text, the check state and the combo's
        // index for UpdateData.
        BindText(1067, text);
        BindCheck(1038, check);
        BindComboIndex(1222, units);
    }

    // Set false to let keys pass on untranslated, so Escape reaches OnCancel.
    bool translateKeys = true;
    // When true, OnCancel also runs the base cancel, which closes the dialog.
    bool cancelEnds = false;
    int cancels = 0;
    std::vector<int> timers;
    CtrlMinMax* minMax;
    std::string text;
    int check = 0;
    int units = 0;

protected:
    // Counts every cancel; without cancelEnds the dialog stays open, like a handler that refuses
    // to close.
    void OnCancel() override
    {
        ++cancels;
        if (cancelEnds)
            DialogBase::OnCancel();
    }
    void OnTimer(int id) override { timers.push_back(id); }
    // Returning true consumes the key: Enter on the button clicks it, while Enter elsewhere and
    // Escape move to the next control, so Escape never reaches OnCancel while translation is on.
    bool PreTranslateKey(QKeyEvent& key) override
    {
        if (!translateKeys)
            return false;
        const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
        if (enter && FocusedControlId() == 1000) {
            ControlAs<QPushButton>(1000)->click();
            return true;
        }
        if (enter || key.key() == Qt::Key_Escape) {
            FocusNextControl();
            return true;
        }
        return false;
    }
};

class DialogBaseTest : public testing::Test {
protected:
    void SetUp() override { dialog.setWindowTitle("Dialog base test"); }

    void ShowActive()
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Every notification as "code:id".
    std::vector<std::string>& Record(std::initializer_list<int> ids)
    {
        // Registers a handler for all five codes on each id; names must follow the order of the
        // Notify enumerators, since the code's integer value indexes it.
        for (int id : ids)
            for (auto code : {DialogBase::Notify::Change, DialogBase::Notify::SetFocus,
                              DialogBase::Notify::KillFocus, DialogBase::Notify::Clicked,
                              DialogBase::Notify::SelChange})
                dialog.OnNotify(code, id, [this, code, id] {
                    static const char* names[] = {"change", "setfocus", "killfocus", "clicked", "selchange"};
                    events.push_back(std::string(names[static_cast<int>(code)]) + ":" + std::to_string(id));
                });
        return events;
    }

    FakeDesktopServices services;
    UiDispatcher dispatcher;
    TestDialog dialog{services, dispatcher};
    std::vector<std::string> events;
};

TEST_F(DialogBaseTest, ControlsAreNamedAndFoundByTheirIds)
{
    QWidget* edit = dialog.Control(1067);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), "IDC_1067");
    EXPECT_EQ(DialogBase::ControlId(edit), 1067);
    EXPECT_EQ(dialog.ControlAs<CtrlMinMax>(1124), dialog.minMax);
    EXPECT_EQ(dialog.Control(4242), nullptr);
    EXPECT_EQ(DialogBase::ControlId(&dialog), 0);
}

// UpdateData(false) writes members to controls only where they differ: textChanged fires once for
// "12345" and not again for an unchanged value, and units 2 selects "Cyclone".
TEST_F(DialogBaseTest, ExchangeWritesOnlyWhatDiffersAndKeepsTheCaret)
{
    auto* edit = dialog.ControlAs<QLineEdit>(1067);
    QSignalSpy changes(edit, &QLineEdit::textChanged);
    dialog.text = "12345";
    dialog.check = 1;
    dialog.units = 2;
    dialog.UpdateData(false);
    EXPECT_EQ(edit->text(), "12345");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(1038), 1);
    EXPECT_EQ(dialog.ControlAs<QComboBox>(1222)->currentText(), "Cyclone");

    // The caret at 2 must survive both an unchanged exchange and a rewrite with new text.
    edit->setCursorPosition(2);
    dialog.UpdateData(false); // nothing differs: nothing written
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(edit->cursorPosition(), 2);
    dialog.text = "12346";
    dialog.UpdateData(false);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(edit->cursorPosition(), 2);

    // UpdateData(true) reads the controls back into the members.
    edit->setText("typed");
    dialog.CheckDlgButton(1038, 0);
    dialog.ControlAs<QComboBox>(1222)->setCurrentIndex(3);
    dialog.UpdateData(true);
    EXPECT_EQ(dialog.text, "typed");
    EXPECT_EQ(dialog.check, 0);
    EXPECT_EQ(dialog.units, 3);
}

TEST_F(DialogBaseTest, ChangeNotificationsFireForProgrammaticSetsAndTyping)
{
    Record({1067});
    dialog.SetDlgItemText(1067, "a");
    EXPECT_EQ(events, (std::vector<std::string>{"change:1067"}));
    dialog.SetDlgItemText(1067, "a"); // same text: no write, no notification
    EXPECT_EQ(events.size(), 1u);
    // Typing needs an active window; the caret goes to the end so "bc" is appended, each key
    // giving its own change.
    ShowActive();
    dialog.FocusControl(1067);
    dialog.SetCaretToEnd(1067);
    events.clear();
    QTest::keyClicks(dialog.Control(1067), "bc");
    EXPECT_EQ(events, (std::vector<std::string>{"change:1067", "change:1067"}));
    EXPECT_EQ(dialog.GetDlgItemText(1067), "abc");
}

// Each move reports killfocus for the control left before setfocus for the one entered.
TEST_F(DialogBaseTest, FocusInAndOutReachTheHandlersOnEveryMove)
{
    Record({1067, 1124});
    ShowActive();
    dialog.FocusControl(1067);
    dialog.FocusControl(1124);
    // Leaving an edit that did not change still reports the focus loss.
    dialog.FocusControl(1067);
    EXPECT_EQ(events, (std::vector<std::string>{"setfocus:1067", "killfocus:1067", "setfocus:1124",
                                                "killfocus:1124", "setfocus:1067"}));
    EXPECT_EQ(dialog.FocusedControlId(), 1067);
}

// The handler filters on each change; when FilterText alters the text, it puts the caret at the
// end and the focus back, so "12a" leaves "12" with the caret at 2. setText, as a paste, is
// filtered the same way.
TEST_F(DialogBaseTest, TypingIntoARangeEditIsFilteredOnEveryChange)
{
    CtrlMinMax* edit = dialog.minMax;
    dialog.OnNotify(DialogBase::Notify::Change, 1124, [&] {
        if (edit->FilterText()) {
            dialog.SetCaretToEnd(1124);
            dialog.FocusControl(1124);
        }
    });
    ShowActive();
    dialog.FocusControl(1124);
    QTest::keyClicks(edit, "12a");
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(edit->cursorPosition(), 2);
    edit->setText("-1.5.2"); // a paste
    EXPECT_EQ(edit->text(), "-1.5");
    edit->setText("1-2");
    EXPECT_EQ(edit->text(), "1");
}

// From 1067, Return moves to 1124 and Escape to 1038 without cancelling; Return on button 1000
// clicks it once.
TEST_F(DialogBaseTest, EnterAndEscapeMoveTheFocusAndEnterClicksTheButton)
{
    int clicks = 0;
    dialog.OnNotify(DialogBase::Notify::Clicked, 1000, [&] { ++clicks; });
    ShowActive();
    dialog.FocusControl(1067);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog.FocusedControlId(), 1124);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dialog.FocusedControlId(), 1038);
    EXPECT_EQ(dialog.cancels, 0);
    EXPECT_TRUE(dialog.isVisible());
    dialog.FocusControl(1000);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
}

// With translation off, Escape and close() both reach OnCancel; the dialog closes only once
// cancelEnds lets the base cancel run, and the result is then IDCANCEL.
TEST_F(DialogBaseTest, EscapeAndTheCloseBoxReachTheCancelHandler)
{
    dialog.translateKeys = false;
    ShowActive();
    dialog.FocusControl(1067);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_TRUE(dialog.isVisible()); // the handler chose to stay open
    dialog.close();
    EXPECT_EQ(dialog.cancels, 2);
    EXPECT_TRUE(dialog.isVisible());
    dialog.cancelEnds = true;
    dialog.close();
    EXPECT_EQ(dialog.cancels, 3);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

// A dialog owned by another uses the same ids (the remote settings repeat
// the main window's controls): each dialog sees only its own.
TEST_F(DialogBaseTest, AnOwnedDialogKeepsItsControlsAndEventsToItself)
{
    Record({1067});
    TestDialog owned(services, dispatcher);
    // Parented with Qt::Dialog, the owned dialog is its own window inside the owner's widget tree.
    owned.setParent(&dialog, Qt::Dialog);
    owned.translateKeys = false;
    ShowActive(); // the owner filters its widget tree, the owned dialog's included
    dialog.hide();
    owned.show();
    owned.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owned));
    EXPECT_NE(dialog.Control(1067), owned.Control(1067));
    events.clear();
    owned.FocusControl(1067);
    owned.FocusControl(1124);
    owned.SetDlgItemText(1067, "x");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The owner's handlers from Record do not fire for the owned dialog's controls, though the ids
    // are the same.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(owned.FocusedControlId(), 1124); // the owner translated no key of it
    EXPECT_EQ(dialog.FocusedControlId(), 0);
}

TEST_F(DialogBaseTest, ModalRunReturnsTheEndResult)
{
    // The zero-delay timer fires inside exec's loop, so EndDialog ends the modal run with IDOK.
    QTimer::singleShot(0, &dialog, [&] { dialog.EndDialog(IDOK); });
    EXPECT_EQ(dialog.exec(), IDOK);
}

TEST_F(DialogBaseTest, TimersReachOnTimerByTheirIds)
{
    // Timer 1 must tick at least twice; after KillTimer, 30 ms of waiting must bring no tick, and
    // a second timer reports its own id.
    dialog.SetTimer(1, 5);
    ASSERT_TRUE(PumpUntil([&] { return dialog.timers.size() >= 2; }));
    dialog.KillTimer(1);
    dialog.timers.clear();
    QTest::qWait(30);
    EXPECT_TRUE(dialog.timers.empty());
    dialog.SetTimer(2, 5);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.timers.empty(); }));
    EXPECT_EQ(dialog.timers.front(), 2);
    dialog.KillTimer(2);
}

// Clicking a checked auto radio keeps it checked and still notifies; checking another does not
// clear it, and CheckDlgButton can uncheck it.
TEST_F(DialogBaseTest, AutoRadiosStayCheckedAndLeaveOthersAlone)
{
    auto* light = dialog.ControlAs<AutoRadioButton>(1166);
    auto* medium = dialog.ControlAs<AutoRadioButton>(1167);
    int clicks = 0;
    dialog.OnNotify(DialogBase::Notify::Clicked, 1166, [&] { ++clicks; });
    ShowActive();
    // A radio takes clicks on its indicator and label, at its left end.
    const QPoint onIndicator(6, light->height() / 2);
    QTest::mouseClick(light, Qt::LeftButton, {}, onIndicator);
    QTest::mouseClick(light, Qt::LeftButton, {}, onIndicator);
    EXPECT_TRUE(light->isChecked());
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(medium, Qt::LeftButton, {}, onIndicator);
    EXPECT_TRUE(medium->isChecked());
    EXPECT_TRUE(light->isChecked()); // the handlers clear the others themselves
    dialog.CheckDlgButton(1166, 0);
    EXPECT_FALSE(light->isChecked());
}

// The worker's SendMessage blocks until the handler has run on the UI thread, which happens only
// while PumpUntil processes events here; the handler returns 41 + 1.
TEST_F(DialogBaseTest, SendMessageFromAWorkerRunsTheHandlerOnTheUiThread)
{
    QThread* uiThread = QThread::currentThread();
    std::atomic<bool> onUi{false};
    dialog.OnMessage(0x8000 + 6, [&](uintptr_t wParam, intptr_t) -> intptr_t {
        onUi = QThread::currentThread() == uiThread;
        return static_cast<intptr_t>(wParam) + 1;
    });
    std::atomic<bool> done{false};
    auto worker = std::async(std::launch::async, [&] {
        intptr_t result = dialog.SendMessage(0x8000 + 6, 41, 0);
        done = true;
        return result;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(worker.get(), 42);
    EXPECT_TRUE(onUi.load());
    // A message with no handler gives 0.
    EXPECT_EQ(dialog.SendMessage(0x8000 + 99), 0); // no handler
    EXPECT_EQ(dialog.SendMessage(0x8000 + 6, 1, 0), 2); // on the UI thread: direct
}

// A posted message runs only when events are processed; after the dispatcher shuts down, a message
// already queued is dropped and PostMessage returns false.
TEST_F(DialogBaseTest, PostMessageRunsLaterAndNotAfterShutdown)
{
    int handled = 0;
    dialog.OnMessage(0x8000 + 10, [&](uintptr_t, intptr_t) -> intptr_t { return ++handled; });
    EXPECT_TRUE(dialog.PostMessage(0x8000 + 10));
    EXPECT_EQ(handled, 0);
    ASSERT_TRUE(PumpUntil([&] { return handled == 1; }));
    EXPECT_TRUE(dialog.PostMessage(0x8000 + 10));
    dispatcher.Shutdown();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(dialog.PostMessage(0x8000 + 10));
}

} // namespace
