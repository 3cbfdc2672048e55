// Checks shared by the whole-program reliability tests: the console's init
// dump, the rpm needle in a recorded frame, sanitizer reports, and the
// bounds within which a run has to end.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "tests/support/rig.h"

// From q (or a stop signal) to the end of the process: the loop ends at the
// end of its pass (a frame at the camera's pace, well under the second),
// shutdown waits for the ECU exchange under way (at most 75 ms wait plus
// a 670 ms read), then releases everything. The generous margin is for a
// loaded 2-core machine, and wider for sanitizer builds, which run several
// times slower; this guards against hangs, it is not a speed figure.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
enum { RUN_ECU_EXCHANGE_MAX_MS = 75 + 670, RUN_MARGIN_MS = 20000 };
#else
enum { RUN_ECU_EXCHANGE_MAX_MS = 75 + 670, RUN_MARGIN_MS = 4000 };
#endif
enum { RUN_QUIT_BOUND_MS = 1000 + RUN_ECU_EXCHANGE_MAX_MS + RUN_MARGIN_MS };
// The same, when the stop comes during the init exchange's 1000 ms wait:
// the wait first runs to its end.
enum { RUN_EARLY_QUIT_BOUND_MS = RUN_QUIT_BOUND_MS + 1000 };
// From the window to the rate line: five seconds of recording after the
// first frame, which a sanitizer build on a loaded machine composes many
// seconds after the window appears. A bound that only catches a hang.
enum { RUN_RATE_LINE_WAIT_MS = 60000 };
// From the start to the window: the init exchange, the camera, the
// recording and the window toolkit, which a sanitizer build on a loaded
// machine takes many seconds over. A bound that only catches a hang (the
// wait ends at once when the program ends).
enum { RUN_WINDOW_WAIT_MS = 60000 };

// The simulated ECU's fixed readings: 4500 rpm (18000 quarter revolutions:
// high byte 0x46, low byte 0x50) and steady other values.
extern const std::vector<std::string> RUN_FIXED_READINGS;
const double RUN_FIXED_RPM = 4500.0;

// The 128 entries of the init dump line that follows "SSM_open()\n", each
// checked to be "%x " (lower-case hex, no leading zeros, one space), the line
// ending in "\n". Empty when the output holds no such line.
std::vector<int> Run_initDump(const std::string &programOut);

// The first entries of the dump as an ECU link shows them: the echo of the
// init request, then what the ECU sent.
std::vector<int> Run_initEcho(void);

// Whether the dump begins with `prefix` and holds only zeros from entry
// `zerosFrom` on.
::testing::AssertionResult Run_dumpIs(const std::vector<int> &dump, const std::vector<int> &prefix, int zerosFrom);

// The last frame that decodes from a video file; empty when none does.
cv::Mat Run_lastFrame(const std::string &path);
// The last `count` frames (fewer in a shorter file), oldest first.
std::vector<cv::Mat> Run_lastFrames(const std::string &path, size_t count);

// Waits until the program's console holds the rate line: the measured rate
// alone on its line ("29.970030"), printed as the recording starts anew.
bool Run_waitForRateLine(Rig *rig, int timeoutMs);

// Whether the rpm dial's needle (yellow, drawn over a dark camera image)
// stands at `rpm` in the frame.
bool Run_rpmNeedleAt(const cv::Mat &frame, double rpm);

// Whether the needle of the dial of `channel` (a TelemetryChannelId) stands
// at `reading` in the frame.
bool Run_channelNeedleAt(const cv::Mat &frame, int channel, double reading);

// What the five dials show for RUN_FIXED_READINGS, in dial order: 4500 rpm,
// 100 km/h, boost 0, coolant 90, intake air 25. The temperatures are read
// first in the poller's 30th cycle; before that their dials stand at 0.
extern const std::vector<double> RUN_FIXED_DIAL_READINGS;

// Whether every dial's needle stands at its reading (in dial order); the
// failure names the dials that do not.
::testing::AssertionResult Run_needlesAt(const cv::Mat &frame, const std::vector<double> &readings);

// The rows of a "capture.csv": its fields, split at commas, line by line
// after the header; *header gets the header line. A line that does not end
// in CRLF (cut off) is left out and counted in *cutLines when given.
std::vector<std::vector<std::string>> Run_csvRows(const std::string &path, std::string *header,
                                                  int *cutLines = nullptr);

// Standard error holds no report of a sanitizer (address, thread, undefined
// behaviour) or of the window toolkit aborting.
::testing::AssertionResult Run_noCrashReport(const std::string &programErr);
