// The video and its telemetry file as one recording: created, written and
// removed together, and when the disk refuses a frame, its row goes too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "recording/capture_csv.h"
#include "recording/file_names.h"
#include "recording/video_writer.h"
#include "recording/file_names.h"
#include "recording/recording.h"
#include "tests/support/run_checks.h"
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
        Recording_finish();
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
    ASSERT_EQ(Recording_open(30.0), 0);
    struct rlimit small = saved;
    small.rlim_cur = 3 * 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int refused = 0, written = 0;
    for (int n = 0; n < 200 && refused == 0; n++) {
        cv::Mat image;
        FrameTelemetry telemetry;
        makeFrame(n, &image, &telemetry);
        refused = Recording_write(image, telemetry);
        written += refused == 0;
    }
    Recording_finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(refused, EFBIG);
    ASSERT_GT(written, 2);
    std::string header;
    std::vector<std::vector<std::string>> rows = Run_csvRows(folder + "/" + RECORDING_CSV_FILE_NAME, &header);
    ASSERT_EQ((int)rows.size(), written);
    for (int n = 0; n < written; n++) {
        EXPECT_EQ(rows[n][0], std::to_string(n));
        EXPECT_EQ(rows[n][1], std::to_string(40 * n)) << "milliseconds since the start tick";
        EXPECT_EQ(rows[n][3], std::to_string(n) + ".00");
    }
    // The refused frame left nothing behind: the finished video holds the
    // frames of the rows, exactly.
    VideoFacts facts = Video_probe(folder + "/" + RECORDING_VIDEO_FILE_NAME);
    EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header " << facts.headerFrames;
    EXPECT_EQ(facts.frames, written);
}

// The disk refuses the row (a full device stands in for the telemetry
// file): the frame is not written either.
TEST_F(RecordingPairTest, RefusedRowTakesItsFrameAlong)
{
    ASSERT_EQ(Recording_open(30.0), 0);
    const int written = 3;
    for (int n = 0; n < written; n++) {
        cv::Mat image;
        FrameTelemetry telemetry;
        makeFrame(n, &image, &telemetry);
        ASSERT_EQ(Recording_write(image, telemetry), 0);
    }
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_EQ(dup2(full, CaptureCsv_fd()), CaptureCsv_fd());
    close(full);
    cv::Mat image;
    FrameTelemetry telemetry;
    makeFrame(written, &image, &telemetry);
    EXPECT_EQ(Recording_write(image, telemetry), ENOSPC);
    Recording_finish();

    std::string header;
    EXPECT_EQ((int)Run_csvRows(folder + "/" + RECORDING_CSV_FILE_NAME, &header).size(), written);
    VideoFacts facts = Video_probe(folder + "/" + RECORDING_VIDEO_FILE_NAME);
    EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header " << facts.headerFrames;
    EXPECT_EQ(facts.frames, written) << "frames and rows";
}

TEST_F(RecordingPairTest, BothFilesOrNeither)
{
    // The telemetry file cannot be created: no video either.
    ASSERT_EQ(mkdir(RECORDING_CSV_FILE_NAME, 0755), 0);
    EXPECT_NE(Recording_open(15.0), 0);
    EXPECT_FALSE(Recording_isOpen());
    EXPECT_FALSE(VideoWriter_isOpen());
    ASSERT_EQ(rmdir(RECORDING_CSV_FILE_NAME), 0);

    // An abandoned recording leaves nothing behind.
    ASSERT_EQ(Recording_open(15.0), 0);
    EXPECT_TRUE(File_exists(folder + "/" + RECORDING_VIDEO_FILE_NAME));
    EXPECT_TRUE(File_exists(folder + "/" + RECORDING_CSV_FILE_NAME));
    Recording_discard();
    EXPECT_FALSE(Recording_isOpen());
    EXPECT_FALSE(File_exists(folder + "/" + RECORDING_VIDEO_FILE_NAME));
    EXPECT_FALSE(File_exists(folder + "/" + RECORDING_CSV_FILE_NAME));
}

}  // namespace
