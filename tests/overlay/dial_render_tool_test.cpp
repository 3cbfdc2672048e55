// The dial-render tool: a PNG for good input, exit status 2 and no file for
// bad input.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifdef DIAL_RENDER_PATH

namespace {

// One file per test and process: ctest runs the tests of this file side by
// side, and each removes the file it expects.
std::string outputPath(void)
{
    return ::testing::TempDir() + "dial-render-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(getpid()) + ".png";
}

int runTool(const std::string &arguments)
{
    const std::string command =
        std::string("'") + DIAL_RENDER_PATH + "' " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DialRenderTool, WritesFiveDialsAsPng)
{
    std::remove(outputPath().c_str());
    ASSERT_EQ(runTool(outputPath() + " 800 0 0.0 90 25 --min 32 0 -0.5 0 -40 --max 6000 120 1.2 95 40"), 0);
    const cv::Mat image = cv::imread(outputPath(), cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.cols, 640);
    EXPECT_EQ(image.rows, 480);
    // Each dial's needle stands somewhere on its own ring.
    cv::Mat yellow;
    for (int cx : {70, 195, 320, 445, 570}) {
        cv::inRange(image(cv::Rect(cx - 60, 355, 120, 120)), cv::Scalar(64, 255, 255),
                    cv::Scalar(64, 255, 255), yellow);
        EXPECT_GT(cv::countNonZero(yellow), 10) << "dial at x " << cx;
    }
    std::remove(outputPath().c_str());
}

TEST(DialRenderTool, RejectsBadInputWithStatusTwo)
{
    const char *badArguments[] = {
        "",
        "OUT",
        "OUT 800 0 0 90",
        "OUT 800 0 zero 90 25",
        "OUT 800 0 0 90 25x",
        "OUT 800 0 0 90 25 26",
        "OUT 800 0 0 90 25 --min 1 2 3 4",
        "OUT 800 0 0 90 25 --max 1 2 3 4 five",
        "OUT 800 0 0 90 25 --avg 1 2 3 4 5",
        "OUT 800 0 0 90 1e999",
    };
    for (const char *arguments : badArguments) {
        std::string line = arguments;
        const std::string::size_type at = line.find("OUT");
        if (at != std::string::npos) {
            line.replace(at, 3, outputPath());
        }
        std::remove(outputPath().c_str());
        EXPECT_EQ(runTool(line), 2) << "arguments: " << arguments;
        EXPECT_TRUE(cv::imread(outputPath()).empty()) << "arguments: " << arguments;
    }
}

}  // namespace

#endif
