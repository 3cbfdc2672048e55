// dialcam-testbed DEVICE_DIR [--queued-camera]: the program itself, with its
// devices looked up in DEVICE_DIR instead of /dev: DEVICE_DIR/COM2 for the
// ECU and DEVICE_DIR/video0, video1, ... for cameras, where a video file
// stands in for a camera. With --queued-camera the stand-in fills a queue of
// four buffers on its own clock as a V4L2 device does, dropping frames when
// the program falls behind (counted on standard error at the end), instead
// of waiting for each read. Everything else is dialcam's.
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "platform/camera.h"
#include "platform/device_names.h"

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
    return Program_run();
}
