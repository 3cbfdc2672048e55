// Killed outright (SIGKILL: no handler, no shutdown) while it records, the
// program leaves "capture.avi" holding every frame it wrote up to the
// last second, one after another, each with its row in "capture.csv", and
// the one ffmpeg command in the README makes the cut file whole again. A kill keeps the page cache, so this
// does not show what reached the disk; the recording's sync test does.
// Also on exFAT, the filesystem of large SD cards.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/numbered_frames.h"
#include "tests/support/run_checks.h"
#include "tests/support/small_disk.h"
#include "tests/support/rig.h"

namespace {

class KilledRecordingTest : public RigTest, public ::testing::WithParamInterface<SmallDiskKind> {
protected:
    void TearDown() override
    {
        Process_stop(&rig.program);
        SmallDisk_unmount(&disk);
        RigTest::TearDown();
    }
    SmallDisk disk;
};

TEST_P(KilledRecordingTest, KeepsEveryFrameWrittenBeforeTheKillAndIsRepairable)
{
    std::string why;
    if (!SmallDisk_mount(&disk, GetParam(), 200, rig.work, rig.root, &why))
        GTEST_SKIP() << "cannot mount an " << SmallDisk_name(GetParam()) << " disk for this test (" << why
                     << "); it needs root, loop devices and FUSE";
    ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    ASSERT_TRUE(Rig_makeCamera(&rig, NUMBERED_CAMERA, 30));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    // The file is started anew at the measured rate: what came before is
    // dropped by design, so the kill falls into the second file.
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    // A second and a half, and 31 rows (each written before its frame, so 30
    // frames) however slow the machine. A bound that only catches a hang.
    TestClock_sleepMs(1500);
    ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 32, 60000)) << "fewer than 31 rows";

    int lastWritten = NumberedFrames_lastWritten(&rig);
    ASSERT_GE(lastWritten, 0) << "the window shows no numbered frame";
    TestClock_sleepMs(1200);
    Process_signal(&rig.program, SIGKILL);
    ASSERT_TRUE(Process_wait(&rig.program, 5000));
    ASSERT_EQ(Process_termSignal(&rig.program), SIGKILL);

    std::string capture = rig.work + "/capture.avi";
    std::vector<int> numbers = NumberedFrames_inFile(capture);
    ASSERT_GE(numbers.size(), 30u) << "a second and more was recorded before the screenshot";
    ASSERT_LT(numbers.size(), (size_t)FRAME_NUMBER_PERIOD) << "numbers would repeat";
    // The frames follow one another without a gap. The very last one may
    // have been cut off in the middle by the kill and is left out.
    for (size_t i = 1; i + 1 < numbers.size(); i++)
        ASSERT_EQ(numbers[i], (numbers[i - 1] + 1) % FRAME_NUMBER_PERIOD) << "frame " << i << " of the file";
    size_t position = (size_t)((lastWritten - numbers[0] + FRAME_NUMBER_PERIOD) % FRAME_NUMBER_PERIOD);
    EXPECT_LT(position + 1, numbers.size()) << "frame " << lastWritten << " was written more than a second before "
                                            << "the kill, but the file ends with frame " << numbers.back();

    // Each row reaches the kernel before its frame: the telemetry file's rows
    // cover every frame that decodes, with at most one row beyond, for the
    // frame the kill cut off.
    std::string header;
    int cutLines = 0;
    std::vector<std::vector<std::string>> rows = Run_csvRows(rig.work + "/capture.csv", &header, &cutLines);
    EXPECT_EQ(cutLines, 0) << "rows are written whole";
    EXPECT_GE(rows.size(), numbers.size());
    EXPECT_LE(rows.size(), numbers.size() + 1);
    for (size_t i = 0; i < rows.size(); i++)
        ASSERT_EQ(rows[i][0], std::to_string(i));

    // Killed, the file has no index and its header counts no frames; the
    // remux rebuilds both and keeps every frame.
    VideoFacts killed = Video_probe(capture);
    EXPECT_FALSE(Video_isFinished(killed));
    EXPECT_EQ(killed.frames, (long)numbers.size());
    std::string repaired = rig.work + "/repaired.avi";
    int status = -1;
    Shell_run("cd '" + rig.work + "' && ffmpeg -nostdin -v error -i capture.avi -c copy repaired.avi 2>&1", &status);
    ASSERT_EQ(status, 0);
    VideoFacts whole = Video_probe(repaired);
    EXPECT_TRUE(Video_isFinished(whole)) << "frames decoded " << whole.frames << ", in header " << whole.headerFrames;
    EXPECT_EQ(whole.frames, killed.frames);
}

INSTANTIATE_TEST_SUITE_P(Disk, KilledRecordingTest, ::testing::Values(SMALL_DISK_AS_IS, SMALL_DISK_EXFAT),
                         [](const ::testing::TestParamInfo<SmallDiskKind> &info) {
                             return std::string(SmallDisk_name(info.param));
                         });

}  // namespace
