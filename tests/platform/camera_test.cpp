// The stand-in camera: a video file in the device folder delivers its
// frames at the file's own rate, as a camera would, in one of two ways for
// a reader that falls behind: paced (each read decodes the next frame,
// nothing is lost) or queued (a worker fills four buffers on the camera's
// clock and drops the frames that find them full).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/videoio.hpp>

#include "platform/camera.h"
#include "platform/clock.h"
#include "platform/device_names.h"
#include "tests/platform/serial_test_support.h"

namespace {

enum { STAND_IN_FPS = 10, FRAME_INTERVAL_MS = 1000 / STAND_IN_FPS };

struct StandInCamera : ::testing::Test {
    std::string dir;
    Camera *camera = nullptr;

    void SetUp() override
    {
        char dirTemplate[] = "/tmp/dialcam-camera-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        // Written as .avi so that the writer picks the container, then put
        // where the first camera is looked for.
        std::string written = dir + "/clip.avi";
        cv::VideoWriter writer(written, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), STAND_IN_FPS,
                               cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 40; i++)
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 6, 80, 160)));
        writer.release();
        ASSERT_EQ(rename(written.c_str(), (dir + "/video0").c_str()), 0);
        Platform_setDeviceRoot(dir.c_str());
    }
    void TearDown() override
    {
        Camera_release(camera);
        Platform_setDeviceRoot("/dev");
        std::error_code failed;
        std::filesystem::remove_all(dir, failed);
        EXPECT_FALSE(failed) << failed.message();
    }
};

// A reader that was held up (a slow frame, a busy machine) gets the next
// frame at once and the ones after it at the file's rate again, not the
// frames it missed in a burst: a camera keeps no queue of them.
TEST_F(StandInCamera, AReaderThatFellBehindIsNotHandedABurst)
{
    // Paced: the queued mode keeps up to four frames by design.
    Camera_setStandInMode(CAMERA_STANDIN_PACED);
    camera = Camera_openFirst();
    ASSERT_NE(camera, nullptr);
    cv::Mat frame;
    ASSERT_EQ(Camera_read(camera, frame), 1);
    Platform_sleep(10 * FRAME_INTERVAL_MS);

    int64_t start = TestClock_ms();
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(Camera_read(camera, frame), 1);
    int64_t took = TestClock_ms() - start;
    // Four frame intervals; a burst would take hardly any time.
    EXPECT_GE(took, 3 * FRAME_INTERVAL_MS) << "the reader was handed the frames it missed at once";
}

enum { CLIP_FRAMES = 24 };

// Frame N of a clip is flat grey at level 20 + 9 * N, which survives JPEG.
int LevelOf(int number)
{
    return 20 + 9 * number;
}

int NumberOf(const cv::Mat &frame)
{
    return (int)std::lround((cv::mean(frame)[0] - 20) / 9.0);
}

class StandInModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dialcam-camera-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        Platform_setDeviceRoot(folder.c_str());
    }
    void TearDown() override
    {
        Camera_setStandInMode(CAMERA_STANDIN_PACED);
        Platform_setDeviceRoot("/dev");
        unlink((folder + "/video0").c_str());
        rmdir(folder.c_str());
    }
    // The stand-in clip video0: CLIP_FRAMES numbered frames at fps.
    void makeClip(double fps)
    {
        cv::VideoWriter writer;
        // Written under a name that tells the container, then named as a device.
        ASSERT_TRUE(writer.open(folder + "/clip.avi", cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                                cv::Size(64, 48), true));
        for (int i = 0; i < CLIP_FRAMES; i++)
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(LevelOf(i))));
        writer.release();
        ASSERT_EQ(rename((folder + "/clip.avi").c_str(), (folder + "/video0").c_str()), 0);
    }

    std::string folder;
};

// The reader comes only after the whole clip's time has passed (for the
// queued stand-in: once its worker has delivered every frame, however slow
// the machine), then reads to the end.
TEST_F(StandInModes, AReaderThatFallsBehindLosesFramesOnlyToAFullQueue)
{
    struct Case {
        int mode;
        std::vector<int> framesRead;
        uint32_t dropped;
    };
    std::vector<int> wholeClip;
    for (int i = 0; i < CLIP_FRAMES; i++)
        wholeClip.push_back(i);
    const Case cases[] = {
        {CAMERA_STANDIN_PACED, wholeClip, 0},
        {CAMERA_STANDIN_QUEUED, {0, 1, 2, 3}, CLIP_FRAMES - CAMERA_QUEUE_BUFFERS},
    };
    makeClip(200.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Camera_setStandInMode(c.mode);
        Camera *camera = Camera_openFirst();
        ASSERT_NE(camera, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(CLIP_FRAMES * 5 + 100));
        for (int waited = 0; c.mode == CAMERA_STANDIN_QUEUED && Camera_counts(camera).produced < CLIP_FRAMES;
             waited++) {
            ASSERT_LT(waited, 1000) << "the queued stand-in delivered " << Camera_counts(camera).produced;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<int> read;
        cv::Mat frame;
        while (Camera_read(camera, frame))
            read.push_back(NumberOf(frame));
        EXPECT_EQ(read, c.framesRead);
        CameraCounts counts = Camera_counts(camera);
        EXPECT_EQ(counts.produced, (uint32_t)CLIP_FRAMES);
        EXPECT_EQ(counts.dropped, c.dropped);
        Camera_release(camera);
    }
}

// Release in the middle of a clip stops the queued stand-in's worker, and
// says on standard error what it dropped.
TEST_F(StandInModes, ReleaseStopsTheQueuedStandInMidClip)
{
    makeClip(10.0);
    Camera_setStandInMode(CAMERA_STANDIN_QUEUED);
    Camera *camera = Camera_openFirst();
    ASSERT_NE(camera, nullptr);
    cv::Mat frame;
    ASSERT_EQ(Camera_read(camera, frame), 1);
    EXPECT_EQ(NumberOf(frame), 0);
    testing::internal::CaptureStderr();
    Camera_release(camera);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("stand-in camera: "), std::string::npos) << said;
    EXPECT_NE(said.find(" frames dropped"), std::string::npos) << said;
}

}  // namespace
