// COM paths and camera numbers mapped onto files under the device root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/device_names.h"

namespace {

struct DeviceFolder : ::testing::Test {
    std::string root;

    void SetUp() override
    {
        char dirTemplate[] = "/tmp/dialcam-names-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        root = dirTemplate;
        Platform_setDeviceRoot(root.c_str());
    }
    void TearDown() override
    {
        Platform_setDeviceRoot("/dev");
        std::error_code failed;
        std::filesystem::remove_all(root, failed);
        EXPECT_FALSE(failed) << failed.message();
    }
    void makeName(const char *name)
    {
        std::string path = root + "/" + name;
        ASSERT_EQ(symlink("/nonexistent-target", path.c_str()), 0);
    }
    std::string mapped(const char *comPath)
    {
        char out[512];
        if (!Platform_serialDeviceFile(comPath, out, sizeof out)) {
            return "<did not fit>";
        }
        return out;
    }
};

TEST(DeviceRoot, IsDevUntilSet)
{
    EXPECT_STREQ(Platform_deviceRoot(), "/dev");
}

TEST_F(DeviceFolder, ComNameIsUsedWhenItExistsElseKernelName)
{
    EXPECT_EQ(mapped("\\\\.\\COM2"), root + "/ttyS1");
    EXPECT_EQ(mapped("\\\\.\\COM1"), root + "/ttyS0");
    EXPECT_EQ(mapped("\\\\.\\COM10"), root + "/ttyS9");

    // A link that exists but leads nowhere still counts: the configured
    // device is missing, and falling back to ttyS1 would open another port.
    makeName("COM2");
    EXPECT_EQ(mapped("\\\\.\\COM2"), root + "/COM2");
    EXPECT_EQ(mapped("\\\\.\\COM3"), root + "/ttyS2");

    // A port found under its own name keeps it while the name is gone (an
    // adapter pulled out): reopening it must not pick up another port.
    ASSERT_EQ(unlink((root + "/COM2").c_str()), 0);
    EXPECT_EQ(mapped("\\\\.\\COM2"), root + "/COM2");
    // A new device folder starts afresh.
    Platform_setDeviceRoot(root.c_str());
    EXPECT_EQ(mapped("\\\\.\\COM2"), root + "/ttyS1");
}

TEST_F(DeviceFolder, NamesWithoutKernelCounterpartStayAsTheyAre)
{
    // COM0 and negative numbers have no ttyS name.
    EXPECT_EQ(mapped("\\\\.\\COM0"), root + "/COM0");
    EXPECT_EQ(mapped("\\\\.\\COM-4"), root + "/COM-4");
    // Not the COM form at all: used unchanged.
    EXPECT_EQ(mapped("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(mapped("\\\\.\\COM"), "\\\\.\\COM");
    EXPECT_EQ(mapped("\\\\.\\COM2x"), "\\\\.\\COM2x");
}

TEST_F(DeviceFolder, ResultsThatDoNotFitAreRefused)
{
    std::string full = root + "/ttyS1";
    char out[256];
    memset(out, 'X', sizeof out);
    EXPECT_EQ(Platform_serialDeviceFile("\\\\.\\COM2", out, full.size()), 0);
    EXPECT_EQ(out[full.size()], 'X') << "wrote past the buffer";
    EXPECT_EQ(Platform_serialDeviceFile("\\\\.\\COM2", out, full.size() + 1), 1);
    EXPECT_EQ(std::string(out), full);
    EXPECT_EQ(Platform_serialDeviceFile("/dev/ttyUSB0", out, 5), 0);
    EXPECT_EQ(Platform_serialDeviceFile("\\\\.\\COM2", out, 0), 0);
}

TEST_F(DeviceFolder, CameraIsVideoNumber)
{
    char out[512];
    ASSERT_EQ(Platform_cameraDeviceFile(0, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), root + "/video0");
    ASSERT_EQ(Platform_cameraDeviceFile(12, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), root + "/video12");
    EXPECT_EQ(Platform_cameraDeviceFile(0, out, 4), 0);
}

}  // namespace
