// The whole program on an ECU line as a car has it: one reply that comes
// late, and an adapter that drops out and comes back under the same name.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/run_checks.h"
#include "tests/support/rig.h"

namespace {

const char *const darkCamera = "color=c=black:size=320x240:rate=30";
const char *const lostLine = "ERROR: Lost the SSM Device, reconnecting\n";
// Requests for the two temperatures, read first in the poller's 30th cycle.
const char *const coolantRequest = "80 10 F0 05 A8 00 00 00 08 35";
const char *const intakeAirRequest = "80 10 F0 05 A8 00 00 00 12 3F";

size_t Occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class EcuRoadTest : public RigTest {
protected:

    void startWithLiveCamera()
    {
        ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 60));
        ASSERT_TRUE(Rig_startProgram(&rig, true));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    }

    // Waits until the simulator has been asked for both temperatures, then
    // until the window shows every dial at its reading. On a loaded machine
    // the simulator can answer one temperature too late for its exchange,
    // which then gives no reading; the next request for it comes some 30
    // cycles later. A line that stays shifted never gets there.
    void waitForEveryReading()
    {
        ASSERT_TRUE(File_waitForText(rig.simLog, intakeAirRequest, 30000)) << File_read(rig.simLog);
        std::string shot = rig.root + "/shown.png";
        double deadline = TestClock_ms() + 40000;
        bool right = false;
        while (!right && TestClock_ms() < deadline) {
            TestClock_sleepMs(500);
            right = Rig_screenshot(&rig, shot) && Run_needlesAt(cv::imread(shot), RUN_FIXED_DIAL_READINGS);
        }
        EXPECT_TRUE(right) << "the window did not show every reading within 40 s";
    }

    // Checks the last second of the recording: q only once the recording,
    // started anew at the rate line, holds a second of frames (a row each).
    void quitAndExpectNeedlesRight()
    {
        ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << Rig_programOut(&rig);
        ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 31, 60000)) << "less than a second recorded";
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
        ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS)) << "still running " << RUN_QUIT_BOUND_MS
                                                                    << " ms after q";
        EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
        EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
        // A reply late on a loaded machine can leave a channel missing for
        // a few frames (its needle parked), which is right; within the last
        // second some frame shows every needle at its reading.
        std::vector<cv::Mat> last = Run_lastFrames(rig.work + "/capture.avi", 30);
        ASSERT_FALSE(last.empty());
        bool right = false;
        for (const cv::Mat &frame : last)
            right = right || Run_needlesAt(frame, RUN_FIXED_DIAL_READINGS);
        EXPECT_TRUE(right) << "no frame of the last second shows every reading";
    }

};

// Without the receive queue emptied before each request, the late reply's
// bytes would shift every later exchange and the dials would show address
// bytes for the rest of the run.
TEST_F(EcuRoadTest, OneLateReplyLeavesEveryNeedleRight)
{
    std::vector<std::string> simulator = RUN_FIXED_READINGS;
    simulator.insert(simulator.end(), {"--late-once", "5:150"});
    ASSERT_TRUE(Rig_startSimulator(&rig, simulator));
    startWithLiveCamera();
    waitForEveryReading();
    quitAndExpectNeedlesRight();
    EXPECT_EQ(Occurrences(Rig_programOut(&rig), lostLine), 0u);
}

// The line hangs up 4 s into the run and a new simulator takes the same
// device name 3 s later: the program says once that it lost the device,
// opens the new one with its init exchange and goes on polling.
TEST_F(EcuRoadTest, DeviceThatHangsUpAndComesBackIsReconnected)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    double simulatorStart = TestClock_ms();
    startWithLiveCamera();
    TestClock_sleepMs((int)std::max(0.0, 4000 - (TestClock_ms() - simulatorStart)));
    Process_signal(&rig.sim, SIGTERM);  // closes the line and removes its name
    ASSERT_TRUE(Process_wait(&rig.sim, 3000));
    TestClock_sleepMs(3000);
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));

    // The poller's cycle count goes on where it stopped, so the temperatures
    // come some cycles after the return; until then they show the lost line.
    ASSERT_TRUE(File_waitForText(rig.simLog, coolantRequest, 30000)) << File_read(rig.simLog);
    waitForEveryReading();
    quitAndExpectNeedlesRight();

    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(Occurrences(out, lostLine), 1u) << out;
    ASSERT_EQ(Occurrences(out, "SSM_open()\n"), 2u) << out;
    size_t second = out.find("SSM_open()\n", out.find(lostLine));
    ASSERT_NE(second, std::string::npos) << "no open after the loss:\n" << out;
    // The main thread's rate line may come between the line and the dump,
    // which follows the init exchange's wait; both stay whole lines.
    std::string afterOpen = out.substr(second + 11);
    size_t rateLine = afterOpen.find('.');
    if (rateLine != std::string::npos && rateLine < afterOpen.find(' '))
        afterOpen.erase(0, afterOpen.find('\n') + 1);
    EXPECT_TRUE(Run_dumpIs(Run_initDump("SSM_open()\n" + afterOpen), Run_initEcho(), 32 + 6)) << out;
    // The open error of the first attempt, while the name was away, once.
    EXPECT_LE(Occurrences(Rig_programErr(&rig), "Can't open device\n"), 1u) << Rig_programErr(&rig);

    std::string log = File_read(rig.simLog);
    size_t firstRequest = log.find(' ');
    ASSERT_NE(firstRequest, std::string::npos);
    EXPECT_EQ(log.compare(firstRequest + 1, 17, "80 10 F0 01 BF 40"), 0) << "the new line began with:\n" << log;
}

// While the device is away the program tries to open it again about once a
// second, not in a tight loop that would keep a small car computer busy. A
// file that is no serial device stands in its place: each try opens it (and
// gives up on it), which inotify counts from outside.
TEST_F(EcuRoadTest, DeviceAwayIsTriedAboutOnceASecond)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    startWithLiveCamera();
    Process_signal(&rig.sim, SIGTERM);  // closes the line and removes its name
    ASSERT_TRUE(Process_wait(&rig.sim, 3000));
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, lostLine, 10000)) << Rig_programOut(&rig);
    std::string standIn = rig.devices + "/COM2";
    ASSERT_EQ(system(("touch '" + standIn + "'").c_str()), 0);
    int watcher = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, standIn.c_str(), IN_OPEN), 0);

    const double watchMs = 8000;
    double end = TestClock_ms() + watchMs;
    int opens = 0;
    for (double now = TestClock_ms(); now < end; now = TestClock_ms()) {
        struct pollfd ready = {watcher, POLLIN, 0};
        if (poll(&ready, 1, (int)(end - now)) <= 0)
            continue;
        char events[4096];
        ssize_t length = read(watcher, events, sizeof events);
        for (ssize_t at = 0; at < length;) {
            const struct inotify_event *event = (const struct inotify_event *)(events + at);
            opens += (event->mask & IN_OPEN) != 0;
            at += (ssize_t)sizeof(struct inotify_event) + event->len;
        }
    }
    close(watcher);
    // About eight tries in eight seconds; a try every 100 ms would make
    // eighty. The range is wide for a loaded machine.
    EXPECT_GE(opens, 4) << "tries in " << watchMs << " ms";
    EXPECT_LE(opens, 16) << "tries in " << watchMs << " ms";

    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
}

}  // namespace

namespace {

// The batched SSM link through the whole program (chosen with
// --set ecu.protocol=ssm-batched): the needles right on the last recorded frame,
// every CSV cell either the simulator's reading or empty before its first
// reading, and the readings' age small while the line is healthy.
TEST_F(EcuRoadTest, BatchedLinkGivesRightDialsAndRows)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 60));
    ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--set", "ecu.protocol=ssm-batched"}));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    // Three seconds, and at least the header and 30 rows: a loaded machine
    // or a sanitizer build records fewer frames a second. A bound that only
    // catches a hang.
    TestClock_sleepMs(3000);
    ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 31, 60000)) << "fewer than 30 rows";
    quitAndExpectNeedlesRight();
    EXPECT_EQ(Occurrences(Rig_programOut(&rig), lostLine), 0u);
    // Every request named the due addresses together: no single read.
    EXPECT_EQ(Occurrences(File_read(rig.simLog), "80 10 F0 05 A8"), 0u) << File_read(rig.simLog);

    std::string header;
    int cutLines = 0;
    std::vector<std::vector<std::string>> rows = Run_csvRows(rig.work + "/capture.csv", &header, &cutLines);
    ASSERT_GE(rows.size(), 30u);
    const char *const readings[] = {"4500.00", "100.00", "0.00", "90.00", "25.00"};
    size_t complete = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_EQ(rows[i].size(), 8u) << "row " << i;
        bool all = true;
        for (int channel = 0; channel < 5; channel++) {
            const std::string &cell = rows[i][2 + channel];
            all = all && !cell.empty();
            EXPECT_TRUE(cell.empty() || cell == readings[channel]) << "row " << i << ": " << cell;
        }
        if (!all)
            continue;
        complete++;
        // A bound that only catches an age that never resets or is in the
        // wrong unit: a healthy line answers many times a second.
        ASSERT_FALSE(rows[i][7].empty()) << "row " << i;
        EXPECT_LT(atol(rows[i][7].c_str()), 2000) << "row " << i;
    }
    EXPECT_GT(complete, rows.size() / 2);
}

// A noisy line (a share of the reply bytes changed on the way) through the
// whole program, for both kinds of SSM link: every CSV cell is either the
// simulator's reading or empty, never a value made of a damaged reply.
TEST_F(EcuRoadTest, NoisyLinePutsNoWrongValueInAnyRow)
{
    const char *const readings[] = {"4500.00", "100.00", "0.00", "90.00", "25.00"};
    for (const char *protocol : {"ssm", "ssm-batched"}) {
        SCOPED_TRACE(protocol);
        std::vector<std::string> options = RUN_FIXED_READINGS;
        options.insert(options.end(), {"--corrupt", "0.04", "--seed", "5"});
        ASSERT_TRUE(Rig_startSimulator(&rig, options));
        ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 60));
        ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--set", std::string("ecu.protocol=") + protocol}));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
        ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
        // Four seconds, and at least the header and 30 rows (fewer frames a
        // second on a loaded machine). A bound that only catches a hang.
        TestClock_sleepMs(4000);
        ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 31, 60000)) << "fewer than 30 rows";
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
        ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
        EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);

        std::string header;
        std::vector<std::vector<std::string>> rows = Run_csvRows(rig.work + "/capture.csv", &header);
        ASSERT_GE(rows.size(), 30u);
        size_t withEngineSpeed = 0;
        for (size_t i = 0; i < rows.size(); i++) {
            ASSERT_EQ(rows[i].size(), 8u) << "row " << i;
            for (int channel = 0; channel < 5; channel++) {
                const std::string &cell = rows[i][2 + channel];
                EXPECT_TRUE(cell.empty() || cell == readings[channel]) << "row " << i << ": " << cell;
            }
            withEngineSpeed += !rows[i][2].empty();
        }
        EXPECT_GT(withEngineSpeed, rows.size() / 2) << "the noise left too few readings to tell";
        Rig_destroy(&rig);
        ASSERT_TRUE(Rig_create(&rig));
    }
}

}  // namespace

namespace {

// A CAN car behind a genuine ELM327 with the readings of RUN_FIXED_READINGS:
// 4500 rpm (0x4650 quarter revolutions), 100 km/h, manifold pressure equal
// to the outside 101 kPa (no boost), coolant 90 C, intake air 25 C; and an
// air flow of 30.00 g/s (3000 hundredths) for a channel of one's own.
const std::vector<std::string> ELM327_FIXED_CAR = {
    "--personality", "can", "--pid", "0C=4650", "--pid", "0D=64", "--pid", "0B=65", "--pid", "33=65",
    "--pid", "05=82", "--pid", "0F=41", "--pid", "10=0BB8"};

// The five built-in channels (the built-in dials name them), the air flow
// from PID 10's two bytes, and the oil temperature from PID 5C, which the
// simulated car does not have.
const char *const ELM327_CONFIG = R"([ecu]
protocol = "elm327"
[[channel]]
name = "engine_speed_rpm"
builtin = "rpm"
[[channel]]
name = "road_speed_kmh"
builtin = "speed"
[[channel]]
name = "boost_bar"
builtin = "boost"
[[channel]]
name = "coolant_c"
builtin = "coolant"
[[channel]]
name = "intake_air_c"
builtin = "intakeAir"
[[channel]]
name = "air_flow_gs"
unit = "g/s"
obd_pid = 0x10
bytes = 2
scale = 0.01
[[channel]]
name = "oil_temp_c"
unit = "°C"
obd_pid = 0x5C
offset = -40.0
)";

// The mode 01 requests in the simulator's log ("TIME 010C0D0B1" lines),
// each as its PIDs (two hex digits each, the response count left off).
std::vector<std::vector<std::string>> ObdRequests(const std::string &log)
{
    std::vector<std::vector<std::string>> requests;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, 2, "01") != 0)
            continue;
        std::string pids = line.substr(space + 3);
        std::vector<std::string> request;
        for (size_t at = 0; at + 2 <= pids.size(); at += 2)
            request.push_back(pids.substr(at, 2));
        requests.push_back(request);
    }
    return requests;
}

size_t RequestsFor(const std::vector<std::vector<std::string>> &requests, const std::string &pid)
{
    size_t count = 0;
    for (const std::vector<std::string> &request : requests)
        count += std::find(request.begin(), request.end(), pid) != request.end();
    return count;
}

// The ELM327 link through the whole program: the adapter found and the car
// polled several PIDs to a request, the needles right on the last recorded
// frame, every CSV cell the car's reading or empty before its first one, the
// PID the car lacks reported once and never given a value, and the
// readings' age small.
TEST_F(EcuRoadTest, Elm327CanCarGivesRightDialsAndRows)
{
    ASSERT_TRUE(Rig_startElm327Simulator(&rig, ELM327_FIXED_CAR));
    ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 60));
    std::string config = rig.root + "/dialcam.toml";
    FILE *file = fopen(config.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs(ELM327_CONFIG, file);
    fclose(file);
    ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--config", config}));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, "protocol A6", 20000)) << Rig_programOut(&rig);
    // The temperatures come about once a second: a few of their requests.
    double deadline = TestClock_ms() + 30000;
    while (RequestsFor(ObdRequests(File_read(rig.simLog)), "05") < 3 && TestClock_ms() < deadline)
        TestClock_sleepMs(200);
    quitAndExpectNeedlesRight();

    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(Occurrences(out, "ELM327 v1.5 at 38400 baud, protocol A6 (ISO 15765-4 CAN 11/500)\n"), 1u) << out;
    EXPECT_EQ(Occurrences(out, "The car does not report PID 5C: no readings for the channel read from it\n"), 1u)
        << out;
    EXPECT_EQ(Occurrences(out, "ERROR: Lost"), 0u) << out;
    // Several PIDs to a request with the response count: the fast three
    // always together, never one alone; the temperatures far less often.
    std::string log = File_read(rig.simLog);
    std::vector<std::vector<std::string>> requests = ObdRequests(log);
    size_t fast = Occurrences(log, " 010C0D0B");
    EXPECT_GT(fast, 20u) << log;
    EXPECT_EQ(fast, RequestsFor(requests, "0C")) << log;
    EXPECT_LT(RequestsFor(requests, "05"), fast / 2) << log;

    std::string header;
    std::vector<std::vector<std::string>> rows = Run_csvRows(rig.work + "/capture.csv", &header);
    EXPECT_EQ(header, "frame,time_ms,engine_speed_rpm,road_speed_kmh,boost_bar,coolant_c,intake_air_c,air_flow_gs,"
                      "oil_temp_c,ecu_age_ms");
    // A few seconds of frames; under a sanitizer's slow pace maybe one.
    ASSERT_FALSE(rows.empty());
    const char *const readings[] = {"4500.00", "100.00", "0.00", "90.00", "25.00", "30.00"};
    size_t complete = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_EQ(rows[i].size(), 10u) << "row " << i;
        bool all = true;
        for (int channel = 0; channel < 6; channel++) {
            const std::string &cell = rows[i][2 + channel];
            all = all && !cell.empty();
            EXPECT_TRUE(cell.empty() || cell == readings[channel]) << "row " << i << ": " << cell;
        }
        EXPECT_EQ(rows[i][8], "") << "row " << i << ": a value for the PID the car lacks";
        if (!all)
            continue;
        complete++;
        ASSERT_FALSE(rows[i][9].empty()) << "row " << i;
        EXPECT_LT(atol(rows[i][9].c_str()), 2000) << "row " << i;
    }
    EXPECT_GT(complete, rows.size() / 2);
}

// The adapter's line hangs up and a new adapter takes the same device name
// 2 s later: the program says once, in the ELM327 kind's words, that it lost
// the device, sets the new adapter up, finds the car again and its dials
// come back.
TEST_F(EcuRoadTest, Elm327DeviceThatHangsUpAndComesBackIsReconnected)
{
    const std::string found = "ELM327 v1.5 at 38400 baud, protocol A6 (ISO 15765-4 CAN 11/500)\n";
    const std::string lost = "ERROR: Lost the ELM327 Device, reconnecting\n";
    ASSERT_TRUE(Rig_startElm327Simulator(&rig, ELM327_FIXED_CAR));
    ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 60));
    ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--set", "ecu.protocol=elm327"}));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, found, 20000)) << Rig_programOut(&rig);
    Process_signal(&rig.sim, SIGTERM);  // closes the line and removes its name
    ASSERT_TRUE(Process_wait(&rig.sim, 3000));
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, lost, 10000)) << Rig_programOut(&rig);
    TestClock_sleepMs(2000);
    ASSERT_TRUE(Rig_startElm327Simulator(&rig, ELM327_FIXED_CAR));

    double deadline = TestClock_ms() + 40000;
    while (Occurrences(Rig_programOut(&rig), found) < 2 && TestClock_ms() < deadline)
        TestClock_sleepMs(200);
    ASSERT_EQ(Occurrences(Rig_programOut(&rig), found), 2u) << Rig_programOut(&rig);
    std::string shot = rig.root + "/shown.png";
    bool right = false;
    while (!right && TestClock_ms() < deadline) {
        TestClock_sleepMs(500);
        right = Rig_screenshot(&rig, shot) && Run_needlesAt(cv::imread(shot), RUN_FIXED_DIAL_READINGS);
    }
    EXPECT_TRUE(right) << "the window did not show every reading again";
    quitAndExpectNeedlesRight();
    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(Occurrences(out, lost), 1u) << out;
    EXPECT_EQ(Occurrences(out, "SSM"), 0u) << out;
    // The new line began with the adapter's set-up.
    std::string log = File_read(rig.simLog);
    EXPECT_EQ(log.compare(log.find(' ') + 1, 3, "ATZ"), 0) << log;
}

// A line speed the serial line does not have is refused before anything is
// opened; one it has is taken.
TEST_F(EcuRoadTest, Elm327LineSpeedIsCheckedBeforeAnythingOpens)
{
    ASSERT_TRUE(Rig_startElm327Simulator(&rig, {}));
    ASSERT_TRUE(Rig_makeCamera(&rig, darkCamera, 5));
    ASSERT_TRUE(Rig_startProgram(&rig, true, {}, {"--set", "ecu.protocol=elm327", "--set", "ecu.baud=12345"}));
    ASSERT_TRUE(Process_wait(&rig.program, 15000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 2);
    EXPECT_EQ(Rig_programErr(&rig),
              "dialcam: [ecu] baud 12345: the serial line does not run at that rate (it runs at 600, 1200, 2400, "
              "4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600)\n");
    EXPECT_EQ(File_read(rig.simLog), "");
}

}  // namespace
