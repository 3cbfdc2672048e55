// dialcam-testbed DEVICE_DIR [--queued-camera] [OPTIONS]: the program
// itself, with its devices looked up in DEVICE_DIR instead of /dev:
// DEVICE_DIR/COM2 for the ECU and DEVICE_DIR/video0, video1, ... for
// cameras, where a video file stands in for a camera. OPTIONS are
// dialcam's own (--config, --device, ...), read as dialcam reads them. With --queued-camera the stand-in fills a queue of
// four buffers on its own clock as a V4L2 device does, dropping frames when
// the program falls behind (counted on standard error at the end), instead
// of waiting for each read. Everything else is dialcam's.
//
// For the tests of a failed start, DIALCAM_TESTBED_FAIL_WORKER_START=N in
// the environment makes the worker table's N-th thread start (1-based) fail
// (the program itself reads no such variable).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "app/configure.h"
#include "app/program.h"
#include "config/config.h"
#include "app/workers.h"
#include "platform/camera.h"
#include "platform/device_names.h"

static int failingStart = 0;
static int startsMade = 0;

static int Testbed_beginThread(PlatformThreadRoutine routine, unsigned stackSize, void *argument)
{
    if (++startsMade == failingStart)
        return 0;
    return Platform_beginThread(routine, stackSize, argument);
}

int main(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        fprintf(stderr, "usage: dialcam-testbed DEVICE_DIR [--queued-camera] [OPTIONS]\n");
        return 2;
    }
    // dialcam's options without the device folder and the testbed's own.
    std::vector<char *> options = {argv[0]};
    int queued = 0;
    for (int index = 2; index < argc; index++) {
        if (strcmp(argv[index], "--queued-camera") == 0)
            queued = 1;
        else
            options.push_back(argv[index]);
    }
    DialcamConfig config;
    ConfigAction action = CONFIG_ACTION_EXIT;
    int status = Config_load((int)options.size(), options.data(), &config, &action);
    if (action == CONFIG_ACTION_EXIT)
        return status;
    status = Configure_apply(config);
    if (status != 0)
        return status;
    Platform_setDeviceRoot(argv[1]);
    if (queued)
        Camera_setStandInMode(CAMERA_STANDIN_QUEUED);
    const char *failing = getenv("DIALCAM_TESTBED_FAIL_WORKER_START");
    if (failing != nullptr) {
        failingStart = atoi(failing);
        workersBeginThread = Testbed_beginThread;
    }
    return Program_run();
}
