// The video and its telemetry file as one recording: created, written and
// removed together, and when the disk refuses a frame, its row goes too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/capture_csv.h"
#include "app/recording.h"
#include "app/recording_pair.h"
#include "tests/e2e/run_checks.h"
#include "tests/support/rig.h"
#include "tests/support/working_folder.h"

namespace {

class RecordingPairTest : public InWorkingFolder {
protected:
    void SetUp() override
    {
        InWorkingFolder::SetUp();
        recordingStartTick = 1000;
    }
    void TearDown() override
    {
        RecordingPair_finish();
        InWorkingFolder::TearDown();
    }
    // Frame n: noise (so that every frame is large), taken at tick
    // 1000 + 40 n, road speed n.
    static void makeFrame(int n, cv::Mat *image, FrameTelemetry *telemetry)
    {
        *image = cv::Mat(480, 640, CV_8UC3);
        cv::randu(*image, 0, 255);
        *telemetry = FrameTelemetry();
        telemetry->cameraTick = 1000 + 40 * (uint32_t)n;
        telemetry->readings.channel[1].value = n;
    }
};

TEST_F(RecordingPairTest, RefusedFrameTakesItsRowAlong)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    sighandler_t savedHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(RecordingPair_open(30.0), 1);
    struct rlimit small = saved;
    small.rlim_cur = 3 * 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int refused = 0, written = 0;
    for (int n = 0; n < 200 && refused == 0; n++) {
        cv::Mat image;
        FrameTelemetry telemetry;
        makeFrame(n, &image, &telemetry);
        refused = RecordingPair_write(image, telemetry);
        written += refused == 0;
    }
    RecordingPair_finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(refused, EFBIG);
    ASSERT_GT(written, 2);
    std::string header;
    std::vector<std::vector<std::string>> rows = Run_csvRows(folder + "/" + CAPTURE_CSV_FILE_NAME, &header);
    ASSERT_EQ((int)rows.size(), written);
    for (int n = 0; n < written; n++) {
        EXPECT_EQ(rows[n][0], std::to_string(n));
        EXPECT_EQ(rows[n][1], std::to_string(40 * n)) << "milliseconds since the start tick";
        EXPECT_EQ(rows[n][3], std::to_string(n) + ".00");
    }
    // The refused frame may have left a piece behind, which a decoder
    // still shows as a (damaged) frame: the one frame under way.
    long frames = Video_probe(folder + "/" + RECORDING_FILE_NAME).frames;
    EXPECT_GE(frames, written);
    EXPECT_LE(frames, written + 1);
}

TEST_F(RecordingPairTest, BothFilesOrNeither)
{
    // The telemetry file cannot be created: no video either.
    ASSERT_EQ(mkdir(CAPTURE_CSV_FILE_NAME, 0755), 0);
    EXPECT_EQ(RecordingPair_open(15.0), 0);
    EXPECT_FALSE(RecordingPair_isOpen());
    EXPECT_FALSE(Recording_isOpen());
    ASSERT_EQ(rmdir(CAPTURE_CSV_FILE_NAME), 0);

    // An abandoned recording leaves nothing behind.
    ASSERT_EQ(RecordingPair_open(15.0), 1);
    EXPECT_TRUE(File_exists(folder + "/" + RECORDING_FILE_NAME));
    EXPECT_TRUE(File_exists(folder + "/" + CAPTURE_CSV_FILE_NAME));
    RecordingPair_discard();
    EXPECT_FALSE(RecordingPair_isOpen());
    EXPECT_FALSE(File_exists(folder + "/" + RECORDING_FILE_NAME));
    EXPECT_FALSE(File_exists(folder + "/" + CAPTURE_CSV_FILE_NAME));
}

}  // namespace
