// The wrappers the bench build links in place of a few of the program's
// calls (see -Wl,--wrap in bench/CMakeLists.txt). Each wrapper notes what it
// needs and calls the real function. The names are the C++ symbols of the
// wrapped functions, so the wrappers are declared with C linkage.
#include "bench/bench_hooks.h"

#include <time.h>

#include <atomic>

#include <opencv2/core.hpp>

#include "platform/camera.h"
#include "telemetry/snapshot.h"

// Threads start as foreign; main() and the program's three workers mark
// themselves as dialcam's own.
thread_local int benchScope = BENCH_SCOPE_FOREIGN;
BenchOptions benchOptions = {1, nullptr, 0};

// Writes after the recording was started anew that pass before the
// allocation count opens, so that warm-up allocations stay out of it.
enum { ALLOC_WINDOW_SKIP_WRITES = 30 };

// One event of the trace; kept in memory, written after the program ends.
struct BenchEvent {
    int64_t timeUs;
    char kind;        // C camera frame read, O recording opened, W frame written, R ECU read begun,
                      // D camera frames dropped so far (when the count grows)
    uint32_t value;   // O: fps * 1000; W: hash of the speed dial's pixels; R: address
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

extern "C" {

int __real__Z11Camera_readP6CameraRN2cv3MatE(Camera *camera, cv::Mat &frame);
int __wrap__Z11Camera_readP6CameraRN2cv3MatE(Camera *camera, cv::Mat &frame)
{
    int saved = benchScope;
    benchScope = BENCH_SCOPE_CAMERA;
    int result = __real__Z11Camera_readP6CameraRN2cv3MatE(camera, frame);
    benchScope = saved;
    Bench_note('C', (uint32_t)result);
    CameraCounts counts = Camera_counts(camera);
    if (counts.dropped != cameraDropped.exchange(counts.dropped))
        Bench_note('D', counts.dropped);
    cameraProduced.store(counts.produced);
    return result;
}

int __real__Z14Recording_opend(double fps);
int __wrap__Z14Recording_opend(double fps)
{
    int result = __real__Z14Recording_opend(fps);
    recordingOpens.fetch_add(1);
    framesWrittenSinceReopen.store(0);
    Bench_note('O', (uint32_t)(fps * 1000.0));
    return result;
}

int __real__Z15Recording_writeRKN2cv3MatE(const cv::Mat &frame);
int __wrap__Z15Recording_writeRKN2cv3MatE(const cv::Mat &frame)
{
    Bench_note('W', benchOptions.tracePath != nullptr ? Bench_speedDialHash(frame) : 0);
    benchScope = BENCH_SCOPE_ENCODER;
    int result = __real__Z15Recording_writeRKN2cv3MatE(frame);
    benchScope = BENCH_SCOPE_OWN;
    framesWritten.fetch_add(1);
    AllocCount_noteWrite();
    uint32_t sinceReopen = framesWrittenSinceReopen.fetch_add(1) + 1;
    if (recordingOpens.load() >= 2 && sinceReopen == ALLOC_WINDOW_SKIP_WRITES)
        AllocCount_setWindowOpen(1);
    return result;
}

int __real__Z15Display_pollKeyv(void);
int __wrap__Z15Display_pollKeyv(void)
{
    benchScope = BENCH_SCOPE_WINDOW;
    int key = __real__Z15Display_pollKeyv();
    benchScope = BENCH_SCOPE_OWN;
    return key;
}

void __real__Z12Display_showRKN2cv3MatE(const cv::Mat &frame);
void __wrap__Z12Display_showRKN2cv3MatE(const cv::Mat &frame)
{
    benchScope = BENCH_SCOPE_WINDOW;
    __real__Z12Display_showRKN2cv3MatE(frame);
    benchScope = BENCH_SCOPE_OWN;
}

void __real__Z21Overlay_drawDialsFromRN2cv3MatERK17TelemetrySnapshot(cv::Mat &canvas, const TelemetrySnapshot &readings);
void __wrap__Z21Overlay_drawDialsFromRN2cv3MatERK17TelemetrySnapshot(cv::Mat &canvas, const TelemetrySnapshot &readings)
{
    benchScope = BENCH_SCOPE_DIALS;
    __real__Z21Overlay_drawDialsFromRN2cv3MatERK17TelemetrySnapshot(canvas, readings);
    benchScope = BENCH_SCOPE_OWN;
}

void __real__Z12Shutdown_runv(void);
void __wrap__Z12Shutdown_runv(void)
{
    AllocCount_setWindowOpen(0);
    __real__Z12Shutdown_runv();
}

// The recording sync worker: runs as in the program, timing its own CPU,
// or (sync off) only takes part in start-up and shutdown.
extern std::atomic<uint8_t> recordingSyncRunning;
// Every ECU exchange of the poller, whose reads go through SSM_exchange.
int __real__Z12SSM_exchangePviPi(void *handle, int32_t address, int *value);
int __wrap__Z12SSM_exchangePviPi(void *handle, int32_t address, int *value)
{
    Bench_note('R', (uint32_t)address);
    return __real__Z12SSM_exchangePviPi(handle, address, value);
}

void __real__Z13overlayThreadPv(void *argument);
void __wrap__Z13overlayThreadPv(void *argument)
{
    benchScope = BENCH_SCOPE_OWN;
    __real__Z13overlayThreadPv(argument);
}

void __real__Z10pollThreadPv(void *argument);
void __wrap__Z10pollThreadPv(void *argument)
{
    benchScope = BENCH_SCOPE_OWN;
    __real__Z10pollThreadPv(argument);
}

void __real__Z19recordingSyncThreadPv(void *argument);
void __wrap__Z19recordingSyncThreadPv(void *argument)
{
    benchScope = BENCH_SCOPE_OWN;
    int64_t cpuStart = Bench_threadCpuUs();
    if (benchOptions.syncEnabled) {
        __real__Z19recordingSyncThreadPv(argument);
    } else {
        recordingSyncRunning.store(1);
        while (recordingSyncRunning.load() == 1) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    syncThreadCpuUs.store(Bench_threadCpuUs() - cpuStart);
}

}  // extern "C"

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
