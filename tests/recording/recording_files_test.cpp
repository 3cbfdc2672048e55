// Kept recordings: an earlier run's pair renamed by its time, never over
// another; the oldest kept pairs deleted, and nothing else, to keep the
// reserve of free space.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "recording/recording_files.h"
#include "tests/support/process.h"

namespace {

// 2026-06-12 08:15:00 UTC.
const time_t JUNE_12 = 1781252100;

class RecordingFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *zone = getenv("TZ");
        savedZone = zone != nullptr ? zone : "";
        hadZone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        Folder_remove(folder);
        if (hadZone)
            setenv("TZ", savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A file with given content and modification time.
    void make(const std::string &name, const std::string &content, time_t modified = JUNE_12)
    {
        std::string path = folder + "/" + name;
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::set<std::string> names()
    {
        std::set<std::string> found;
        DIR *directory = opendir(folder.c_str());
        while (struct dirent *entry = readdir(directory))
            if (entry->d_name[0] != '.')
                found.insert(entry->d_name);
        closedir(directory);
        return found;
    }
    std::string read(const std::string &name) { return File_read(folder + "/" + name); }
    std::string folder;
    std::string savedZone;
    bool hadZone = false;
};

TEST_F(RecordingFilesTest, KeptStemIsTheLocalTimeWithACollisionNumber)
{
    char stem[64];
    struct {
        int collision;
        const char *text;
    } cases[] = {{1, "capture-20260612-081500"}, {2, "capture-20260612-081500-2"}, {13, "capture-20260612-081500-13"}};
    for (const auto &c : cases) {
        EXPECT_EQ(RecordingFiles_keptStem(stem, sizeof stem, JUNE_12, c.collision), (int)strlen(c.text));
        EXPECT_STREQ(stem, c.text);
    }
    // Local time, not UTC.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    RecordingFiles_keptStem(stem, sizeof stem, JUNE_12, 1);
    EXPECT_STREQ(stem, "capture-20260612-101500");
    EXPECT_EQ(RecordingFiles_keptStem(stem, strlen("capture-20260612-101500"), JUNE_12, 1), 0);
}

TEST_F(RecordingFilesTest, OnlyKeptVideoNamesAreRecognised)
{
    for (const char *name : {"capture-20260612-081500.avi", "capture-20260612-081500-2.avi",
                             "capture-19991231-235959-117.avi"})
        EXPECT_TRUE(RecordingFiles_isKeptVideo(name)) << name;
    for (const char *name : {"capture.avi", "capture-20260612-081500.csv", "capture-20260612-081500.avi.part",
                             "capture-2026061-081500.avi", "capture-20260612-0815000.avi", "capture-20260612-081500-.avi",
                             "capture-20260612-081500-02.avi", "capture-20260612-081500-x.avi", "capture-holiday.avi",
                             "Capture-20260612-081500.avi", "my-capture-20260612-081500.avi", "capture-20260612_081500.avi"})
        EXPECT_FALSE(RecordingFiles_isKeptVideo(name)) << name;
}

TEST_F(RecordingFilesTest, EarlierRunsAreRenamedNeverOverwritten)
{
    // Three runs ending in the same second, and a stranger's file that
    // holds the third name's .csv.
    make("capture-20260612-081500-3.csv", "not dialcam's");
    for (const char *run : {"first", "second", "third"}) {
        make("capture.avi", std::string(run) + " video");
        make("capture.csv", std::string(run) + " rows");
        ASSERT_EQ(RecordingFiles_keepLast(folder.c_str()), 0) << run;
    }
    EXPECT_EQ(names(), (std::set<std::string>{"capture-20260612-081500.avi", "capture-20260612-081500.csv",
                                              "capture-20260612-081500-2.avi", "capture-20260612-081500-2.csv",
                                              "capture-20260612-081500-3.csv", "capture-20260612-081500-4.avi",
                                              "capture-20260612-081500-4.csv"}));
    EXPECT_EQ(read("capture-20260612-081500.avi"), "first video");
    EXPECT_EQ(read("capture-20260612-081500.csv"), "first rows");
    EXPECT_EQ(read("capture-20260612-081500-2.csv"), "second rows");
    EXPECT_EQ(read("capture-20260612-081500-3.csv"), "not dialcam's");
    EXPECT_EQ(read("capture-20260612-081500-4.avi"), "third video");
}

TEST_F(RecordingFilesTest, PairIsNamedByTheVideosTime)
{
    struct Case {
        bool video, csv;
        const char *kept;
    } cases[] = {
        {true, true, "capture-20260612-081500"},  // the .csv was written a second later
        {true, false, "capture-20260612-081500"},
        {false, true, "capture-20260612-081501"},  // a .csv alone goes by its own time
    };
    for (const Case &c : cases) {
        if (c.video)
            make("capture.avi", "video");
        if (c.csv)
            make("capture.csv", "rows", JUNE_12 + 1);
        ASSERT_EQ(RecordingFiles_keepLast(folder.c_str()), 0);
        std::set<std::string> expected;
        if (c.video)
            expected.insert(std::string(c.kept) + ".avi");
        if (c.csv)
            expected.insert(std::string(c.kept) + ".csv");
        EXPECT_EQ(names(), expected);
        for (const std::string &name : expected)
            unlink((folder + "/" + name).c_str());
    }
}

TEST_F(RecordingFilesTest, NothingToKeepOrNotAFile)
{
    EXPECT_EQ(RecordingFiles_keepLast(folder.c_str()), 0);
    EXPECT_TRUE(names().empty());
    // Empty files hold nothing to keep: they are written over.
    make("capture.avi", "");
    make("capture.csv", "");
    EXPECT_EQ(RecordingFiles_keepLast(folder.c_str()), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"capture.avi", "capture.csv"}));
    unlink((folder + "/capture.avi").c_str());
    unlink((folder + "/capture.csv").c_str());
    // A folder under the video's name is no recording: left where it is
    // (creating the video will then fail and say so).
    ASSERT_EQ(mkdir((folder + "/capture.avi").c_str(), 0755), 0);
    EXPECT_EQ(RecordingFiles_keepLast(folder.c_str()), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"capture.avi"}));
}

// A disk of 1000 bytes holding the test folder's files and fakeOtherUse
// bytes of other files.
const uint64_t FAKE_CAPACITY = 1000;
uint64_t fakeOtherUse = 0;

int FakeDiskSpace(const char *folder, DiskSpace *space)
{
    uint64_t used = 0;
    DIR *directory = opendir(folder);
    if (directory == nullptr)
        return errno;
    while (struct dirent *entry = readdir(directory)) {
        struct stat info;
        if (stat((std::string(folder) + "/" + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            used += (uint64_t)info.st_size;
    }
    closedir(directory);
    used += fakeOtherUse;
    space->total = FAKE_CAPACITY;
    space->available = used > FAKE_CAPACITY ? 0 : FAKE_CAPACITY - used;
    return 0;
}

TEST_F(RecordingFilesTest, ReserveDeletesOldestKeptPairsOnly)
{
    // Kept pairs of 100 + 10 bytes, named against their age on purpose:
    // the modification time decides which is oldest. Beside them, files
    // dialcam did not name, and the recording under way.
    const std::string video(100, 'v'), rows(10, 'r');
    const std::set<std::string> others = {"capture.avi", "capture.csv", "holiday.avi", "capture-holiday.avi",
                                          "capture-20250101-000000.csv"};
    auto makeFolder = [&] {
        for (const std::string &name : names())
            std::filesystem::remove(folder + "/" + name);
        make("capture-20260101-000000.avi", video, JUNE_12 + 300);
        make("capture-20260101-000000.csv", rows, JUNE_12 + 300);
        make("capture-20260301-000000.avi", video, JUNE_12 + 100);
        make("capture-20260301-000000.csv", rows, JUNE_12 + 100);
        make("capture-20260201-000000-2.avi", video, JUNE_12 + 200);
        make("capture-20260201-000000-2.csv", rows, JUNE_12 + 200);
        for (const std::string &name : others)
            make(name, video, JUNE_12);
    };
    // 830 bytes of these; the reserve is 100 bytes.
    struct Case {
        uint64_t otherUse;
        int deleted;
        std::set<std::string> left;
    } cases[] = {
        {70, 0, {"20260301-000000", "20260201-000000-2", "20260101-000000"}},  // exactly the reserve free
        {71, 1, {"20260201-000000-2", "20260101-000000"}},                      // a byte short: the oldest pair goes
        {250, 2, {"20260101-000000"}},
        {600, 3, {}},  // more short than all kept pairs hold: all go, nothing else
    };
    for (const Case &c : cases) {
        fakeOtherUse = c.otherUse;
        makeFolder();
        EXPECT_EQ(RecordingFiles_keepReserve(folder.c_str(), FakeDiskSpace), c.deleted) << c.otherUse;
        std::set<std::string> expected = others;
        for (const std::string &stem : c.left) {
            expected.insert("capture-" + stem + ".avi");
            expected.insert("capture-" + stem + ".csv");
        }
        EXPECT_EQ(names(), expected) << c.otherUse;
    }
}

// Links under the recording's and the kept names are neither renamed nor
// deleted, and what they name stays as it was.
TEST_F(RecordingFilesTest, LinksAreNeverKeptOrDeleted)
{
    make("target.avi", "precious");
    ASSERT_EQ(symlink((folder + "/target.avi").c_str(), (folder + "/capture.avi").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/target.avi").c_str(), (folder + "/capture-20200101-000000.avi").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/target.avi").c_str(), (folder + "/capture-20200101-000000.csv").c_str()), 0);
    EXPECT_EQ(RecordingFiles_keepLast(folder.c_str()), 0);
    fakeOtherUse = 10000;  // far short of the reserve
    EXPECT_EQ(RecordingFiles_keepReserve(folder.c_str(), FakeDiskSpace), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"capture.avi", "capture-20200101-000000.avi",
                                              "capture-20200101-000000.csv", "target.avi"}));
    EXPECT_EQ(read("target.avi"), "precious");
}

// The folder's lock keeps a second process out while the first holds it,
// and goes with the process that held it.
TEST_F(RecordingFilesTest, FolderLockKeepsASecondProcessOut)
{
    // Each attempt in a child process of its own, so that this test
    // process never holds the lock itself.
    auto lockInChild = [&](int holdMs) {
        pid_t child = fork();
        if (child == 0) {
            int result = RecordingFiles_lockFolder(folder.c_str());
            usleep(holdMs * 1000);
            _exit(result == 0 ? 0 : result == EWOULDBLOCK ? 1 : 2);
        }
        return child;
    };
    auto statusOf = [](pid_t child) {
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    pid_t holder = lockInChild(1500);
    usleep(500 * 1000);
    EXPECT_EQ(statusOf(lockInChild(0)), 1) << "a second process took the lock";
    EXPECT_EQ(statusOf(holder), 0);
    EXPECT_EQ(statusOf(lockInChild(0)), 0) << "the lock outlived its process";
    EXPECT_EQ(names(), std::set<std::string>{}) << "the lock file is hidden";
}

}  // namespace
