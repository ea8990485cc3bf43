// SIGTERM reaches the program as a call on its event loop, once per turn of
// the loop however many signals came, and the previous handling of the
// signal is back when the object goes.

#include "app/TerminationSignal.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kWaitMs = 5000;

// Runs the event loop until the count reaches 'wanted' or the time is up,
// then one more short turn so that a call too many would show.
int PumpCalls(const int& calls, int wanted)
{
    QElapsedTimer timer;
    timer.start();
    while (calls < wanted && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return calls;
}

// While a case runs, a SIGTERM that nothing catches is ignored instead of
// ending the test program.
class TerminationSignalTest : public testing::Test {
protected:
    void SetUp() override { m_previous = std::signal(SIGTERM, SIG_IGN); }
    void TearDown() override { std::signal(SIGTERM, m_previous); }

private:
    void (*m_previous)(int) = SIG_DFL;
};

TEST_F(TerminationSignalTest, SignalsBecomeOneCallOnTheEventLoop)
{
    struct Case {
        const char* name;
        int raised;
    };
    const Case cases[] = {{"one signal", 1}, {"three before the loop turns", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        TerminationSignal termination([&calls] { ++calls; });
        ASSERT_TRUE(termination.Armed());
        for (int i = 0; i < c.raised; ++i)
            ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(calls, 0); // not from the handler itself
        EXPECT_EQ(PumpCalls(calls, 1), 1);
    }
}

TEST_F(TerminationSignalTest, ThePreviousHandlingComesBack)
{
    {
        TerminationSignal termination([] {});
        struct sigaction current {};
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
        EXPECT_NE(current.sa_handler, SIG_IGN);
    }
    struct sigaction restored {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &restored), 0);
    EXPECT_EQ(restored.sa_handler, SIG_IGN);
}

} // namespace
