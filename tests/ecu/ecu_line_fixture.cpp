/*
 * Gives each ECU line test a fresh pty and ecuPort at its start-up values; TearDown closes any
 * device still open before restoring them.
 */
#include "tests/ecu/ecu_line_fixture.h"

#include <fcntl.h>

const SerialPort pristineEcuPort = ecuPort;

void EcuLine_release(SerialPort *port)
{
    // Descriptors 0 to 2 are left alone, and F_GETFD failing means the descriptor is already
    // closed.
    if (port->handle >= 3 && fcntl(port->handle, F_GETFD) != -1) {
        SerialDevice_close(port->handle);
    }
}

void EcuLineTest::SetUp()
{
    ecuPort = pristineEcuPort;
    ASSERT_EQ(TestPty_open(&pty), 1);
}

void EcuLineTest::TearDown()
{
    EcuLine_release(&ecuPort);
    ecuPort = pristineEcuPort;
    TestPty_close(&pty);
}
