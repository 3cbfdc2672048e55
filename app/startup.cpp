// Start-up in its fixed order.
#include "app/startup.h"

#include <cstdio>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>

#include "app/display.h"
#include "app/workers.h"
#include "ecu/ssm_batched_link.h"
#include "ecu/ssm_link.h"
#include "overlay/compositor.h"
#include "overlay/dial_fonts.h"
#include "overlay/handoff.h"
#include "platform/clock.h"
#include "recording/file_names.h"
#include "recording/recording.h"
#include "telemetry/poller.h"

// Frame rate the recording starts at, until the real rate is measured.
#define RECORDING_START_FPS 15.0

// The camera, and the recording when the earlier one could be kept (else
// nothing is recorded rather than overwrite it).
static void Startup_openCameraAndRecording(void)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    capture = Camera_openFirst();
    if (capture == nullptr)
        return;
    int kept = Recording_keepLast(".");
    if (kept != 0) {
        printf("ERROR: Could not keep the earlier recording %s: %s\n", RECORDING_VIDEO_FILE_NAME, strerror(kept));
        return;
    }
    if (Recording_open(RECORDING_START_FPS) != 0)
        printf("ERROR: Cound not create a video file %s\n", RECORDING_VIDEO_FILE_NAME);
}

const EcuLinkKind *startupEcuLinkKind = &ssmLinkKind;
const char *startupEcuDevicePath = ECU_DEFAULT_DEVICE_PATH;

EcuLink *Startup_openEcuLink(void)
{
    // A batched link stops between its exchanges when the program ends.
    ssmBatchedSettings.stop = &pollAbandon;
    return EcuLink_open(startupEcuLinkKind, startupEcuDevicePath, 1);
}

StartupResult Startup_run(FrameLoopState *loop)
{
    EcuLink *link = Startup_openEcuLink();
    if (link == nullptr) {
        printf("ERROR: Cound not open SSM Device\n");
        return STARTUP_NO_ECU_LINK;
    }
    // From here on the poller holds the connection: it replaces it when the
    // device is lost and comes back.
    Poller_setLink(link, startupEcuDevicePath);
    if (!Workers_startStage(WORKERS_AFTER_ECU_LINK))
        return STARTUP_FAILED;
    Startup_openCameraAndRecording();
    if (!Workers_startStage(WORKERS_AFTER_RECORDING))
        return STARTUP_FAILED;
    if (!Display_available()) {
        printf("ERROR: No display to show the window \"%s\" on\n", DISPLAY_WINDOW_NAME);
        return STARTUP_FAILED;
    }
    Display_createWindow();
    DialFonts_init();
    Handoff_open();
    loop->startTick = Platform_tickCount();
    return STARTUP_RUNNING;
}
