// Start-up in its fixed order.
#include "app/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>

#include "app/display.h"
#include "app/recording.h"
#include "app/recording_files.h"
#include "app/recording_pair.h"
#include "app/recording_sync.h"
#include "app/shutdown.h"
#include "ecu/serial_port.h"
#include "ecu/ssm.h"
#include "overlay/compositor.h"
#include "overlay/dial_fonts.h"
#include "overlay/handoff.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "telemetry/poller.h"

// Frame rate the recording starts at, until the real rate is measured.
#define RECORDING_START_FPS 15.0

// Starts a worker and waits until it has raised its running flag, so that
// lowering the flag at shutdown cannot come before the worker raises it.
static void Startup_beginWorker(PlatformThreadRoutine routine, std::atomic<uint8_t> &runningFlag)
{
    if (!Platform_beginThread(routine, 0, nullptr))
        return;
    while (runningFlag.load() == 0)
        Platform_sleep(1);
}

// Moves the last run's recording out of the way under a kept name, and
// makes room on the disk. Returns 0 when the earlier recording could not
// be kept: then nothing is recorded, rather than overwrite it.
static int Startup_prepareRecordingFolder(void)
{
    if (!RecordingFiles_keepLast(".")) {
        printf("ERROR: Could not keep the earlier recording %s: %s\n", RECORDING_FILE_NAME, strerror(errno));
        return 0;
    }
    RecordingFiles_keepReserve(".", RecordingFiles_diskSpace);
    return 1;
}

static void Startup_openCameraAndRecording(void)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    capture = Camera_openFirst();
    if (capture == nullptr)
        return;
    if (!Startup_prepareRecordingFolder())
        return;
    if (!RecordingPair_open(RECORDING_START_FPS)) {
        printf("ERROR: Cound not create a video file %s\n", RECORDING_FILE_NAME);
        return;
    }
    Startup_beginWorker(recordingSyncThread, recordingSyncRunning);
}

// Undoes start-up when no window can be shown. The recording holds no
// frame yet, so its empty files are removed rather than left behind.
static void Startup_abandon(void)
{
    int workersEnded = Shutdown_stopWorkers();
    if (RecordingPair_isOpen())
        RecordingPair_discard();
    if (!workersEnded)
        Shutdown_endLeavingWorkers(255);
    Shutdown_closeEcuLink();
    Camera_release(capture);
    capture = nullptr;
}

SsmHandle Startup_openEcuLink(void)
{
    SsmHandle handle = SSM_open();
    if (handle == nullptr)
        return nullptr;
    // The ECU's answer to the init request can run past the one read of it;
    // what is left would be taken for the start of the first reply.
    Serial_purge(&ecuPort);
    return handle;
}

int Startup_run(FrameLoopState *loop)
{
    SsmHandle ssmHandle = Startup_openEcuLink();
    if (ssmHandle == nullptr) {
        printf("ERROR: Cound not open SSM Device\n");
        return -1;
    }
    // From here on the poller holds the connection: it replaces it when the
    // device is lost and comes back.
    pollHandle = ssmHandle;
    Startup_beginWorker(pollThread, pollRunning);
    Startup_openCameraAndRecording();
    Startup_beginWorker(overlayThread, overlayRunning);
    if (!Display_available()) {
        printf("ERROR: No display to show the window \"%s\" on\n", DISPLAY_WINDOW_NAME);
        Startup_abandon();
        return -1;
    }
    Display_createWindow();
    DialFonts_init();
    Handoff_open();
    loop->startTick = Platform_tickCount();
    return 0;
}
