// Watching for exits the program did not ask for while the frame loop runs.
#include "app/display_loss.h"

#include <cxxabi.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "platform/clock.h"

// The handle of this program's own code, which the C++ runtime's exit
// registrations are made for.
extern "C" void *__dso_handle;

// How long an exit on another thread waits for the main thread to finish the
// recording: the main thread may be writing a frame, then stops the workers
// (up to ten seconds for an ECU exchange or a camera read) and writes the
// file's index.
enum { MAIN_THREAD_FINISH_TIMEOUT_MS = 15000 };

static std::atomic<int> armed{0};
static std::atomic<int> exitOnOtherThread{0};
static DisplayLossCallbacks callbacks = {nullptr, nullptr};
static pthread_t mainThread;

// Main thread only: it alone owns the recording.
static void DisplayLoss_end(void)
{
    armed.store(0);
    callbacks.lostOnMainThread();
}

// Runs when the main thread calls exit, before every atexit function and
// static destructor: the runtime ends a thread's own thread-local objects
// first. So the recording is finished while all it relies on is whole.
static void DisplayLoss_onMainThreadExit(void *unused)
{
    (void)unused;
    if (armed.load() == 1)
        DisplayLoss_end();
}

// Runs when another thread calls exit. The recording is the main thread's:
// finishing it here could meet the main thread in the middle of writing a
// frame. So the main thread is asked to do it at its next key poll, and
// this thread waits; should the main thread not come, the process ends
// without it.
static void DisplayLoss_onExit(void)
{
    if (armed.load() != 1)
        return;
    exitOnOtherThread.store(1);
    uint32_t begin = Platform_tickCount();
    while (Platform_tickCount() - begin < MAIN_THREAD_FINISH_TIMEOUT_MS)
        Platform_sleep(10);
    callbacks.mainThreadDidNotCome();
}

void DisplayLoss_arm(const DisplayLossCallbacks *armedWith)
{
    callbacks = *armedWith;
    mainThread = pthread_self();
    // What a thread_local object's destructor is registered with: called
    // when this thread calls exit (or ends), ahead of the exit handlers.
    __cxxabiv1::__cxa_thread_atexit(DisplayLoss_onMainThreadExit, nullptr, &__dso_handle);
    atexit(DisplayLoss_onExit);
    armed.store(1);
}

void DisplayLoss_disarm(void)
{
    armed.store(0);
}

void DisplayLoss_check(void)
{
    if (exitOnOtherThread.load() == 1 && armed.load() == 1 && pthread_equal(pthread_self(), mainThread))
        DisplayLoss_end();
}
