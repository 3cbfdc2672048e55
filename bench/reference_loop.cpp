// dialcam-reference DEVICE_DIR [--encode-only] [--own-writer]
//
// The program a user would write instead of dialcam: one thread, one loop
// doing the same OpenCV work per frame: read a camera frame, resize it to
// 640 by 480, draw the five dials with drawGauge, show it, waitKey(1), and
// append it to an MJPG AVI. With --encode-only the loop only reads, resizes
// and writes: the ceiling that recording alone allows. With --own-writer it
// records through dialcam's recording writer (TurboJPEG and libavformat)
// instead of OpenCV's, to compare the two ceilings in one run.
//
// It uses dialcam's own camera module (so a stand-in file is paced exactly
// as for dialcam), dial layout and fonts, and measures and prints its rate
// the way dialcam does: frames written in the first more-than-5000 ms, then
// "capture.avi" is started anew at that rate and the rate is printed. It
// runs until q or SIGINT/SIGTERM, or until the camera stops.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "recording/video_writer.h"
#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"
#include "platform/camera.h"
#include "platform/clock.h"
#include "platform/device_names.h"

static std::atomic<int> stopRequested{0};
static int ownWriter = 0;
static cv::VideoWriter libraryWriter;

static void Reference_onSignal(int signalNumber)
{
    (void)signalNumber;
    stopRequested.store(1);
}

static int Reference_openWriter(double fps)
{
    if (ownWriter)
        return VideoWriter_open(fps) == 0;
    int fourcc = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    return libraryWriter.open("capture.avi", cv::CAP_FFMPEG, fourcc, fps, cv::Size(640, 480), true);
}

static void Reference_write(const cv::Mat &canvas)
{
    if (ownWriter)
        VideoWriter_write(canvas);
    else
        libraryWriter.write(canvas);
}

static void Reference_releaseWriter(void)
{
    if (ownWriter)
        VideoWriter_release();
    else
        libraryWriter.release();
}

// Values sweep their dials so that needles and texts change every frame,
// as they would with a running engine.
static void Reference_drawDials(cv::Mat &canvas, uint32_t frameNumber)
{
    double phase = (frameNumber % 200) / 200.0;
    for (const DialLayoutRow &row : dialLayout) {
        const TelemetryChannelFacts &dial = telemetryChannels[row.channel];
        double value = dial.dialLow + (dial.dialHigh - dial.dialLow) * phase;
        drawGauge(canvas, dial.dialLabel, dial.dialLow, dial.dialHigh, value, dial.dialLow, value, row.cx, row.cy);
    }
}

int main(int argc, char **argv)
{
    int encodeOnly = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--encode-only") == 0)
            encodeOnly = 1;
        else if (strcmp(argv[i], "--own-writer") == 0)
            ownWriter = 1;
        else
            argc = 0;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: dialcam-reference DEVICE_DIR [--encode-only] [--own-writer]\n");
        return 2;
    }
    Platform_setDeviceRoot(argv[1]);
    signal(SIGINT, Reference_onSignal);
    signal(SIGTERM, Reference_onSignal);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);

    Camera *camera = Camera_openFirst();
    if (camera == nullptr) {
        fprintf(stderr, "dialcam-reference: no camera in %s\n", argv[1]);
        return 1;
    }
    if (!Reference_openWriter(15.0)) {
        fprintf(stderr, "dialcam-reference: cannot create capture.avi\n");
        return 1;
    }
    if (!encodeOnly) {
        const char *display = getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') {
            fprintf(stderr, "dialcam-reference: no display\n");
            return 1;
        }
        cv::namedWindow("reference", cv::WINDOW_AUTOSIZE);
        cv::resizeWindow("reference", 640, 480);
        DialFonts_init();
    }
    cv::Mat frame;
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar::all(0));
    uint32_t framesWritten = 0;
    double measuredFps = -1.0;
    uint32_t startTick = Platform_tickCount();

    while (stopRequested.load() == 0) {
        if (!Camera_read(camera, frame))
            break;
        cv::resize(frame, canvas, canvas.size(), 0, 0, cv::INTER_LINEAR);
        if (!encodeOnly) {
            Reference_drawDials(canvas, framesWritten);
            cv::imshow("reference", canvas);
            if (cv::waitKey(1) == 'q')
                break;
        }
        Reference_write(canvas);
        if (measuredFps >= 0.0)
            continue;
        framesWritten++;
        uint32_t elapsed = Platform_tickCount() - startTick;
        if (elapsed <= 5000)
            continue;
        measuredFps = 1000.0 / ((double)elapsed / framesWritten);
        Reference_releaseWriter();
        if (!Reference_openWriter(measuredFps)) {
            fprintf(stderr, "dialcam-reference: cannot create capture.avi anew\n");
            return 1;
        }
        printf("%f\n", measuredFps);
        fflush(stdout);
    }
    Reference_releaseWriter();
    Camera_release(camera);
    if (!encodeOnly)
        cv::destroyAllWindows();
    return 0;
}
