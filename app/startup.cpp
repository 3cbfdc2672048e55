// Start-up in its fixed order.
#include "app/startup.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>

#include "app/display.h"
#include "app/signals.h"
#include "app/workers.h"
#include "ecu/elm327_link.h"
#include "ecu/ssm_batched_link.h"
#include "ecu/ssm_link.h"
#include "overlay/compositor.h"
#include "overlay/dial_fonts.h"
#include "overlay/dial_layout.h"
#include "overlay/handoff.h"
#include "platform/clock.h"
#include "recording/file_names.h"
#include "recording/recording.h"
#include "recording/recording_files.h"
#include "telemetry/poller.h"

// Frame rate the recording starts at, until the real rate is measured.
#define RECORDING_START_FPS 15.0

// The camera chosen by the settings, and the recording when the earlier one
// could be kept (else nothing is recorded rather than overwrite it).
int startupCameraIndex = -1;
const char *startupCameraPath = "";
int startupRecords = 1;
int startupKeepsEarlier = 1;

static int Startup_cameraChosen(void)
{
    return startupCameraIndex >= 0 || startupCameraPath[0] != '\0';
}

static Camera *Startup_openCamera(void)
{
    if (!Startup_cameraChosen())
        return Camera_openFirst();
    return Camera_openChosen(startupCameraIndex, startupCameraPath);
}

static int Startup_sameStandInFile(const CameraStandInFile &a, const CameraStandInFile &b)
{
    return a.device == b.device && a.inode == b.inode && a.changedNs == b.changedNs;
}

// Looks for a lost camera again: the chosen one, or else the first that
// opens; never a stand-in file `ended` that has played to its end, which
// would replay it.
static Camera *Startup_reopenCamera(const CameraStandInFile *ended)
{
    if (!Startup_cameraChosen())
        return Camera_openFirstExcept(ended);
    Camera *camera = Startup_openCamera();
    if (camera != nullptr && ended != nullptr && Startup_sameStandInFile(Camera_standInFile(camera), *ended)) {
        Camera_release(camera);
        return nullptr;
    }
    return camera;
}

// Whether the other dialcam's lock has been reported: a camera that comes
// back tries the lock again, and the line is said once.
static int anotherInstanceReported = 0;

// Nothing in the folder is touched before its lock is held: a second
// dialcam there shows, and records nothing.
static int Startup_lockRecordingFolder(void)
{
    int locked = Recording_lockFolder(Recording_folder());
    if (locked == EWOULDBLOCK && !anotherInstanceReported) {
        anotherInstanceReported = 1;
        char folder[PATH_MAX];
        printf("ERROR: Another dialcam records in %s\n",
               realpath(Recording_folder(), folder) != nullptr ? folder : Recording_folder());
    } else if (locked != 0) {
        // As for any folder that cannot be written (or a link in the lock
        // file's place).
        printf("ERROR: Cound not create a video file %s\n", RECORDING_VIDEO_FILE_NAME);
    }
    return locked;
}

// The earlier recording kept under its dated name (or, when earlier drives
// are not kept, left to be overwritten), then the disk's reserve freed.
static int Startup_makeRoomForRecording(void)
{
    if (startupKeepsEarlier)
        return Recording_keepLast(Recording_folder());
    RecordingFiles_keepReserve(Recording_folder(), RecordingFiles_diskSpace);
    return 0;
}

int Startup_beginRecording(void)
{
    if (!startupRecords)
        return EPERM;
    int locked = Startup_lockRecordingFolder();
    if (locked != 0)
        return locked;
    int kept = Startup_makeRoomForRecording();
    if (kept != 0) {
        printf("ERROR: Could not keep the earlier recording %s: %s\n", RECORDING_VIDEO_FILE_NAME, strerror(kept));
        return kept;
    }
    int opened = Recording_open(RECORDING_START_FPS);
    if (opened != 0)
        printf("ERROR: Cound not create a video file %s\n", RECORDING_VIDEO_FILE_NAME);
    return opened;
}

static void Startup_openCameraAndRecording(void)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    compositorCalls.openCamera = Startup_reopenCamera;
    capture = Startup_openCamera();
    if (capture == nullptr || !startupRecords)
        return;
    Startup_beginRecording();
}

const EcuLinkKind *startupEcuLinkKind = &ssmLinkKind;
const char *startupEcuDevicePath = ECU_DEFAULT_DEVICE_PATH;

EcuLink *Startup_openEcuLink(void)
{
    // A batched or ELM327 link stops between its exchanges when the program
    // ends.
    ssmBatchedSettings.stop = &pollAbandon;
    elm327Settings.stop = &pollAbandon;
    return EcuLink_open(startupEcuLinkKind, startupEcuDevicePath, 1);
}

StartupResult Startup_run(FrameLoopState *loop)
{
    EcuLink *link = Startup_openEcuLink();
    if (link == nullptr) {
        printf("ERROR: Cound not open %s Device\n", startupEcuLinkKind->deviceName);
        return STARTUP_NO_ECU_LINK;
    }
    // From here on the poller holds the connection: it replaces it when the
    // device is lost and comes back.
    Poller_setLink(link, startupEcuDevicePath);
    // Ctrl+C during the init exchange's wait, or while a slow machine opens
    // the camera, ends the program here rather than after the window and the
    // dials are made.
    if (Signals_stopRequested())
        return STARTUP_STOPPED;
    if (!Workers_startStage(WORKERS_AFTER_ECU_LINK))
        return STARTUP_FAILED;
    Startup_openCameraAndRecording();
    if (!Workers_startStage(WORKERS_AFTER_RECORDING))
        return STARTUP_FAILED;
    if (Signals_stopRequested())
        return STARTUP_STOPPED;
    if (!Display_available()) {
        printf("ERROR: No display to show the window \"%s\" on\n", DISPLAY_WINDOW_NAME);
        return STARTUP_FAILED;
    }
    Display_createWindow();
    DialFonts_init();
    Overlay_prepareDials();
    Handoff_open();
    loop->startTick = Platform_tickCount();
    return STARTUP_RUNNING;
}
