/*
 * Google Tests for the numeric edit controls and for two desktop wrappers. CNumSpinCtrl steps a
 * buddy line edit. CtrlMinMax edits are chained into a vector, and CtrlFpMinMax shows a message on
 * a bad commit. CFolderDialog wraps the folder picker and QtNotifier routes messages to the UI
 * thread. FakeDesktopServices stands in for the dialogs and records each message box and picker
 * call, and the tests assert on those records. PumpUntil turns the event loop where work is queued
 * to the UI thread.
 */
#include "app/CFolderDialog.h"
#include "app/CNumSpinCtrl.h"
#include "app/CtrlFpMinMax.h"
#include "app/CtrlMinMax.h"
#include "app/QtNotifier.h"
#include "FakeDesktopServices.h"
#include "platform/HostPath.h"
#include "PumpUntil.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(CNumSpinCtrl, PositionsFollowTheBuddysValue)
{
    QLineEdit buddy;
    CNumSpinCtrl spin;
    spin.SetBuddy(&buddy);
    spin.SetDecimals(6);
    spin.SetTrimTrailingZeros(false);
    spin.SetDelta(0.000001);
    spin.SetRange(-5, 5);
    // A range of -5..5 in steps of 0.000001 would need 10,000,000 positions; the model is expected
    // to stop at 32767.
    EXPECT_EQ(spin.Model().Positions(), 32767);
    spin.SetPos(0.0);
    // Zero is the middle of -5..5, and half of 32767 is 16383.5, so the expected position is
    // 16384.
    EXPECT_EQ(spin.Position(), 16384);
    buddy.setText("7");
    // GetPos reads the buddy's text as typed, even though 7 lies outside the range.
    EXPECT_EQ(spin.GetPos(), 7.0);
    spin.SetPos(spin.GetPos());
    // Setting 7, above the top of the range, puts the position at the last one, 32767.
    EXPECT_EQ(spin.Position(), 32767);
    CNumSpinCtrl alone;
    // With no buddy there is no text to read, and GetPos gives 0.
    EXPECT_EQ(alone.GetPos(), 0.0);
}

TEST(CNumSpinCtrl, StepsClampOrWrapAtTheBounds)
{
    struct Case {
        bool wrap;
        const char* start;
        int delta;
        const char* shown;
    } cases[] = {
        {false, "49.500", 1, "50.000"}, {true, "49.500", 1, "0.000"},  {false, "0.500", -1, "0.000"},
        {true, "0.500", -1, "50.000"},  {false, "12.000", 1, "13.000"}, {false, "", 1, "1.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        QLineEdit buddy(c.start);
        CNumSpinCtrl spin;
        spin.SetBuddy(&buddy);
        spin.SetDecimals(3);
        spin.SetTrimTrailingZeros(false);
        spin.SetWrap(c.wrap);
        spin.SetDelta(1);
        spin.SetRange(0, 50);
        spin.StepBy(c.delta);
        EXPECT_EQ(buddy.text().toStdString(), c.shown);
    }
}

TEST(CNumSpinCtrl, TheArrowsStepTheBuddy)
{
    QLineEdit buddy("10");
    CNumSpinCtrl spin;
    spin.SetBuddy(&buddy);
    spin.SetDecimals(0);
    spin.SetDelta(10);
    spin.SetRange(0, 65535);
    spin.resize(16, 24);
    spin.show();
    std::vector<double> stepped;
    QObject::connect(&spin, &CNumSpinCtrl::ValueStepped, [&](double value) { stepped.push_back(value); });
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    for (QToolButton* arrow : spin.findChildren<QToolButton*>())
        (arrow->arrowType() == Qt::UpArrow ? up : down) = arrow;
    ASSERT_TRUE(up && down);
    QTest::mouseClick(up, Qt::LeftButton);
    // One click on an arrow moves the buddy by the delta of 10, from 10 to 20 and back again;
    // ValueStepped reports each new value.
    EXPECT_EQ(buddy.text(), "20");
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(buddy.text(), "10");
    EXPECT_EQ(stepped, (std::vector<double>{20.0, 10.0}));
}

// The INS factory offset: three edits chained, the last created heading the
// chain; one call reads or shows the whole vector.
TEST(CtrlMinMax, AChainReadsAndShowsTheWholeVector)
{
    std::vector<std::unique_ptr<CtrlMinMax>> edits;
    CtrlMinMax* previous = nullptr;
    for (int id : {1129, 1130, 1131}) {
        // Each edit is linked to the one made before it, so the third edit heads the chain.
        edits.push_back(std::make_unique<CtrlMinMax>(-5, 5, 6, id, previous));
        previous = edits.back().get();
    }
    CtrlMinMax* head = edits.back().get();
    // The head has two edits behind it and index 2; the first edit has index 0 and nothing behind
    // it.
    EXPECT_EQ(head->ChainLength(), 2);
    EXPECT_EQ(head->Index(), 2);
    EXPECT_EQ(edits[0]->Index(), 0);
    EXPECT_EQ(edits[0]->ChainLength(), 0);

    edits[0]->setText("1.5");
    edits[1]->setText("x");
    edits[2]->setText("-9");
    double values[3] = {};
    // Reading through the head fills values by each edit's index. The unparsable "x" reads as 0
    // and -9 is clamped to -5. The edits' texts are rewritten with six decimals.
    head->ReadValue(values, true);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_EQ(values[2], -5.0);
    EXPECT_EQ(edits[2]->text(), "-5.000000");
    EXPECT_EQ(edits[1]->text(), "0.000000");

    const float shown[3] = {0.25f, 7.0f, -1.0f};
    // Without the chain only the head is shown, taking shown[2] = -1.
    head->ShowValue(shown, false);
    EXPECT_EQ(edits[2]->text(), "-1.000000");
    EXPECT_EQ(edits[0]->text(), "1.500000"); // not reached without the chain
    // With the chain every edit is written, and 7 is clamped to the maximum of 5.
    head->ShowValue(shown, true);
    EXPECT_EQ(edits[1]->text(), "5.000000");
    EXPECT_EQ(edits[0]->text(), "0.250000");
}

TEST(CtrlMinMax, ReadingAnEmptyTextStoresTheClampedZero)
{
    CtrlMinMax collar(0.5, 1.5, 4);
    double value = -1.0;
    // An empty text reads as 0 and is clamped up to the minimum of 0.5, overwriting the old -1.
    // The text then shows 0.5000 with four decimals.
    collar.ReadValue(&value, false);
    EXPECT_EQ(value, 0.5);
    EXPECT_EQ(collar.text(), "0.5000");
}

TEST(CtrlFpMinMax, AnInvalidCommitRestoresTheKeptTextWithTheMessage)
{
    FakeDesktopServices services;
    CtrlFpMinMax score(services, 1, 40, 0, 1.0f, "", "IDC_EDIT14", 1099);
    score.SetValue(6, true);
    EXPECT_EQ(score.text(), " 6"); // no decimals, in a field of two
    score.setText("6x");
    // "6x" cannot be committed, so the kept text " 6" comes back and one OK box names the control
    // given as "IDC_EDIT14".
    EXPECT_FALSE(score.CommitValue());
    EXPECT_EQ(score.text(), " 6");
    const auto boxes = services.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Invalid Input has caused a Type Mismatch Error.\n\nIDC_EDIT14 has been reset.");
    EXPECT_EQ(boxes[0].buttons, MB_OK);
}

TEST(CtrlFpMinMax, AValidCommitStoresTheClampedValueAndKeepsTheTypedText)
{
    FakeDesktopServices services;
    CtrlFpMinMax port(services, 0, 16384, 5, 1.0f, "", "IDC_EDIT_UDP_CMD ");
    port.setText("20000");
    // 20000 commits as valid; the text keeps what was typed, while the stored value is clamped to
    // the maximum of 16384.
    EXPECT_TRUE(port.CommitValue());
    EXPECT_EQ(port.text(), "20000");
    EXPECT_EQ(port.GetIntValue(), 16384);
    EXPECT_EQ(port.Model().Steps(), 16384);
    port.setText(" 2 015 ");
    // GetIntValue reads the current text with its spaces skipped, so " 2 015 " gives 2015 without
    // a commit.
    EXPECT_EQ(port.GetIntValue(), 2015);

    CtrlFpMinMax range(services, 1, 500, 4, 0.001f, "mm", "Range mm", 1102);
    range.SetIntegerMode(true);
    // In integer mode the value 15 is shown as a whole number, and the float value scales it by
    // 0.001 to 0.015.
    range.SetValue(15, true);
    EXPECT_EQ(range.text(), "  15");
    EXPECT_FLOAT_EQ(range.GetFloatValue(), 0.015f);
    EXPECT_TRUE(services.Boxes().empty());
}

TEST(CFolderDialog, OpensOnTheInitialFolderAndCancelLeavesNoPath)
{
    FakeDesktopServices services;
    CFolderDialog cancelled(services, "Source Folder", "C:\\KW\\data");
    // No folder answer is scripted, so the picker cancels, DoModal returns IDCANCEL and no path is
    // kept.
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_TRUE(cancelled.GetFolderPath().empty());
    EXPECT_EQ(services.pickerTitle, "Source Folder");
    // The drive-letter path reaches the picker as a path under BrinemapRoot().
    EXPECT_EQ(services.pickerInitial, BrinemapRoot() + "/C/KW/data");

    services.folderAnswer = "/data/scans";
    CFolderDialog chosen(services, "Target Folder", "/data");
    EXPECT_EQ(chosen.DoModal(), IDOK);
    EXPECT_EQ(chosen.GetFolderPath(), "/data/scans");
    // A path already in host form reaches the picker unchanged.
    EXPECT_EQ(services.pickerInitial, "/data");
}

TEST(QtNotifier, ShowsAtOnceOnTheUiThreadAndQueuesFromWorkers)
{
    FakeDesktopServices services;
    QtNotifier notifier(services);
    SetNotifier(&notifier);
    // On the UI thread the message reaches the services at once, with "Brinemap" as its caption.
    ShowMessage("on the UI thread");
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].caption, "Brinemap");

    auto worker = std::async(std::launch::async, [] {
        ShowMessage("from a worker", "Brinemap");
        ShowMessage("and another", "Brinemap");
    });
    ASSERT_EQ(worker.wait_for(2s), std::future_status::ready); // never waits for the UI thread
    // The worker's two messages wait in the queue until the event loop turns, then appear in the
    // order sent.
    EXPECT_EQ(services.Boxes().size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return services.Boxes().size() == 3; }));
    EXPECT_EQ(services.Boxes()[1].text, "from a worker");
    EXPECT_EQ(services.Boxes()[2].text, "and another");
    EXPECT_EQ(notifier.QueuedCount(), 0u);
}

TEST(QtNotifier, UninstallsItselfAndDropsWhatWasQueued)
{
    FakeDesktopServices services;
    {
        QtNotifier notifier(services);
        SetNotifier(&notifier);
        std::async(std::launch::async, [] { ShowMessage("queued"); }).wait();
        EXPECT_EQ(notifier.QueuedCount(), 1u);
    }
    // The destroyed notifier is no longer installed, and its queued message never reaches the
    // services.
    EXPECT_EQ(dynamic_cast<QtNotifier*>(&CurrentNotifier()), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(services.Boxes().empty());
}

} // namespace
