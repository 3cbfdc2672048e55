// The instruments the bench build puts around a few of the program's calls,
// through the program's own seams (the compositor's calls, the recording's
// video calls, the frame loop's hooks, the poller's exchange, the worker
// table's thread start). Each notes what it needs and calls the program's
// function; a renamed function or seam breaks this file's build.
#include "bench/bench_hooks.h"

#include <time.h>

#include <atomic>

#include <opencv2/core.hpp>

#include "app/display.h"
#include "app/display_pace.h"
#include "app/frame_loop.h"
#include "app/program.h"
#include "app/workers.h"
#include "app/startup.h"
#include "ecu/elm327_link.h"
#include "ecu/ssm_batched_link.h"
#include "ecu/ssm_link.h"
#include "overlay/compositor.h"
#include "overlay/dial_layout.h"
#include "overlay/handoff.h"
#include "platform/camera.h"
#include "platform/clock.h"
#include "recording/recording.h"
#include "recording/recording_sync.h"
#include "recording/video_writer.h"
#include "telemetry/poller.h"
#include "telemetry/snapshot.h"

// Threads start as foreign; main() and the program's three workers mark
// themselves as dialcam's own.
thread_local int benchScope = BENCH_SCOPE_FOREIGN;
BenchOptions benchOptions = {1, nullptr, 0, 0, 0};

// Writes after the recording was started anew that pass before the
// allocation count opens, so that warm-up allocations stay out of it.
enum { ALLOC_WINDOW_SKIP_WRITES = 30 };

// One event of the trace; kept in memory, written after the program ends.
struct BenchEvent {
    int64_t timeUs;
    char kind;        // C camera frame read, O recording opened, W frame written, R ECU read begun,
                      // D camera frames dropped so far (when the count grows), B poller's read
                      // call begun, G good reading (at the read call's end)
    uint32_t value;   // O: fps * 1000; W: hash of the speed dial's pixels; R, G: address; B: requests
};
enum { BENCH_MAX_EVENTS = 1 << 20 };
static BenchEvent events[BENCH_MAX_EVENTS];
static std::atomic<uint32_t> eventCount{0};

static std::atomic<uint32_t> recordingOpens{0};
static std::atomic<uint32_t> framesWritten{0};
static std::atomic<uint32_t> framesWrittenSinceReopen{0};
static std::atomic<int64_t> syncThreadCpuUs{0};
static std::atomic<uint32_t> cameraProduced{0};
static std::atomic<uint32_t> cameraDropped{0};

int64_t Bench_nowUs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static int64_t Bench_threadCpuUs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static void Bench_note(char kind, uint32_t value)
{
    if (benchOptions.tracePath == nullptr)
        return;
    uint32_t index = eventCount.fetch_add(1);
    if (index >= BENCH_MAX_EVENTS)
        return;
    events[index].timeUs = Bench_nowUs();
    events[index].kind = kind;
    events[index].value = value;
}

// FNV-1a over the speed dial (centre 195,415, ring radius 60, texts below
// and to the left), so that the trace tells in which written frame the dial
// first looks different.
static uint32_t Bench_speedDialHash(const cv::Mat &frame)
{
    if (frame.rows < 480 || frame.cols < 640 || frame.type() != CV_8UC3)
        return 0;
    uint32_t hash = 2166136261u;
    for (int y = 340; y < 480; y++) {
        const uint8_t *row = frame.ptr<uint8_t>(y) + 130 * 3;
        for (int x = 0; x < 130 * 3; x++)
            hash = (hash ^ row[x]) * 16777619u;
    }
    return hash;
}

static int Bench_cameraRead(Camera *camera, cv::Mat &frame)
{
    int saved = benchScope;
    benchScope = BENCH_SCOPE_CAMERA;
    int result = Camera_read(camera, frame);
    benchScope = saved;
    Bench_note('C', (uint32_t)result);
    CameraCounts counts = Camera_counts(camera);
    if (counts.dropped != cameraDropped.exchange(counts.dropped))
        Bench_note('D', counts.dropped);
    cameraProduced.store(counts.produced);
    return result;
}

static int Bench_videoOpen(double fps)
{
    int result = VideoWriter_open(fps);
    recordingOpens.fetch_add(1);
    framesWrittenSinceReopen.store(0);
    Bench_note('O', (uint32_t)(fps * 1000.0));
    return result;
}

static int Bench_videoWrite(const cv::Mat &frame)
{
    Bench_note('W', benchOptions.tracePath != nullptr ? Bench_speedDialHash(frame) : 0);
    benchScope = BENCH_SCOPE_ENCODER;
    int result = VideoWriter_write(frame);
    benchScope = BENCH_SCOPE_OWN;
    framesWritten.fetch_add(1);
    AllocCount_noteWrite();
    uint32_t sinceReopen = framesWrittenSinceReopen.fetch_add(1) + 1;
    if (recordingOpens.load() >= 2 && sinceReopen == ALLOC_WINDOW_SKIP_WRITES)
        AllocCount_setWindowOpen(1);
    return result;
}

static int Bench_windowPollKey(void)
{
    benchScope = BENCH_SCOPE_WINDOW;
    int key = Display_pollKey();
    benchScope = BENCH_SCOPE_OWN;
    return key;
}

static void Bench_show(const cv::Mat &frame)
{
    benchScope = BENCH_SCOPE_WINDOW;
    Display_show(frame);
    benchScope = BENCH_SCOPE_OWN;
}

// The window at the program's pace, its toolkit calls counted apart.
static DisplayPace benchDisplayPace;

static int Bench_pollKey(void)
{
    return DisplayPace_poll(&benchDisplayPace, Platform_tickCount(), Bench_windowPollKey, Handoff_waitForMainWork);
}

static void Bench_showPendingFrame(void)
{
    int arrived = Handoff_takePending();
    DisplayPace_show(&benchDisplayPace, Handoff_frame(), arrived, Platform_tickCount(), Bench_show);
}

static void Bench_drawDials(cv::Mat &canvas, const TelemetrySnapshot &readings)
{
    benchScope = BENCH_SCOPE_DIALS;
    Overlay_drawDialsFrom(canvas, readings);
    benchScope = BENCH_SCOPE_OWN;
}

static void Bench_beforeEnd(void)
{
    AllocCount_setWindowOpen(0);
}

// Every read of the poller through the kind of link chosen: each call,
// each address asked for, and each good reading noted.
static const EcuLinkKind *benchInnerKind = &ssmLinkKind;

static int Bench_ecuRead(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    Bench_note('B', (uint32_t)count);
    for (int i = 0; i < count; i++)
        Bench_note('R', (uint32_t)requests[i].address);
    int result = benchInnerKind->read(link, requests, count, readings);
    for (int i = 0; i < count; i++) {
        if (readings[i].good)
            Bench_note('G', (uint32_t)requests[i].address);
    }
    return result;
}

static const EcuLinkKind benchEcuLinkKind = {"SSM (bench)", ssmLinkKind.open, Bench_ecuRead, ssmLinkKind.close,
                                             ssmLinkKind.release, 0, 0, "SSM"};
static const EcuLinkKind benchBatchedLinkKind = {"SSM batched (bench)", ssmBatchedLinkKind.open, Bench_ecuRead,
                                                 ssmBatchedLinkKind.close, ssmBatchedLinkKind.release, 1, 0, "SSM"};
// Its requests carry the built-in channels' SSM addresses too, which name
// the channels in the trace.
static const EcuLinkKind benchElm327LinkKind = {"ELM327 (bench)", elm327LinkKind.open, Bench_ecuRead,
                                                elm327LinkKind.close, elm327LinkKind.release, 1, 1, "ELM327"};

// The recording sync worker: runs as in the program, timing its own CPU,
// or (sync off) only takes part in start-up and shutdown.
static void Bench_syncWorker(void)
{
    int64_t cpuStart = Bench_threadCpuUs();
    if (benchOptions.syncEnabled) {
        recordingSyncThread(nullptr);
    } else {
        recordingSyncRunning.store(1);
        while (recordingSyncRunning.load() == 1) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    syncThreadCpuUs.store(Bench_threadCpuUs() - cpuStart);
}

// Every worker of the program's table starts here: it marks itself as
// dialcam's own, and the sync worker is timed.
static void Bench_worker(void *routine)
{
    benchScope = BENCH_SCOPE_OWN;
    PlatformThreadRoutine start = (PlatformThreadRoutine)routine;
    if (start == recordingSyncThread)
        Bench_syncWorker();
    else
        start(nullptr);
}

static int Bench_beginThread(PlatformThreadRoutine routine, unsigned stackSize, void *argument)
{
    (void)argument;
    return Platform_beginThread(Bench_worker, stackSize, (void *)routine);
}

void Bench_installInstruments(void)
{
    compositorCalls.cameraRead = Bench_cameraRead;
    compositorCalls.drawDials = Bench_drawDials;
    recordingVideoCalls.open = Bench_videoOpen;
    recordingVideoCalls.write = Bench_videoWrite;
    frameLoopProgramHooks.pollKey = Bench_pollKey;
    frameLoopProgramHooks.showPendingFrame = Bench_showPendingFrame;
    programBeforeEnd = Bench_beforeEnd;
    startupEcuLinkKind = &benchEcuLinkKind;
    if (benchOptions.batchedLink) {
        benchInnerKind = &ssmBatchedLinkKind;
        startupEcuLinkKind = &benchBatchedLinkKind;
    }
    if (benchOptions.elm327Link) {
        benchInnerKind = &elm327LinkKind;
        startupEcuLinkKind = &benchElm327LinkKind;
    }
    workersBeginThread = Bench_beginThread;
}

void Bench_writeResults(void)
{
    FILE *out = stderr;
    if (benchOptions.tracePath != nullptr) {
        out = fopen(benchOptions.tracePath, "w");
        if (out == nullptr) {
            perror("dialcam-benchbed: cannot write the trace");
            return;
        }
        uint32_t count = eventCount.load();
        if (count > BENCH_MAX_EVENTS)
            count = BENCH_MAX_EVENTS;
        for (uint32_t i = 0; i < count; i++)
            fprintf(out, "%lld %c %u\n", (long long)events[i].timeUs, events[i].kind, events[i].value);
    }
    fprintf(out, "# frames-written %u\n", framesWritten.load());
    fprintf(out, "# frames-written-since-reopen %u\n", framesWrittenSinceReopen.load());
    fprintf(out, "# sync-thread-cpu-us %lld\n", (long long)syncThreadCpuUs.load());
    fprintf(out, "# camera-produced %u\n", cameraProduced.load());
    fprintf(out, "# camera-dropped %u\n", cameraDropped.load());
    AllocCount_print(out);
    if (out != stderr)
        fclose(out);
}
