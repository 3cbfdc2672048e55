// Detached worker threads on POSIX threads, with a count of the routines
// still running so that shutdown can wait for them to end.
#include "platform/threads.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "platform/clock.h"

struct ThreadStart {
    PlatformThreadRoutine routine;
    void *argument;
};

static std::atomic<int> liveThreads{0};

static void *Platform_threadMain(void *startRecord)
{
    ThreadStart start = *(ThreadStart *)startRecord;
    free(startRecord);
    start.routine(start.argument);
    // Last action of the worker: from here on it touches nothing of the
    // program's, so whoever waits for the count may release what it used.
    liveThreads.fetch_sub(1);
    return nullptr;
}

int Platform_beginThread(PlatformThreadRoutine routine, unsigned stackSize, void *argument)
{
    ThreadStart *start = (ThreadStart *)malloc(sizeof *start);
    if (start == nullptr)
        return 0;
    start->routine = routine;
    start->argument = argument;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        free(start);
        return 0;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, stackSize);

    // Counted before the thread exists, so a waiter never misses it.
    liveThreads.fetch_add(1);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, Platform_threadMain, start);
    pthread_attr_destroy(&attributes);
    if (failed) {
        liveThreads.fetch_sub(1);
        free(start);
        return 0;
    }
    return 1;
}

int Platform_waitThreadsEnded(uint32_t timeoutMs)
{
    uint32_t begin = Platform_tickCount();
    while (liveThreads.load() > 0) {
        if (Platform_tickCount() - begin >= timeoutMs)
            return 0;
        Platform_sleep(1);
    }
    return 1;
}
