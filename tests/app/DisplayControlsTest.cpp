/*
 * Google Tests for three display widgets: the C3DLed lamp, the CColorListBox status list and the
 * CLabel text label. Each test drives a widget directly, without a window. It reads back rendered
 * pixels, palette, font or item data. Timer- or queue-driven changes such as blinking and lines
 * posted from another thread are awaited with PumpUntil, which turns the event loop until a
 * condition holds. The list tests call ApplyPending before they read the shown items.
 */
#include "app/C3DLed.h"
#include "app/CColorListBox.h"
#include "app/CLabel.h"
#include "foundation/StatusLog.h"
#include "PumpUntil.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(C3DLed, DrawsTheStateLampOverTheWholeControl)
{
    C3DLed led;
    led.resize(40, 20);
    led.LoadStateBitmaps();
    led.SetState(4);
    // grab renders the widget off screen, so the pixel checks need no visible window; (20,10) is
    // the centre of the 40x20 control, and state 4 is checked as a red lamp.
    const QImage image = led.grab().toImage();
    const QColor centre = image.pixelColor(20, 10);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 80);
    EXPECT_LT(centre.blue(), 80);
    // Stretched: the lamp reaches near both ends of the wider side.
    EXPECT_GT(image.pixelColor(4, 10).red(), 100);
    EXPECT_GT(image.pixelColor(35, 10).red(), 100);
    // Nine is outside the states the lamp knows, and the state is expected to fall back to 0
    // instead of keeping 4.
    led.SetState(9);
    EXPECT_EQ(led.State(), 0);
}

TEST(C3DLed, BlinksOnlyWhenAskedAndNeverInStateZero)
{
    C3DLed led;
    led.SetState(2);
    led.SetBlink(); // blink off: no timer
    EXPECT_FALSE(led.BlinkRunning());
    // Blinking is now asked for, but state 0 must still start no timer.
    led.SetBlinkOn(true);
    led.SetState(0);
    led.SetBlink();
    EXPECT_FALSE(led.BlinkRunning());
    led.SetState(2);
    led.SetBlink();
    EXPECT_TRUE(led.BlinkRunning());
    // Before the first toggle the lamp shows the plain colour of its state.
    const QColor lit = led.ShownColour();
    EXPECT_EQ(lit, C3DLed::LampColour(2));
    // Waits at most 3000 for the blink timer to flip the phase, after which the shown colour must
    // differ from the lit one.
    ASSERT_TRUE(PumpUntil([&] { return led.BlinkPhase(); }, 3000));
    EXPECT_NE(led.ShownColour(), lit);
}

TEST(CColorListBox, ShowsEachLineInItsColourAtAFixedHeight)
{
    CColorListBox list;
    list.resize(300, 100);
    // AddString returns the index of the new line: 0 for the first, 1 for the second.
    EXPECT_EQ(list.AddString("plain"), 0);
    EXPECT_EQ(list.AddString("error"), 1);
    list.SetItemData(1, MakeStatusColour(255, 0, 0));
    EXPECT_EQ(list.GetCount(), 2);
    list.ApplyPending();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.LineText(1), "error");
    EXPECT_EQ(list.LineColour(1), QColor(255, 0, 0));
    // A line given no item data reads as black.
    EXPECT_EQ(list.LineColour(0), QColor(0, 0, 0));
    EXPECT_EQ(list.item(0)->sizeHint().height(), CColorListBox::kLineHeight);
    list.DeleteString(0);
    list.DeleteString(7); // out of range: ignored
    list.ApplyPending();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.LineText(0), "error");
}

TEST(CColorListBox, TheMouseWheelDoesNotScroll)
{
    CColorListBox list;
    list.resize(200, 60);
    for (int i = 0; i < 50; ++i)
        list.AddString(("line " + std::to_string(i)).c_str());
    // Fifty lines in a 60-pixel-high list leave room to scroll, which the next assertion checks;
    // without it an unchanged value would prove nothing.
    list.ApplyPending();
    list.show();
    const int before = list.verticalScrollBar()->value();
    ASSERT_LT(before, list.verticalScrollBar()->maximum());
    // The wheel event goes to both the viewport and the scroll bar, since either could scroll the
    // list.
    for (QWidget* target : {list.viewport(), static_cast<QWidget*>(list.verticalScrollBar())}) {
        const QPointF at(5, 5);
        // An angle delta of (0, -120) is one wheel notch downward.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(list.verticalScrollBar()->value(), before);
}

// The status thread feeds the list while the UI thread is busy elsewhere:
// it never waits, and the lines appear once the UI thread turns again.
TEST(CColorListBox, TheStatusLogFeedsItWithoutWaitingForTheUiThread)
{
    CColorListBox list;
    int refreshes = 0;
    list.SetRefreshHandler([&] { ++refreshes; });
    // Manual threading means the log runs no thread of its own: the test thread drains it with
    // DrainOnce.
    StatusLog log(&list, StatusLog::Threading::Manual);
    auto statusThread = std::async(std::launch::async, [&] {
        log.LogLevel(0, "Processing started");
        log.LogLevel(2, "Failed to read %s", "a.raw");
        // DrainOnce returns how many lines it handed to the list, here 2.
        return log.DrainOnce();
    });
    // The main thread is blocked in wait_for and turns no events, so the drain would time out if
    // it waited on the UI thread.
    ASSERT_EQ(statusThread.wait_for(2s), std::future_status::ready); // the UI thread has not turned
    EXPECT_EQ(statusThread.get(), 2);
    // Nothing is shown yet, because the lines reach the list only through the event loop.
    EXPECT_EQ(list.count(), 0);
    ASSERT_TRUE(PumpUntil([&] { return list.count() == 2 && refreshes > 0; }));
    EXPECT_EQ(list.LineText(1), "Failed to read a.raw");
    // The level-2 line is shown in red.
    EXPECT_EQ(list.LineColour(1), QColor(255, 0, 0));
    EXPECT_EQ(refreshes, 1); // the two requests were taken together
    log.Stop();
}

TEST(CLabel, ColoursFontAndBlink)
{
    CLabel label;
    label.setText("TQ4");
    label.SetTextColour(QColor(0, 255, 0));
    label.SetFontHeight();
    label.SetFontBold(true);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 255, 0));
    // SetFontHeight with no argument gives a 14-pixel font.
    EXPECT_EQ(label.font().pixelSize(), 14);
    EXPECT_TRUE(label.font().bold());

    label.SetBlink(CLabel::kBlinkText, 5);
    // Text blinking empties the text and then restores it, so both states are awaited in turn.
    ASSERT_TRUE(PumpUntil([&] { return label.text().isEmpty(); }));
    ASSERT_TRUE(PumpUntil([&] { return label.text() == "TQ4"; }));
    // Turning blinking off leaves the original text, whichever phase it stopped in.
    label.SetBlink(CLabel::kBlinkNone);
    EXPECT_EQ(label.text(), "TQ4");

    label.SetBackgroundColour(CLabel::kLightGrey);
    label.SetBlinkColour(CLabel::kOlive);
    label.SetBlink(CLabel::kBlinkBackground, 5);
    // Background blinking starts in the blink colour at once, then returns to the normal
    // background.
    EXPECT_EQ(label.ShownBackground(), CLabel::kOlive);
    ASSERT_TRUE(PumpUntil([&] { return label.ShownBackground() == CLabel::kLightGrey; }));
    label.SetBlink(CLabel::kBlinkNone);
    EXPECT_EQ(label.ShownBackground(), CLabel::kLightGrey);
}

} // namespace
