// SSM client: frames requests for the ECU on a port and picks the value
// out of what comes back, once the echo and the reply are checked: a byte
// at the value's offset is a reading only when the whole frame around it
// is the ECU's answer to this request. The init answer is not examined.
#include "ecu/ssm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ecu/serial_port.h"
#include "platform/clock.h"

enum { SSM_BUFFER_SIZE = 128 };
enum { SSM_INIT_REQUEST_SIZE = 6, SSM_READ_REQUEST_SIZE = 10 };
// The line echoes the 10 request bytes ahead of the ECU's 7-byte reply,
// whose sixth byte is the value.
enum { SSM_READ_REPLY_SIZE = 17, SSM_READ_VALUE_OFFSET = 15 };
enum { SSM_INIT_WAIT_MS = 1000, SSM_READ_WAIT_MS = 75 };

static const uint8_t ssmInitRequest[SSM_INIT_REQUEST_SIZE] = {0x80, 0x10, 0xF0, 0x01, 0xBF, 0x40};

// Low 8 bits of the sum of every byte ahead of the checksum.
static uint8_t SSM_checksum(const uint8_t *bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; i++) {
        sum += bytes[i];
    }
    return (uint8_t)(sum & 0xFF);
}

int SSM_readRequestSize(int count)
{
    return 7 + 3 * count;
}

int SSM_readReplySize(int count)
{
    return 6 + count;
}

// Only the low 24 bits of each address go on the line.
int SSM_buildReadRequest(uint8_t *request, const int32_t *addresses, int count)
{
    request[0] = 0x80;
    request[1] = 0x10;
    request[2] = 0xF0;
    request[3] = (uint8_t)(2 + 3 * count);
    request[4] = 0xA8;
    request[5] = 0x00;
    for (int i = 0; i < count; i++) {
        uint32_t bits = (uint32_t)addresses[i];
        request[6 + 3 * i] = (uint8_t)(bits >> 16);
        request[7 + 3 * i] = (uint8_t)(bits >> 8);
        request[8 + 3 * i] = (uint8_t)bits;
    }
    int size = SSM_readRequestSize(count);
    request[size - 1] = SSM_checksum(request, size - 1);
    return size;
}

int SSM_checkReadReply(const uint8_t *request, int requestSize, int count, const uint8_t *line, int length)
{
    int replySize = SSM_readReplySize(count);
    if (length != requestSize + replySize)
        return 0;
    if (memcmp(line, request, (size_t)requestSize) != 0)
        return 0;
    const uint8_t *reply = line + requestSize;
    return reply[0] == 0x80 && reply[1] == 0xF0 && reply[2] == 0x10 && reply[3] == (uint8_t)(1 + count) &&
           reply[4] == 0xE8 && reply[replySize - 1] == SSM_checksum(reply, replySize - 1);
}

// The whole line under the stream's lock: when a reconnect prints it from
// the poller thread, another thread's line cannot land in the middle of it.
static void SSM_printDump(const uint8_t *reply)
{
    flockfile(stdout);
    for (int i = 0; i < SSM_BUFFER_SIZE; i++) {
        printf("%x ", reply[i]);
    }
    printf("\n");
    funlockfile(stdout);
}

void SSM_init(SerialPort *port)
{
    uint8_t request[SSM_BUFFER_SIZE];
    uint8_t reply[SSM_BUFFER_SIZE];
    memset(request, 0, sizeof request);
    memset(reply, 0, sizeof reply);
    printf("SSM_open()\n");

    memcpy(request, ssmInitRequest, sizeof ssmInitRequest);
    Serial_write(port, request, SSM_INIT_REQUEST_SIZE);
    // The ECU needs time to answer the init request; its answer, read in
    // one go, may run to the whole buffer.
    Platform_sleep(SSM_INIT_WAIT_MS);
    Serial_read(port, reply, SSM_BUFFER_SIZE);
    SSM_printDump(reply);
}

int SSM_isDeviceLoss(int errorNumber)
{
    // A vanished tty answers EIO (hang-up), ENXIO or ENODEV.
    return errorNumber == EIO || errorNumber == ENXIO || errorNumber == ENODEV;
}

// Keeps the first device loss among the exchange's serial calls: later
// calls on a dead device fail as well and would only overwrite its errno.
static void SSM_noteLoss(int callFailed, int *lostErrno)
{
    if (callFailed && *lostErrno == 0 && SSM_isDeviceLoss(errno)) {
        *lostErrno = errno;
    }
}

int SSM_exchange(SerialPort *port, int32_t address, int *value)
{
    uint8_t request[SSM_BUFFER_SIZE];
    uint8_t reply[SSM_BUFFER_SIZE];
    memset(request, 0, sizeof request);
    memset(reply, 0, sizeof reply);
    *value = -1;

    if (port == nullptr) {
        perror("Can't write SSM command\n");
        return SSM_NO_CONNECTION;
    }
    int lostErrno = 0;
    SSM_buildReadRequest(request, &address, 1);
    // A reply that came late, cut short or garbled leaves bytes behind that
    // would otherwise be the start of this exchange's 17 and shift the
    // value's offset for every exchange to come. Dropping them first makes
    // each exchange start from an empty queue; the ECU sees the same bytes.
    SSM_noteLoss(!Serial_purgeInput(port), &lostErrno);
    SSM_noteLoss(Serial_write(port, request, SSM_READ_REQUEST_SIZE) < 0, &lostErrno);
    Platform_sleep(SSM_READ_WAIT_MS);
    int got = Serial_read(port, reply, SSM_READ_REPLY_SIZE);
    SSM_noteLoss(got < 0, &lostErrno);
    if (SSM_checkReadReply(request, SSM_READ_REQUEST_SIZE, 1, reply, got))
        *value = reply[SSM_READ_VALUE_OFFSET];
    if (lostErrno != 0) {
        errno = lostErrno;
        return SSM_DEVICE_LOST;
    }
    return SSM_EXCHANGE_DONE;
}

int SSM_read(SerialPort *port, int32_t address)
{
    int value = -1;
    SSM_exchange(port, address, &value);
    return value;
}
