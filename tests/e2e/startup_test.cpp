// Start-up of the whole program: the ECU link's init exchange, the failure
// to open the serial device, and a worker that cannot be started.
#include <gtest/gtest.h>

#include "tests/support/rig.h"
#include "tests/support/run_checks.h"

namespace {

class StartupTest : public RigTest {};

TEST_F(StartupTest, MissingSerialDeviceEndsWithMinusOne)
{
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Process_wait(&rig.program, 10000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 255);
    EXPECT_EQ(Rig_programErr(&rig), "Can't open device\n: No such file or directory\n");
    EXPECT_EQ(Rig_programOut(&rig), "ERROR: Cound not open SSM Device\n");
    EXPECT_FALSE(File_exists(rig.work + "/capture.avi"));
}

// The compositor's thread (the third start, after the poller and the disk
// sync) cannot be started: one ERROR line, the start-up failure's status,
// the empty recording removed, and nothing hangs.
TEST_F(StartupTest, WorkerThatCannotStartEndsLikeAFailedStart)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    ASSERT_TRUE(Rig_makeCamera(&rig, "testsrc2=size=320x240:rate=30", 2.0));
    ASSERT_TRUE(Rig_startProgram(&rig, true, {"DIALCAM_TESTBED_FAIL_WORKER_START=3"}));
    ASSERT_TRUE(Process_wait(&rig.program, 15000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 255);
    std::string out = Rig_programOut(&rig);
    const std::string error = "ERROR: Could not start the compositor worker\n";
    ASSERT_GE(out.size(), error.size()) << out;
    EXPECT_EQ(out.substr(out.size() - error.size()), error) << out;
    EXPECT_EQ(out.find("ERROR"), out.size() - error.size()) << "one ERROR line only: " << out;
    EXPECT_EQ(Rig_programErr(&rig), "");
    EXPECT_FALSE(File_exists(rig.work + "/capture.avi"));
    EXPECT_FALSE(File_exists(rig.work + "/capture.csv"));
}

// The dump is 128 entries of "%x " and a newline.
static int DumpEntries(const std::string &dumpLine)
{
    int entries = 0;
    for (char c : dumpLine)
        entries += c == ' ';
    return entries;
}

TEST_F(StartupTest, InitExchangeIsDumpedThenQEndsTheProgram)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {}));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS));
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, 10000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0);

    std::string out = Rig_programOut(&rig);
    ASSERT_EQ(out.rfind("SSM_open()\n", 0), 0u) << out;
    std::string dump = out.substr(11, out.find('\n', 11) - 11 + 1);
    EXPECT_EQ(dump.rfind("80 10 f0 1 bf 40 80 f0 10 ", 0), 0u) << dump;
    EXPECT_EQ(DumpEntries(dump), 128);
    std::string log = File_read(rig.simLog);
    std::string firstRequest = log.substr(0, log.find('\n'));
    EXPECT_EQ(firstRequest.substr(firstRequest.find(' ') + 1), "80 10 F0 01 BF 40");
}

TEST_F(StartupTest, SilentEcuGivesAZeroDumpAndStartUpGoesOn)
{
    ASSERT_TRUE(Rig_startSimulator(&rig, {"--silent"}));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS));
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, 10000));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0);

    std::string zeros;
    for (int i = 0; i < 128; i++)
        zeros += "0 ";
    EXPECT_EQ(Rig_programOut(&rig).rfind("SSM_open()\n" + zeros + "\n", 0), 0u);
}

}  // namespace
