// The recording and its disk: runs in a row leave the last run under
// "capture.avi" and each earlier one under its own kept name; on a small
// disk the oldest kept recordings make room, and nothing else does; a disk
// that fills up ends the recording, not the program. Each also on exFAT,
// the filesystem of large SD cards, which takes no rename that refuses to
// replace a file: keeping the earlier recording must still work there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <set>

#include "tests/support/run_checks.h"
#include "tests/support/small_disk.h"
#include "tests/support/rig.h"
#include "tests/support/test_clock.h"

namespace {

// The names in a folder, hidden ones left out.
// The camera colour a recording shows above the dials (BGR), rounded to
// the nearest of pure red, green and blue; "" when none of them.
std::string RecordedColour(const std::string &path)
{
    cv::Mat last = Run_lastFrame(path);
    if (last.empty())
        return "";
    cv::Scalar mean = cv::mean(last(cv::Rect(300, 100, 40, 40)));
    const struct {
        const char *name;
        cv::Scalar bgr;
    } colours[] = {{"red", {0, 0, 255}}, {"green", {0, 128, 0}}, {"blue", {255, 0, 0}}};
    for (const auto &colour : colours)
        if (cv::norm(mean - colour.bgr, cv::NORM_INF) < 40)
            return colour.name;
    return "";
}

// The tests run on the disk their parameter names: the folder as it is, a
// tmpfs, or exFAT.
class RecordingDiskTest : public RigTest, public ::testing::WithParamInterface<SmallDiskKind> {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        ASSERT_TRUE(Rig_startSimulator(&rig, RUN_FIXED_READINGS));
    }
    void TearDown() override
    {
        // The program holds files on the small disk: it goes first.
        Process_stop(&rig.program);
        SmallDisk_unmount(&disk);
        RigTest::TearDown();
    }

    // Mounts the parameter's disk of `megabytes` on the work folder; false
    // (with the reason in *why) where mounting is refused, as it is without
    // root or without loop devices and FUSE.
    bool mountDisk(int megabytes, std::string *why)
    {
        return SmallDisk_mount(&disk, GetParam(), megabytes, rig.work, rig.root, why);
    }

    // One run with a camera of the given colour: until the rate has been
    // measured (so the file has been started anew once), then q.
    void runOnce(const std::string &colour)
    {
        ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=" + colour + ":size=320x240:rate=30", 30));
        ASSERT_TRUE(Rig_startProgram(&rig, true));
        ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
        ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
        // A second, and more than 5 rows however slow the machine's pace. A
        // bound that only catches a hang.
        TestClock_sleepMs(1000);
        ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 7, 60000)) << "5 rows or fewer";
        ASSERT_TRUE(Rig_sendKey(&rig, "q"));
        ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
        ASSERT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
        EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
    }

    // Writes a file of `bytes` zero bytes (not dialcam's) into the work folder.
    void writeFile(const std::string &name, long bytes, const std::string &touchDate = "")
    {
        std::string path = rig.work + "/" + name;
        std::string command = "head -c " + std::to_string(bytes) + " /dev/zero > '" + path + "'";
        if (!touchDate.empty())
            command += " && touch -d '" + touchDate + "' '" + path + "'";
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    // Sizes a file that is not dialcam's so that `bytes` stay free on the
    // disk, whatever its filesystem keeps for itself.
    void leaveFree(long bytes)
    {
        struct stat filler = {};
        long fillerBytes = stat((rig.work + "/filler").c_str(), &filler) == 0 ? (long)filler.st_size : 0;
        struct statvfs disk = {};
        ASSERT_EQ(statvfs(rig.work.c_str(), &disk), 0);
        long available = (long)(disk.f_bavail * disk.f_frsize);
        ASSERT_GE(fillerBytes + available, bytes) << "the disk is too small for the test";
        writeFile("filler", fillerBytes + available - bytes);
    }

    SmallDisk disk;
};

// Skips the test, saying why, where its disk cannot be mounted.
#define MOUNT_DISK_OR_SKIP(megabytes)                                                                          \
    do {                                                                                                       \
        std::string why;                                                                                       \
        if (!mountDisk(megabytes, &why))                                                                       \
            GTEST_SKIP() << "cannot mount a " << SmallDisk_name(GetParam()) << " disk for this test (" << why  \
                         << "); it needs root, loop devices and FUSE";                                        \
    } while (0)

class KeptRecordings : public RecordingDiskTest {};
class SmallDiskReserve : public RecordingDiskTest {};
class FullDisk : public RecordingDiskTest {};

TEST_P(KeptRecordings, ThreeRunsInARowKeepEveryDrive)
{
    MOUNT_DISK_OR_SKIP(200);
    const char *colours[] = {"red", "green", "blue"};
    for (const char *colour : colours) {
        runOnce(colour);
        if (HasFatalFailure())
            return;
    }
    // The kept names sort by time, as they are made of it.
    std::vector<std::string> kept;
    for (const std::string &name : Folder_names(rig.work))
        if (name.rfind("capture-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".avi") == 0)
            kept.push_back(name);
    ASSERT_EQ(kept.size(), 2u) << "kept videos";
    std::sort(kept.begin(), kept.end());
    const std::string videos[] = {rig.work + "/" + kept[0], rig.work + "/" + kept[1], rig.work + "/capture.avi"};
    for (int run = 0; run < 3; run++) {
        VideoFacts facts = Video_probe(videos[run]);
        EXPECT_TRUE(Video_isFinished(facts)) << videos[run] << ": frames decoded " << facts.frames << ", in header "
                                             << facts.headerFrames;
        EXPECT_GT(facts.frames, 5) << videos[run];
        EXPECT_EQ(RecordedColour(videos[run]), colours[run]) << videos[run];
        // Each video keeps its own telemetry file, a row for each frame.
        std::string csv = videos[run].substr(0, videos[run].size() - 4) + ".csv";
        std::string header;
        EXPECT_EQ((long)Run_csvRows(csv, &header).size(), facts.frames) << csv;
        EXPECT_EQ(header.rfind("frame,time_ms,", 0), 0u) << csv;
    }
}

TEST_P(SmallDiskReserve, OldestKeptRecordingsMakeRoom)
{
    MOUNT_DISK_OR_SKIP(24);
    // 24 MiB: the reserve is about 2.4 MiB. Three kept pairs of 4 MiB, and
    // 5 MiB of files that are not kept recordings.
    const long MiB = 1024 * 1024;
    const char *stems[] = {"capture-20250101-120000", "capture-20250102-120000", "capture-20250103-120000"};
    const char *dates[] = {"2025-01-01 12:00", "2025-01-02 12:00", "2025-01-03 12:00"};
    for (int i = 0; i < 3; i++) {
        writeFile(std::string(stems[i]) + ".avi", 4 * MiB - 4096, dates[i]);
        writeFile(std::string(stems[i]) + ".csv", 4096, dates[i]);
    }
    writeFile("capture-holiday.avi", 2 * MiB, "2020-01-01 12:00");
    writeFile("notes.avi", 2 * MiB, "2020-01-01 12:00");
    writeFile("capture-20200101-120000.csv", MiB, "2020-01-01 12:00");  // a .csv alone is no kept recording
    const std::set<std::string> others = {"capture-holiday.avi", "notes.avi", "capture-20200101-120000.csv"};
    // Only 1 MiB free: a kept pair has to go at start-up, the oldest.
    leaveFree(MiB);

    // Two frames a second keep the recording small beside the files above.
    ASSERT_TRUE(Rig_makeCamera(&rig, "color=c=black:size=320x240:rate=2", 200));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    std::set<std::string> names = Folder_names(rig.work);
    for (const std::string &name : others)
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count(std::string(stems[0]) + ".avi"), 0u);
    EXPECT_EQ(names.count(std::string(stems[0]) + ".csv"), 0u);
    for (int i = 1; i < 3; i++)
        EXPECT_EQ(names.count(std::string(stems[i]) + ".avi"), 1u) << stems[i];

    // While recording the reserve is looked at about once a minute: fill the
    // disk below it again, and the next oldest pair goes, within the bound.
    leaveFree(MiB);
    double deadline = TestClock_ms() + 90000;
    while (Folder_names(rig.work).count(std::string(stems[1]) + ".avi") == 1 && TestClock_ms() < deadline)
        TestClock_sleepMs(500);
    names = Folder_names(rig.work);
    EXPECT_EQ(names.count(std::string(stems[1]) + ".avi"), 0u) << "not deleted within 90 s";
    EXPECT_EQ(names.count(std::string(stems[1]) + ".csv"), 0u);
    EXPECT_EQ(names.count(std::string(stems[2]) + ".avi"), 1u);
    for (const std::string &name : others)
        EXPECT_EQ(names.count(name), 1u) << name;

    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
    EXPECT_GT(Video_probe(rig.work + "/capture.avi").frames, 0);
}

TEST_P(FullDisk, EndsTheRecordingNotTheProgram)
{
    MOUNT_DISK_OR_SKIP(30);
    ASSERT_TRUE(Rig_makeCamera(&rig, "testsrc2=size=320x240:rate=30", 60));
    ASSERT_TRUE(Rig_startProgram(&rig, true));
    ASSERT_TRUE(Rig_waitForWindow(&rig, RUN_WINDOW_WAIT_MS)) << Rig_programErr(&rig);
    ASSERT_TRUE(Run_waitForRateLine(&rig, RUN_RATE_LINE_WAIT_MS)) << "no rate line";
    // A second, and more than 10 rows however slow the machine's pace. A
    // bound that only catches a hang.
    TestClock_sleepMs(1000);
    ASSERT_TRUE(File_waitForLines(rig.work + "/capture.csv", 12, 60000)) << "10 rows or fewer";

    // A file that is not dialcam's takes the rest of the disk.
    Shell_run("head -c 100M /dev/zero > '" + rig.work + "/filler' 2>/dev/null");
    const std::string error = "ERROR: Could not write the video file capture.avi: No space left on device\n";
    ASSERT_TRUE(File_waitForText(rig.program.stdoutPath, error, 15000)) << Rig_programOut(&rig);
    // Still showing: the window is there and the program runs on.
    EXPECT_FALSE(Process_wait(&rig.program, 2000)) << Rig_programErr(&rig);
    EXPECT_TRUE(Rig_waitForWindow(&rig, 1000));
    ASSERT_TRUE(Rig_sendKey(&rig, "q"));
    ASSERT_TRUE(Process_wait(&rig.program, RUN_QUIT_BOUND_MS));
    EXPECT_EQ(Process_exitStatus(&rig.program), 0) << Rig_programErr(&rig);
    EXPECT_TRUE(Run_noCrashReport(Rig_programErr(&rig)));
    std::string out = Rig_programOut(&rig);
    EXPECT_EQ(out.find("ERROR"), out.rfind("ERROR")) << "one ERROR line:\n" << out;

    // What is on disk plays, finished, a row for each frame exactly: the
    // frame the disk refused left nothing behind.
    VideoFacts facts = Video_probe(rig.work + "/capture.avi");
    std::string header;
    int cutLines = 0;
    long rows = (long)Run_csvRows(rig.work + "/capture.csv", &header, &cutLines).size();
    EXPECT_EQ(cutLines, 0);
    EXPECT_GT(facts.frames, 10);
    EXPECT_EQ(facts.frames, rows) << "frames decoded " << facts.frames << ", rows " << rows;
    EXPECT_TRUE(Video_isFinished(facts)) << "frames decoded " << facts.frames << ", in header " << facts.headerFrames;
}

std::string DiskName(const ::testing::TestParamInfo<SmallDiskKind> &info)
{
    return SmallDisk_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Disk, KeptRecordings, ::testing::Values(SMALL_DISK_AS_IS, SMALL_DISK_EXFAT), DiskName);
INSTANTIATE_TEST_SUITE_P(Disk, SmallDiskReserve, ::testing::Values(SMALL_DISK_TMPFS, SMALL_DISK_EXFAT), DiskName);
INSTANTIATE_TEST_SUITE_P(Disk, FullDisk, ::testing::Values(SMALL_DISK_TMPFS, SMALL_DISK_EXFAT), DiskName);

}  // namespace
