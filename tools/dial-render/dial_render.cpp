// dial-render: draws the five dials for given readings onto a 640x480 image
// and writes it as a PNG, so the dials can be looked at without a camera,
// an ECU or a window.
//
//   dial-render OUT.png RPM KMH BOOST COOLANT INTAKE [--min A B C D E] [--max A B C D E]
//
// Minima and maxima default to the readings themselves.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "overlay/dial_fonts.h"
#include "overlay/dial_layout.h"
#include "telemetry/telemetry.h"

namespace {

const int channelCount = TELEMETRY_CHANNEL_COUNT;
const int exitBadInput = 2;

struct RenderRequest {
    const char *outputPath;
    double value[channelCount];
    double minimum[channelCount];
    double maximum[channelCount];
};

void printUsage(void)
{
    std::fprintf(stderr,
                 "usage: dial-render OUT.png RPM KMH BOOST COOLANT INTAKE"
                 " [--min A B C D E] [--max A B C D E]\n"
                 "  draws the five dials for these readings onto a 640x480 image;\n"
                 "  minima and maxima default to the readings\n");
}

// A whole argument that strtod reads as a number (inf and nan included).
int parseNumber(const char *text, double *number)
{
    char *end = nullptr;
    errno = 0;
    double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE) {
        std::fprintf(stderr, "dial-render: not a number: \"%s\"\n", text);
        return 0;
    }
    *number = parsed;
    return 1;
}

int parseFive(char **arguments, double numbers[channelCount])
{
    for (int i = 0; i < channelCount; ++i) {
        if (!parseNumber(arguments[i], &numbers[i])) {
            return 0;
        }
    }
    return 1;
}

// Fills request from the command line; 1 when it is well formed.
int parseArguments(int argc, char **argv, RenderRequest *request)
{
    if (argc < 2 + channelCount) {
        std::fprintf(stderr, "dial-render: expected an output file and five readings\n");
        return 0;
    }
    request->outputPath = argv[1];
    if (!parseFive(argv + 2, request->value)) {
        return 0;
    }
    std::memcpy(request->minimum, request->value, sizeof request->value);
    std::memcpy(request->maximum, request->value, sizeof request->value);

    int next = 2 + channelCount;
    while (next < argc) {
        double *target = nullptr;
        if (std::strcmp(argv[next], "--min") == 0) {
            target = request->minimum;
        } else if (std::strcmp(argv[next], "--max") == 0) {
            target = request->maximum;
        } else {
            std::fprintf(stderr, "dial-render: unexpected argument \"%s\"\n", argv[next]);
            return 0;
        }
        if (argc - next - 1 < channelCount) {
            std::fprintf(stderr, "dial-render: %s needs five numbers\n", argv[next]);
            return 0;
        }
        if (!parseFive(argv + next + 1, target)) {
            return 0;
        }
        next += 1 + channelCount;
    }
    return 1;
}

void storeReadings(const RenderRequest &request)
{
    for (int i = 0; i < channelCount; ++i) {
        TelemetryChannel &channel = Telemetry_channel(i);
        channel.value.store(request.value[i]);
        channel.minimum.store(request.minimum[i]);
        channel.maximum.store(request.maximum[i]);
    }
}

// A grey gradient from dark on the left to light on the right, so both the
// white and the black strokes of the dials show somewhere.
void paintBackground(cv::Mat &image)
{
    for (int x = 0; x < image.cols; ++x) {
        const int level = 40 + 160 * x / (image.cols - 1);
        image.col(x).setTo(cv::Scalar(level, level, level));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    RenderRequest request;
    if (!parseArguments(argc, argv, &request)) {
        printUsage();
        return exitBadInput;
    }
    storeReadings(request);
    DialFonts_init();

    cv::Mat image(480, 640, CV_8UC3);
    paintBackground(image);
    Overlay_drawDials(image);

    // imwrite throws on a file name it has no encoder for; ask first.
    if (!cv::haveImageWriter(request.outputPath) || !cv::imwrite(request.outputPath, image)) {
        std::fprintf(stderr, "dial-render: could not write \"%s\"\n", request.outputPath);
        return 1;
    }
    return 0;
}
