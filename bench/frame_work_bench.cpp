// Per-frame drawing work of the compositor, measured with Google Benchmark:
// the five dials of one frame, and the image operations around them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "recording/file_names.h"
#include "recording/video_writer.h"
#include "overlay/dial_face.h"
#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"

// The five drawGauge calls of one frame, with values that move from frame
// to frame so that needles and texts change as they do on the road.
static void BM_fiveDials(benchmark::State &state)
{
    DialFonts_init();
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(40, 80, 120));
    unsigned frame = 0;
    for (auto _ : state) {
        double phase = (frame++ % 200) / 200.0;
        for (const DialLayoutRow &row : dialLayout) {
            const TelemetryChannelFacts &dial = telemetryChannels[row.channel];
            double value = dial.dialLow + (dial.dialHigh - dial.dialLow) * phase;
            drawGauge(canvas, dial.dialLabel, dial.dialLow, dial.dialHigh, value, dial.dialLow, value, row.cx, row.cy);
        }
        benchmark::DoNotOptimize(canvas.data);
    }
}
BENCHMARK(BM_fiveDials)->Unit(benchmark::kMicrosecond);

// The row as the compositor draws it (Overlay_drawDialsFrom, from prepared
// faces), five or six dials (the argument), with readings that move as in
// BM_fiveDials, the coolant dial past its warning threshold half the time.
static void BM_dialRow(benchmark::State &state)
{
    DialFonts_init();
    const DialRow saved = dialRow;
    const int count = (int)state.range(0);
    DialRowEntry dials[DIAL_ROW_MAX];
    for (int place = 0; place < count; place++)
        dials[place] = saved.dial[place % saved.count];
    dials[3].warnAbove = dials[3].low + (dials[3].high - dials[3].low) / 2;
    Overlay_useDials(dials, count);
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(40, 80, 120));
    TelemetrySnapshot readings = {};
    Overlay_drawDialsFrom(canvas, readings);  // learns the faces
    unsigned frame = 0;
    for (auto _ : state) {
        double phase = (frame++ % 200) / 200.0;
        for (int place = 0; place < count; place++) {
            const DialRowEntry &dial = dialRow.dial[place];
            double value = dial.low + (dial.high - dial.low) * phase;
            readings.channel[dial.store] = TelemetryReading{value, dial.low, value, 0};
        }
        Overlay_drawDialsFrom(canvas, readings);
        benchmark::DoNotOptimize(canvas.data);
    }
    dialRow = saved;
}
BENCHMARK(BM_dialRow)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);

// Learning the five faces, as on the first frame after start-up.
static void BM_prepareFaces(benchmark::State &state)
{
    DialFonts_init();
    static DialFace faces[DIAL_ROW_MAX];
    for (auto _ : state) {
        for (int place = 0; place < dialRow.count; place++) {
            const DialRowEntry &dial = dialRow.dial[place];
            DialPlace at = {dial.label, dial.low, dial.high, dial.cx, dial.cy, dial.size};
            DialFace_prepare(&faces[place], at, cv::Size(640, 480));
        }
        benchmark::DoNotOptimize(faces);
    }
}
BENCHMARK(BM_prepareFaces)->Unit(benchmark::kMillisecond);

// Scaling a camera frame of the given size into the 640 by 480 canvas.
static void BM_resizeIntoCanvas(benchmark::State &state)
{
    cv::Mat frame((int)state.range(1), (int)state.range(0), CV_8UC3);
    cv::randu(frame, 0, 255);
    cv::Mat canvas(480, 640, CV_8UC3);
    for (auto _ : state) {
        cv::resize(frame, canvas, canvas.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(canvas.data);
    }
}
BENCHMARK(BM_resizeIntoCanvas)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

// Copying one composed 640 by 480 frame, as a hand-off by copy does.
static void BM_copyCanvas(benchmark::State &state)
{
    cv::Mat source(480, 640, CV_8UC3);
    cv::randu(source, 0, 255);
    cv::Mat target(480, 640, CV_8UC3);
    for (auto _ : state) {
        source.copyTo(target);
        benchmark::DoNotOptimize(target.data);
    }
}
BENCHMARK(BM_copyCanvas)->Unit(benchmark::kMicrosecond);

// Appending one composed frame to an MJPG AVI, through FFmpeg's writer
// (argument 0) or OpenCV's own MJPEG writer (argument 1). Process CPU time
// counts the writer's own worker threads too.
static void BM_recordFrame(benchmark::State &state)
{
    int api = state.range(0) == 0 ? cv::CAP_FFMPEG : cv::CAP_OPENCV_MJPEG;
    std::string path = "/tmp/dialcam-frame-bench-" + std::to_string(getpid()) + ".avi";
    cv::VideoWriter writer;
    if (!writer.open(path, api, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, cv::Size(640, 480), true)) {
        state.SkipWithError("the writer does not open");
        return;
    }
    // A textured frame, as a camera image with dials gives the encoder.
    cv::Mat frame(480, 640, CV_8UC3);
    cv::randu(frame, 0, 255);
    cv::GaussianBlur(frame, frame, cv::Size(7, 7), 0);
    for (auto _ : state)
        writer.write(frame);
    writer.release();
    unlink(path.c_str());
}
BENCHMARK(BM_recordFrame)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same through the program's own writer (TurboJPEG and libavformat),
// in a folder of its own since it writes "capture.avi" where it runs.
static void BM_recordFrameOwnWriter(benchmark::State &state)
{
    char folder[] = "/tmp/dialcam-frame-bench-XXXXXX";
    char previous[4096];
    if (mkdtemp(folder) == nullptr || getcwd(previous, sizeof previous) == nullptr || chdir(folder) != 0) {
        state.SkipWithError("no folder to record in");
        return;
    }
    if (VideoWriter_open(30.0) == 0) {
        cv::Mat frame(480, 640, CV_8UC3);
        cv::randu(frame, 0, 255);
        cv::GaussianBlur(frame, frame, cv::Size(7, 7), 0);
        for (auto _ : state)
            VideoWriter_write(frame);
        VideoWriter_release();
    } else {
        state.SkipWithError("the writer does not open");
    }
    unlink(RECORDING_VIDEO_FILE_NAME);
    if (chdir(previous) != 0 || rmdir(folder) != 0)
        state.SkipWithError("the folder was not removed");
}
BENCHMARK(BM_recordFrameOwnWriter)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
