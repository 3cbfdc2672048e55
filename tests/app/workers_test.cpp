// The worker table: a worker whose thread cannot be started is reported
// with one ERROR line and start-up is told, and nothing waits for it.
#include <gtest/gtest.h>

#include <string>

#include "app/workers.h"
#include "overlay/compositor.h"
#include "platform/clock.h"
#include "recording/recording.h"
#include "tests/platform/serial_test_support.h"

namespace {

int FailingBeginThread(PlatformThreadRoutine routine, unsigned stackSize, void *argument)
{
    (void)routine;
    (void)stackSize;
    (void)argument;
    return 0;
}

TEST(Workers, AWorkerThatCannotStartIsReportedOnceAndNothingHangs)
{
    ASSERT_FALSE(Recording_isOpen());  // so the disk sync has nothing to do
    workersBeginThread = FailingBeginThread;
    CapturedStream out;
    ASSERT_EQ(CapturedStream_begin(&out, 1), 1);
    int started = Workers_startStage(WORKERS_AFTER_RECORDING);
    std::string text = CapturedStream_end(&out);
    workersBeginThread = Platform_beginThread;

    EXPECT_EQ(started, 0);
    EXPECT_EQ(text, "ERROR: Could not start the compositor worker\n");
    EXPECT_EQ(overlayRunning.load(), 0);
    uint32_t begin = Platform_tickCount();
    EXPECT_EQ(Workers_stopAll(), 1);
    EXPECT_LT(Platform_tickCount() - begin, 1000u) << "the end waited for a worker that never ran";
}

}  // namespace
