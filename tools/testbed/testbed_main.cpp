// dialcam-testbed DEVICE_DIR [--queued-camera]: the program itself, with its
// devices looked up in DEVICE_DIR instead of /dev: DEVICE_DIR/COM2 for the
// ECU and DEVICE_DIR/video0, video1, ... for cameras, where a video file
// stands in for a camera. With --queued-camera the stand-in fills a queue of
// four buffers on its own clock as a V4L2 device does, dropping frames when
// the program falls behind (counted on standard error at the end), instead
// of waiting for each read. Everything else is dialcam's.
//
// For the tests of a failed start, DIALCAM_TESTBED_FAIL_WORKER_START=N in
// the environment makes the worker table's N-th thread start (1-based) fail
// (the program itself reads no such variable). Until the configuration
// chooses the kind of ECU link, DIALCAM_TESTBED_PROTOCOL=ssm-batched makes
// the testbed start with the batched SSM link instead of the SSM one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "app/startup.h"
#include "app/workers.h"
#include "platform/camera.h"
#include "ecu/ssm_batched_link.h"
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
    int queued = argc == 3 && strcmp(argv[2], "--queued-camera") == 0;
    if ((argc != 2 && !queued) || argv[1][0] == '\0') {
        fprintf(stderr, "usage: dialcam-testbed DEVICE_DIR [--queued-camera]\n");
        return 2;
    }
    Platform_setDeviceRoot(argv[1]);
    if (queued)
        Camera_setStandInMode(CAMERA_STANDIN_QUEUED);
    const char *failing = getenv("DIALCAM_TESTBED_FAIL_WORKER_START");
    if (failing != nullptr) {
        failingStart = atoi(failing);
        workersBeginThread = Testbed_beginThread;
    }
    const char *protocol = getenv("DIALCAM_TESTBED_PROTOCOL");
    if (protocol != nullptr && strcmp(protocol, "ssm-batched") == 0)
        startupEcuLinkKind = &ssmBatchedLinkKind;
    return Program_run();
}
