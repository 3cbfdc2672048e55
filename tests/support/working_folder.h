// A test that runs in a fresh folder of its own: the files the program
// writes into its working folder ("capture.avi", "capture.csv") land there.
#pragma once
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "tests/support/process.h"

class InWorkingFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = Folder_makeTemporary();
        ASSERT_FALSE(folder.empty());
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(previous), 0);
        Folder_remove(folder);
    }

    std::string folder;
    char previous[PATH_MAX] = "";
};
