// The GPS client against a private gpsd replaying a generated log, and
// without any gpsd.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "gps/gps_client.h"
#include "gps/gps_retry.h"
#include "tests/gps/gpsfake_server.h"
#include "tests/gps/track_log.h"

namespace {

// Bounds on waits that only catch a hang; a loaded machine stays well inside.
const int WHOLE_REPLAY_MS = 60000;
// Generous: gpsfake (a Python program) starts slowly on a loaded machine.
const int FIRST_FIX_MS = 60000;
const int LOSS_NOTICED_MS = 10000;

class GpsClientWithGpsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = Gpsfake_missing();
        if (!missing.empty())
            GTEST_SKIP() << "gpsfake cannot run: " << missing;
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
        // About 5 s of fixes, dated well away from today: the client must
        // give the receiver's times, not the times the fixes arrived.
        logPath = folder + "/drive.nmea";
        // Three of the generator's options are set only to shape the log; the test reads the log
        // back and compares the client with it, not with `truth`.
        ASSERT_EQ(TrackLog_generate({"--laps", "0", "--speed", "80", "--run-out", "60", "--start-utc", "2025-03-01T12:00:00"},
                                    logPath, &truth),
                  "");
        // `logFixes` is the reference. Every fix the client reports must match one of these by its
        // millisecond key.
        ASSERT_EQ(TrackLog_readNmea(logPath, &logFixes), "");
        std::string failure = Gpsfake_start(&server, logPath, folder);
        if (!failure.empty())
            GTEST_SKIP() << "gpsfake cannot run: " << failure;
        char address[64];
        // `server.port` was chosen by `Gpsfake_start`, and gpsfake listens on it on the loopback.
        snprintf(address, sizeof address, "127.0.0.1:%d", server.port);
        ASSERT_EQ(GpsClient_setServer(&client, address), 1);
    }
    void TearDown() override
    {
        GpsClient_close(&client);
        // This also runs after a skip in `SetUp`. `Gpsfake_stop` returns 0 for a server that never
        // started, and the empty check skips removing a folder that was never made.
        EXPECT_EQ(Gpsfake_stop(&server), 0) << "shared-memory segments of gpsd left behind";
        if (!folder.empty())
            Folder_remove(folder);
    }

    // Polls until the fix dated lastS arrived or timeoutMs passed; false
    // with the reason when the connection is lost.
    bool collectUntil(double lastS, int timeoutMs, std::vector<GpsFix> *fixes, std::string *lost)
    {
        // The deadline is checked only between polls, so the loop can run up to one 200 ms poll
        // past `timeoutMs`.
        double deadline = TestClock_ms() + timeoutMs;
        // The loop ends once the newest fix reaches `lastS`. With `lastS` 0.0, any first fix ends
        // it. On timeout it still returns true, so callers check what was collected.
        while (TestClock_ms() < deadline && (fixes->empty() || fixes->back().timeS < lastS)) {
            GpsFixes batch;
            // A negative result means the connection was lost. `GpsClient_reason` is read at once,
            // before anything else touches the client.
            int result = GpsClient_poll(&client, 200, &batch);
            if (result < 0) {
                *lost = GpsClient_reason(&client);
                return false;
            }
            fixes->insert(fixes->end(), batch.fix, batch.fix + batch.count);
        }
        return true;
    }

    std::string folder;
    std::string logPath;
    TrackTruth truth;
    std::vector<NmeaLogFix> logFixes;
    GpsfakeServer server;
    GpsClient client = {};
};

// Seconds become integer milliseconds so that fixes parsed separately by the client and the log
// reader compare exactly. For example, 12.0999999 s and 12.1 s both give 12100.
long long millisecondKey(double epochS)
{
    return std::llround(epochS * 1000.0);
}

TEST_F(GpsClientWithGpsd, ReadsEveryFixWithTheReceiversTimeAndPosition)
{
    ASSERT_EQ(GpsClient_open(&client), 1) << GpsClient_reason(&client);
    std::vector<GpsFix> fixes;
    std::string lost;
    ASSERT_TRUE(collectUntil(logFixes.back().epochS, WHOLE_REPLAY_MS, &fixes, &lost)) << lost;
    ASSERT_FALSE(fixes.empty());
    // The last fix read has the log's last time, so the replay ran to its end within the bound.
    EXPECT_EQ(millisecondKey(fixes.back().timeS), millisecondKey(logFixes.back().epochS)) << "the replay did not finish";

    // gpsd may start before the client connects, so the first fixes can be
    // missing; from the first one read, every fix comes once and in order.
    std::map<long long, size_t> logIndex;
    // This maps each millisecond key to the fix's index in the log, so a reported fix can be found
    // by its time.
    for (size_t i = 0; i < logFixes.size(); i++)
        logIndex[millisecondKey(logFixes[i].epochS)] = i;
    // At 10 fixes a second, a replay of about 5 s must yield at least 10 fixes even if the first
    // ones were missed.
    EXPECT_GE(fixes.size(), 10u);
    size_t previous = 0;
    for (size_t i = 0; i < fixes.size(); i++) {
        const GpsFix &fix = fixes[i];
        auto found = logIndex.find(millisecondKey(fix.timeS));
        ASSERT_NE(found, logIndex.end()) << "a fix at " << std::fixed << fix.timeS << " that is not in the log";
        const NmeaLogFix &expected = logFixes[found->second];
        SCOPED_TRACE("fix " + std::to_string(found->second));
        if (i > 0) {
            // Consecutive log indices show that no fix was dropped or delivered twice after the
            // first one read.
            EXPECT_EQ(found->second, previous + 1) << "a fix lost or repeated";
        }
        previous = found->second;
        // gpsd knows the fix is 3D once it has seen a GGA: from the second fix.
        EXPECT_EQ(fix.mode, i == 0 ? fix.mode : 3);
        EXPECT_TRUE(fix.mode == 2 || fix.mode == 3) << fix.mode;
        // 1e-8 degrees of latitude is about a millimetre, so the client must pass the logged
        // position on unrounded.
        EXPECT_NEAR(fix.latitudeDeg, expected.latitudeDeg, 1e-8);
        EXPECT_NEAR(fix.longitudeDeg, expected.longitudeDeg, 1e-8);
        EXPECT_NEAR(fix.speedMps, expected.speedMps, 0.002);
        EXPECT_NEAR(fix.trackDeg, expected.trackDeg, 0.002);
        if (i > 0) {
            // The subtraction is taken as signed 32 bits so that a tick counter wrapping between
            // two fixes still counts as moving forward. For example, 0xFFFFFFF0 to 0x10 gives +32.
            EXPECT_GE((int32_t)(fix.receivedTick - fixes[i - 1].receivedTick), 0);
        }
    }
}

TEST_F(GpsClientWithGpsd, ReportsTheLossWhenGpsdEnds)
{
    ASSERT_EQ(GpsClient_open(&client), 1) << GpsClient_reason(&client);
    std::vector<GpsFix> fixes;
    std::string lost;
    // `lastS` 0.0 stops at the first fix: only a live connection is needed before gpsd is ended.
    ASSERT_TRUE(collectUntil(0.0, FIRST_FIX_MS, &fixes, &lost)) << lost;
    ASSERT_FALSE(fixes.empty()) << "no fix within " << FIRST_FIX_MS << " ms";

    EXPECT_EQ(Gpsfake_stop(&server), 0) << "shared-memory segments of gpsd left behind";
    int result = 0;
    double deadline = TestClock_ms() + LOSS_NOTICED_MS;
    // Polling continues until the loss shows as -1 or `LOSS_NOTICED_MS` passes. `result` starts at
    // 0 so the loop runs at least once.
    while (result >= 0 && TestClock_ms() < deadline) {
        GpsFixes batch;
        result = GpsClient_poll(&client, 200, &batch);
    }
    ASSERT_EQ(result, -1) << "the end of gpsd went unnoticed";
    std::string expected = "lost the connection to gpsd at 127.0.0.1:" + std::to_string(server.port);
    // `rfind(expected, 0) == 0` is a prefix test. The reason may carry more text after the
    // address.
    EXPECT_EQ(std::string(GpsClient_reason(&client)).rfind(expected, 0), 0u) << GpsClient_reason(&client);

    // Closed now: polling says so, and a new try finds no server.
    GpsFixes batch;
    EXPECT_EQ(GpsClient_poll(&client, 0, &batch), -1);
    // The server kept its port when stopped, so reopening aims at the same address, where nothing
    // listens now.
    EXPECT_EQ(GpsClient_open(&client), -1);
    expected = "cannot connect to gpsd at 127.0.0.1:" + std::to_string(server.port);
    EXPECT_EQ(std::string(GpsClient_reason(&client)).rfind(expected, 0), 0u) << GpsClient_reason(&client);
}

TEST(GpsClientWithoutGpsd, SaysWhyThereIsNoGps)
{
    // The port was free when checked, so connecting to it should be refused.
    int port = Gpsfake_freePort();
    ASSERT_NE(port, 0);
    GpsClient client;
    std::string server = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(GpsClient_setServer(&client, server.c_str()), 1);

    GpsFixes fixes;
    // Polling before any open fails with a fixed reason, not with a connection error.
    EXPECT_EQ(GpsClient_poll(&client, 0, &fixes), -1) << "polled without a connection";
    EXPECT_STREQ(GpsClient_reason(&client), "not connected to gpsd");

    ASSERT_EQ(GpsClient_open(&client), -1);
    std::string reason = GpsClient_reason(&client);
    // The reason must begin with the address and a colon. What follows is system error text and is
    // not checked.
    EXPECT_EQ(reason.rfind("cannot connect to gpsd at " + server + ": ", 0), 0u) << reason;
    char line[600];
    // 600 bytes hold the reason plus the wrapping text that `GpsRetry_formatLoss` adds.
    GpsRetry_formatLoss(reason.c_str(), line, sizeof line);
    EXPECT_EQ(std::string(line), "ERROR: No GPS (" + reason + "), retrying");
    // Closing a client that never connected still reports 1.
    EXPECT_EQ(GpsClient_close(&client), 1);
}

// When the port is missing it defaults to 2947. An IPv6 host must be in brackets. The port must be
// all decimal digits from 1 to 65535.
TEST(GpsClientServer, HostAndPortFromText)
{
    const struct {
        const char *text;
        int accepted;
        const char *host;
        const char *port;
    } cases[] = {
        {"localhost:2947", 1, "localhost", "2947"},
        {"localhost", 1, "localhost", "2947"},
        {"192.168.1.20:3000", 1, "192.168.1.20", "3000"},
        {"[::1]:2948", 1, "::1", "2948"},
        {"[::1]", 1, "::1", "2947"},
        {"", 0, "", ""},
        {":2947", 0, "", ""},
        {"localhost:", 0, "", ""},
        {"localhost:0", 0, "", ""},
        {"localhost:65536", 0, "", ""},
        {"localhost:29x", 0, "", ""},
        {"localhost:-5", 0, "", ""},
        {"::1", 0, "", ""},
        {"[::1", 0, "", ""},
        {"[::1]x", 0, "", ""},
    };
    for (const auto &c : cases) {
        GpsClient client;
        EXPECT_EQ(GpsClient_setServer(&client, c.text), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_STREQ(client.host, c.host) << c.text;
            EXPECT_STREQ(client.port, c.port) << c.text;
        }
    }
    GpsClient client;
    // A 300-character host is refused rather than cut short.
    EXPECT_EQ(GpsClient_setServer(&client, (std::string(300, 'h') + ":2947").c_str()), 0) << "host name too long";
}

TEST(GpsRetryTiming, OneReportPerLossAndATryEveryTwoSeconds)
{
    // From 0xFFFFFF00, adding 2000 ms wraps past zero, so `GpsRetry` must compare ticks modulo
    // 2^32.
    for (uint32_t start : {1000u, 0xFFFFFF00u}) {  // also across the tick count's wrap
        SCOPED_TRACE(start);
        GpsRetry retry;
        GpsRetry_init(&retry);
        // The retry sequence is checked in order: a try is due at once, the first failure is
        // reported, and the next try is due only 2000 ms later.
        EXPECT_EQ(GpsRetry_due(&retry, start), 1) << "the first try waits";
        EXPECT_EQ(GpsRetry_failed(&retry, start), 1) << "the loss is not reported";
        EXPECT_EQ(GpsRetry_due(&retry, start + 1999), 0);
        EXPECT_EQ(GpsRetry_due(&retry, start + 2000), 1);
        // A failure of the same loss is not reported again.
        EXPECT_EQ(GpsRetry_failed(&retry, start + 2000), 0) << "the same loss reported twice";
        EXPECT_EQ(GpsRetry_due(&retry, start + 3000), 0);
        GpsRetry_connected(&retry);
        // After `GpsRetry_connected`, a try is due at once again and the next failure counts as a
        // new loss.
        EXPECT_EQ(GpsRetry_due(&retry, start + 3001), 1);
        EXPECT_EQ(GpsRetry_failed(&retry, start + 9000), 1) << "a new loss is not reported";
    }
}

}  // namespace
