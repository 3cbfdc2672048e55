// Exits the program did not ask for while the frame loop runs (the window
// toolkit's on a broken display connection): the recording is finished on
// the main thread, which owns it, before any exit handler registered later
// runs, and the process ends with 255. Each case runs in a child process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/display_loss.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace {

pthread_t mainThread;
// How long the end takes to stop the workers before it finishes the
// recording: a worker in an ECU exchange or a camera read takes seconds.
uint32_t stoppingTakesMs = 0;

// The program's end on a lost display: it stops the workers, finishes the
// recording and ends the process with 255.
void EndOnLostDisplay(void)
{
    Platform_sleep(stoppingTakesMs);
    fprintf(stderr, pthread_equal(pthread_self(), mainThread) ? "finished on the main thread\n"
                                                               : "finished on another thread\n");
    fflush(stderr);
    _exit(255);
}

void EndWithoutMainThread(void)
{
    fprintf(stderr, "ended without the main thread\n");
    fflush(stderr);
    _exit(255);
}

const DisplayLossCallbacks callbacks = {EndOnLostDisplay, EndWithoutMainThread};

// Stands for a static destructor made after the frame loop started.
void LaterExitHandler(void)
{
    fprintf(stderr, "exit handler ran\n");
}

void ExitOnThisThread(void *status)
{
    exit((int)(intptr_t)status);
}

struct ExitCase {
    const char *name;
    bool onOtherThread;  // exit is called by a thread other than the main one
    bool disarmed;       // the program has left its frame loop
    int status;          // what exit is called with
    uint32_t stoppingTakesMs;  // the end's wait for the workers
    int expectedStatus;
    const char *expectedErr;  // regular expression for standard error
};

void PrintTo(const ExitCase &c, std::ostream *out)
{
    *out << c.name;
}

// The main thread arms the watch, an exit handler is registered after it,
// and exit is called; the main thread polls keys meanwhile.
void RunCase(const ExitCase &c)
{
    mainThread = pthread_self();
    stoppingTakesMs = c.stoppingTakesMs;
    DisplayLoss_arm(&callbacks);
    atexit(LaterExitHandler);
    if (c.disarmed)
        DisplayLoss_disarm();
    if (!c.onOtherThread)
        exit(c.status);
    Platform_beginThread(ExitOnThisThread, 0, (void *)(intptr_t)c.status);
    for (int polls = 0; polls < 20000; polls++) {
        DisplayLoss_check();
        Platform_sleep(1);
    }
    _exit(99);
}

class DisplayLossTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(DisplayLossTest, ExitEndsAsItShould)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ExitCase &c = GetParam();
    EXPECT_EXIT(RunCase(c), ::testing::ExitedWithCode(c.expectedStatus), c.expectedErr);
}

INSTANTIATE_TEST_SUITE_P(
    DisplayLoss, DisplayLossTest,
    ::testing::Values(
        // The toolkit's exit, on the main thread inside the key poll: the
        // recording is finished first, and nothing registered later runs.
        ExitCase{"ExitOnMainThread", false, false, 1, 0, 255, "^finished on the main thread\n$"},
        // Another thread's exit is handed to the main thread at its next
        // key poll; that thread's exit handlers have run by then.
        ExitCase{"ExitOnOtherThread", true, false, 1, 0, 255, "finished on the main thread\n$"},
        // The exiting thread waits for the main thread while the workers
        // take seconds to stop: the recording is still finished there.
        ExitCase{"ExitOnOtherThreadWhileWorkersTakeSecondsToStop", true, false, 1, 5000, 255,
                 "finished on the main thread\n$"},
        // After the frame loop, exits are the program's own again.
        ExitCase{"OwnExitAfterLoop", false, true, 3, 0, 3, "^exit handler ran\n$"},
        ExitCase{"OwnExitOnOtherThreadAfterLoop", true, true, 4, 0, 4, "^exit handler ran\n$"}),
    [](const ::testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

}  // namespace
