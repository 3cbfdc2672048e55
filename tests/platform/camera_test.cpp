// The stand-in camera: a video file in the device folder delivers its
// frames at the file's own rate, as a camera would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
};

// A reader that was held up (a slow frame, a busy machine) gets the next
// frame at once and the ones after it at the file's rate again, not the
// frames it missed in a burst: a camera keeps no queue of them.
TEST_F(StandInCamera, AReaderThatFellBehindIsNotHandedABurst)
{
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

}  // namespace
