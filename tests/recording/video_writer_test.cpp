// The recording writer on real files: what players and ffprobe read back,
// and the errors a full or unwritable disk gives the caller.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "overlay/canvas.h"
#include "recording/video_writer.h"
#include "recording/file_names.h"
#include "tests/support/rig.h"
#include "tests/support/working_folder.h"

namespace {

// Each test runs in a folder of its own, where "capture.avi" lands.
class RecordingTest : public InWorkingFolder {
protected:
    void TearDown() override
    {
        VideoWriter_release();
        InWorkingFolder::TearDown();
    }
    std::string capture() const { return folder + "/" + RECORDING_VIDEO_FILE_NAME; }
};

// A camera-like frame: smooth shading with a few sharp edges and text, as
// a road scene with dials gives the encoder. `number` moves it.
cv::Mat TestFrame(int number)
{
    cv::Mat frame(CANVAS_HEIGHT, CANVAS_WIDTH, CV_8UC3);
    for (int y = 0; y < frame.rows; y++)
        for (int x = 0; x < frame.cols; x++)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b((uchar)(x / 3 + number), (uchar)(y / 2), (uchar)((x + y) / 5));
    cv::circle(frame, cv::Point(120 + 10 * number, 360), 60, cv::Scalar(255, 255, 255), 2, cv::LINE_AA);
    cv::putText(frame, "4500", cv::Point(300, 200), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
    return frame;
}

TEST_F(RecordingTest, FramesReadBackAsMjpgAtTheExactRate)
{
    const double rates[] = {15.0, 29.970030, 7.123456, 59.94};
    for (double fps : rates) {
        SCOPED_TRACE(fps);
        ASSERT_EQ(VideoWriter_open(fps), 0);
        ASSERT_TRUE(VideoWriter_isOpen());
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(VideoWriter_write(TestFrame(i)), 0);
        ASSERT_EQ(VideoWriter_release(), 0);
        EXPECT_FALSE(VideoWriter_isOpen());

        VideoFacts facts = Video_probe(capture());
        EXPECT_EQ(facts.codec, "mjpeg");
        EXPECT_EQ(facts.width, CANVAS_WIDTH);
        EXPECT_EQ(facts.height, CANVAS_HEIGHT);
        EXPECT_NEAR(facts.frameRate, fps, fps * 1e-9);
        EXPECT_TRUE(Video_isFinished(facts)) << facts.frames << " decoded, " << facts.headerFrames << " in the header";
        EXPECT_EQ(facts.frames, 5);

        // The last frame decodes close to what was written (colours in
        // order, not swapped; no shift).
        cv::VideoCapture reader(capture(), cv::CAP_FFMPEG);
        cv::Mat decoded, last;
        while (reader.read(decoded))
            decoded.copyTo(last);
        ASSERT_FALSE(last.empty());
        EXPECT_GT(cv::PSNR(last, TestFrame(4)), 35.0);
    }
}

TEST_F(RecordingTest, MisuseIsRefusedWithAReason)
{
    EXPECT_EQ(VideoWriter_write(TestFrame(0)), EBADF);
    EXPECT_EQ(VideoWriter_release(), 0);
    const double badRates[] = {0.0, -5.0, 1.0 / 0.0};
    for (double fps : badRates) {
        EXPECT_EQ(VideoWriter_open(fps), EINVAL) << fps;
        EXPECT_FALSE(VideoWriter_isOpen());
    }
    ASSERT_EQ(VideoWriter_open(30.0), 0);
    EXPECT_EQ(VideoWriter_write(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(0))), EINVAL);
    EXPECT_EQ(VideoWriter_write(cv::Mat(480, 640, CV_8UC1, cv::Scalar::all(0))), EINVAL);
    EXPECT_EQ(VideoWriter_write(TestFrame(0)), 0);
    EXPECT_EQ(VideoWriter_release(), 0);
    EXPECT_EQ(Video_probe(capture()).frames, 1);
}

TEST_F(RecordingTest, APlaceThatCannotBeWrittenLeavesNoWriter)
{
    struct Case {
        const char *what;
        bool (*prepare)(void);
    };
    const Case cases[] = {
        {"a folder in the file's place", [] { return mkdir(RECORDING_VIDEO_FILE_NAME, 0755) == 0; }},
        {"a full device", [] { return symlink("/dev/full", RECORDING_VIDEO_FILE_NAME) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.prepare());
        EXPECT_NE(VideoWriter_open(15.0), 0);
        EXPECT_FALSE(VideoWriter_isOpen());
        EXPECT_EQ(VideoWriter_write(TestFrame(0)), EBADF);
        std::error_code failed;
        std::filesystem::remove_all(capture(), failed);
    }
}

// The disk fills while recording: a file size limit stands in for it (the
// kernel refuses the write beyond it with EFBIG, as with ENOSPC on a full
// disk). The refusal reaches the caller and is repeated while there is no
// room; the refused frame leaves nothing behind, and the file is finished
// with every frame before it, whole.
TEST_F(RecordingTest, ADiskThatFillsUpIsReportedOnWriteAndFinish)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    sighandler_t savedHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(VideoWriter_open(30.0), 0);
    struct rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    int refused = 0, written = 0;
    for (int i = 0; i < 200 && refused == 0; i++) {
        refused = VideoWriter_write(TestFrame(i % 20));
        if (refused == 0)
            written++;
    }
    int again = VideoWriter_write(TestFrame(0));
    int finished = VideoWriter_release();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(refused, EFBIG);
    EXPECT_EQ(again, EFBIG);
    EXPECT_EQ(finished, 0);
    EXPECT_GT(written, 0);
    VideoFacts facts = Video_probe(capture());
    EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header " << facts.headerFrames;
    EXPECT_EQ(facts.frames, written);
}

// A symbolic link in the file's place is not followed.
TEST_F(RecordingTest, ALinkInTheFilesPlaceIsRefused)
{
    const std::string target = folder + "/target";
    ASSERT_EQ(Shell_run("printf kept > '" + target + "'; echo $?"), "0\n");
    ASSERT_EQ(symlink(target.c_str(), RECORDING_VIDEO_FILE_NAME), 0);
    EXPECT_EQ(VideoWriter_open(15.0), ELOOP);
    EXPECT_FALSE(VideoWriter_isOpen());
    EXPECT_TRUE(File_read(target) == "kept") << "the linked file was written: " << File_read(target).size()
                                             << " bytes";
}

}  // namespace
