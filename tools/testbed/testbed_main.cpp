// dialcam-testbed DEVICE_DIR: the program itself, with its devices looked up
// in DEVICE_DIR instead of /dev: DEVICE_DIR/COM2 for the ECU and
// DEVICE_DIR/video0, video1, ... for cameras, where a video file stands in
// for a camera. Everything else is dialcam's.
#include <cstdio>

#include "app/program.h"
#include "platform/device_names.h"

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        fprintf(stderr, "usage: dialcam-testbed DEVICE_DIR\n");
        return 2;
    }
    Platform_setDeviceRoot(argv[1]);
    return Program_run();
}
