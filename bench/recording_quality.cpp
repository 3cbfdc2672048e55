// dialcam-recording-quality [FRAMES]
// Records the same frames, a moving test pattern with the five dials drawn
// over it, through OpenCV's FFmpeg writer (MJPG, as the program recorded
// before) and through the program's own recording writer, then decodes
// both files and prints, per writer, the PSNR of the decoded frames against
// their sources (mean and worst frame, dB) and the bytes per frame. One
// line per writer: "writer opencv-ffmpeg psnr_mean 38.12 psnr_min 37.90
// bytes_per_frame 45678".
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "recording/file_names.h"
#include "recording/video_writer.h"
#include "overlay/dial_fonts.h"
#include "overlay/dial_gauge.h"
#include "overlay/dial_layout.h"
#include "telemetry/channels.h"

// The test pattern from ffmpeg's testsrc2 source, 640 by 480 BGR, with the
// dials of the program over it at moving values.
static std::vector<cv::Mat> Quality_sourceFrames(int count)
{
    std::vector<cv::Mat> frames;
    std::string command = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v " +
                          std::to_string(count) + " -f rawvideo -pix_fmt bgr24 -";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return frames;
    DialFonts_init();
    for (int i = 0; i < count; i++) {
        cv::Mat frame(480, 640, CV_8UC3);
        if (fread(frame.data, frame.total() * frame.elemSize(), 1, pipe) != 1)
            break;
        double phase = (i % 60) / 60.0;
        for (const DialLayoutRow &row : dialLayout) {
            const TelemetryChannelFacts &dial = telemetryChannels[row.channel];
            double value = dial.dialLow + (dial.dialHigh - dial.dialLow) * phase;
            drawGauge(frame, dial.dialLabel, dial.dialLow, dial.dialHigh, value, dial.dialLow, value, row.cx, row.cy);
        }
        frames.push_back(frame);
    }
    pclose(pipe);
    return frames;
}

static void Quality_report(const char *name, const std::string &path, const std::vector<cv::Mat> &sources)
{
    cv::VideoCapture reader(path, cv::CAP_FFMPEG);
    double sum = 0.0, worst = 1e9;
    size_t decoded = 0;
    cv::Mat frame;
    while (decoded < sources.size() && reader.read(frame)) {
        double psnr = cv::PSNR(frame, sources[decoded]);
        sum += psnr;
        worst = psnr < worst ? psnr : worst;
        decoded++;
    }
    struct stat info;
    long long bytes = stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
    if (decoded != sources.size()) {
        printf("writer %s decoded %zu of %zu frames\n", name, decoded, sources.size());
        return;
    }
    printf("writer %s psnr_mean %.2f psnr_min %.2f bytes_per_frame %lld\n", name, sum / decoded, worst,
           bytes / (long long)decoded);
}

int main(int argc, char **argv)
{
    int count = argc > 1 ? atoi(argv[1]) : 120;
    std::vector<cv::Mat> sources = Quality_sourceFrames(count);
    if (sources.empty()) {
        fprintf(stderr, "dialcam-recording-quality: ffmpeg gave no test pattern\n");
        return 1;
    }
    char folder[] = "/tmp/dialcam-quality-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
        return 1;

    cv::VideoWriter library;
    if (!library.open("library.avi", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0,
                      cv::Size(640, 480), true))
        return 1;
    for (const cv::Mat &frame : sources)
        library.write(frame);
    library.release();

    if (VideoWriter_open(30.0) != 0)
        return 1;
    for (const cv::Mat &frame : sources)
        if (VideoWriter_write(frame) != 0)
            return 1;
    if (VideoWriter_release() != 0)
        return 1;

    Quality_report("opencv-ffmpeg", "library.avi", sources);
    Quality_report("dialcam", RECORDING_VIDEO_FILE_NAME, sources);
    unlink("library.avi");
    unlink(RECORDING_VIDEO_FILE_NAME);
    rmdir(folder);
    return 0;
}
