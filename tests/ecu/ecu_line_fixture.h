// ecuPort on a pty line reachable as \\.\COM2, reset to its built-in
// values around every test.
#pragma once
#include <gtest/gtest.h>

#include "ecu/serial_port.h"
#include "tests/platform/serial_test_support.h"

// ecuPort as the program starts with it, copied before any test runs.
extern const SerialPort pristineEcuPort;

struct EcuLineTest : ::testing::Test {
    TestPty pty;

    void SetUp() override;
    void TearDown() override;
};

// Closes the record's device if it is still open, whatever Serial_close
// would say about it.
void EcuLine_release(SerialPort *port);
