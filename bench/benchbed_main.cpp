// dialcam-benchbed DEVICE_DIR [--no-sync] [--queued-camera] [--batched | --elm327] [--every-cycle]
//                  [--trace FILE]
//
// The program as dialcam-testbed runs it (devices in DEVICE_DIR), with the
// bench's instruments linked in:
//   --no-sync     the recording sync worker starts and stops as usual but
//                 never flushes, to measure what the flushes cost;
//   --queued-camera  the stand-in camera fills a queue of four buffers on
//                 its own clock and drops frames when it is full, as a V4L2
//                 device does;
//   --batched     the batched SSM kind of ECU link instead of the SSM one;
//   --elm327      the ELM327 kind of ECU link instead of the SSM one, at
//                 38400 baud then 9600;
//   --every-cycle every channel is read in every cycle of a kind that reads
//                 a whole cycle at once (the temperatures too), to measure
//                 what the line carries;
//   --trace FILE  after the end, FILE gets one line per camera frame read
//                 (C), recording opened (O), frame written (W, with a
//                 hash of the speed dial), the poller's read call begun
//                 (B, with its number of requests), ECU read begun (R, with
//                 the address), good reading (G, with the address) and camera frames dropped so far (D, when the
//                 count grows), times in microseconds on
//                 CLOCK_MONOTONIC, then summary lines starting with "#".
// Without --trace the summary goes to standard error.
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "bench/bench_hooks.h"
#include "platform/camera.h"
#include "platform/device_names.h"
#include "telemetry/channel_list.h"

// Every channel of the default list in every cycle.
static void Benchbed_readEveryChannelEveryCycle(void)
{
    for (int index = 0; index < telemetryChannelList.count; index++)
        telemetryChannelList.source[index].wholeCycleEvery = 1;
}

static int Benchbed_parse(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '\0')
        return 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--no-sync") == 0)
            benchOptions.syncEnabled = 0;
        else if (strcmp(argv[i], "--queued-camera") == 0)
            Camera_setStandInMode(CAMERA_STANDIN_QUEUED);
        else if (strcmp(argv[i], "--batched") == 0)
            benchOptions.batchedLink = 1;
        else if (strcmp(argv[i], "--elm327") == 0)
            benchOptions.elm327Link = 1;
        else if (strcmp(argv[i], "--every-cycle") == 0)
            Benchbed_readEveryChannelEveryCycle();
        else if (strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            benchOptions.tracePath = argv[++i];
        else
            return 0;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (!Benchbed_parse(argc, argv)) {
        fprintf(stderr, "usage: dialcam-benchbed DEVICE_DIR [--no-sync] [--queued-camera] [--batched | --elm327] "
                        "[--every-cycle] [--trace FILE]\n");
        return 2;
    }
    Platform_setDeviceRoot(argv[1]);
    benchScope = BENCH_SCOPE_OWN;
    Bench_installInstruments();
    int status = Program_run();
    Bench_writeResults();
    return status;
}
