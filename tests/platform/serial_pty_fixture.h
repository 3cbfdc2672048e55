// A pty line reachable as \\.\COM2, and the device opened on it.
#pragma once
#include <gtest/gtest.h>

#include "platform/serial_device.h"
#include "tests/platform/serial_test_support.h"

struct PtyLineTest : ::testing::Test {
    TestPty pty;
    SerialHandle handle = SERIAL_INVALID_HANDLE;

    void SetUp() override { ASSERT_EQ(TestPty_open(&pty), 1); }
    void TearDown() override
    {
        if (handle >= 3) {
            SerialDevice_close(handle);
        }
        TestPty_close(&pty);
    }
    void openCom2()
    {
        handle = SerialDevice_open("\\\\.\\COM2");
        ASSERT_GE(handle, 3) << strerror(errno);
    }
};
