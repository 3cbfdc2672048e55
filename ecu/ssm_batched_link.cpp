// The batched SSM kind: requests packed from the poll cycle's addresses,
// read back under the link's own time-outs.
#include "ecu/ssm_batched_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ecu/serial_port.h"
#include "ecu/ssm.h"

SsmBatchedSettings ssmBatchedSettings = {16, 200, nullptr};

// How the link asks: batched until the ECU is known to refuse that.
enum SsmBatchedMode {
    SSM_BATCHED_PROBING,  // no batched request answered yet
    SSM_BATCHED_ANSWERED, // the ECU answers batched requests
    SSM_BATCHED_SINGLE,   // it does not; one address per request
};

// Batched requests met with silence (the echo, then nothing) while none has
// been answered yet, before the link tries whether the ECU answers a single
// address. A late or damaged answer is no sign of refusal and not counted.
enum { SSM_BATCHED_PROBE_REQUESTS = 3 };

// A byte takes about 2.1 ms at 4800 baud; 3 ms each leaves room for a line
// a little slower than its rate, on top of the ECU's own time to answer.
enum { SSM_BATCHED_MS_PER_BYTE = 3 };

// Learnt once per program: an ECU that refused batched requests does so
// again after a reconnection, and the line saying so is printed once.
static std::atomic<int> batchedRefused{0};

struct SsmBatchedLink {
    EcuLink link;  // first, so that the link is the SsmBatchedLink
    SerialPort port;
    SsmBatchedSettings settings;
    SsmBatchedMode mode;
    int unansweredProbes;
};

// Results of one exchange. SILENT is the one thing an ECU that refuses a
// request does: its echo, then nothing, not even late; a reply that came
// late, cut or garbled is NO_READING.
enum { SSM_BATCHED_GOOD, SSM_BATCHED_NO_READING, SSM_BATCHED_SILENT, SSM_BATCHED_LOST };

static SsmBatchedLink *SsmBatchedLink_of(EcuLink *link)
{
    return reinterpret_cast<SsmBatchedLink *>(link);
}

static int SsmBatchedLink_clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// A read ends as soon as all the bytes asked for are in; otherwise after
// the reply time-out without a byte, or the time-out plus the bytes' time
// on the line in all.
static int SsmBatchedLink_setTimeouts(SsmBatchedLink *batched)
{
    SerialTimeouts timeouts = batched->port.timeouts;
    timeouts.ReadIntervalTimeout = (uint32_t)batched->settings.replyTimeoutMs;
    timeouts.ReadTotalTimeoutMultiplier = SSM_BATCHED_MS_PER_BYTE;
    timeouts.ReadTotalTimeoutConstant = (uint32_t)batched->settings.replyTimeoutMs;
    if (!SerialDevice_applyTimeouts(batched->port.handle, &timeouts))
        return 0;
    batched->port.timeouts = timeouts;
    return 1;
}

static EcuLink *SsmBatchedLink_open(const char *devicePath, int reportFailure)
{
    SsmBatchedLink *batched = (SsmBatchedLink *)malloc(sizeof(SsmBatchedLink));
    if (batched == nullptr) {
        perror("Can't allowcate of memory\n");
        return nullptr;
    }
    new (batched) SsmBatchedLink{{nullptr}, ecuPort, ssmBatchedSettings, SSM_BATCHED_PROBING, 0};
    batched->settings.addressesPerRequest =
        SsmBatchedLink_clamp(batched->settings.addressesPerRequest, 2, SSM_MAX_ADDRESSES);
    batched->settings.replyTimeoutMs = SsmBatchedLink_clamp(batched->settings.replyTimeoutMs, 1, 60000);
    if (batchedRefused.load() != 0)
        batched->mode = SSM_BATCHED_SINGLE;
    if (!Serial_openPath(&batched->port, devicePath)) {
        if (reportFailure)
            perror("Can't open device\n");
        free(batched);
        return nullptr;
    }
    SSM_init(&batched->port);
    // The ECU's answer to the init request can run past the one read of it;
    // what is left would be taken for the start of the first reply.
    Serial_purge(&batched->port);
    if (!SsmBatchedLink_setTimeouts(batched)) {
        if (reportFailure)
            perror("Can't open device\n");
        Serial_close(&batched->port);
        free(batched);
        return nullptr;
    }
    return &batched->link;
}

// One request for `count` addresses; on SSM_BATCHED_GOOD values[] holds
// their bytes in order. Anything else leaves the line emptied.
static int SsmBatchedLink_exchange(SsmBatchedLink *batched, const int32_t *addresses, int count, uint8_t *values)
{
    uint8_t request[7 + 3 * SSM_MAX_ADDRESSES];
    uint8_t line[7 + 3 * SSM_MAX_ADDRESSES + 6 + SSM_MAX_ADDRESSES];
    int requestSize = SSM_buildReadRequest(request, addresses, count);
    int wanted = requestSize + SSM_readReplySize(count);
    // Bytes of an earlier late or garbled reply would be taken for this
    // one's echo.
    if (!Serial_purgeInput(&batched->port) && SSM_isDeviceLoss(errno))
        return SSM_BATCHED_LOST;
    if (Serial_write(&batched->port, request, requestSize) < 0 && SSM_isDeviceLoss(errno))
        return SSM_BATCHED_LOST;
    int got = Serial_read(&batched->port, line, wanted);
    if (got < 0 && SSM_isDeviceLoss(errno))
        return SSM_BATCHED_LOST;
    if (!SSM_checkReadReply(request, requestSize, count, line, got)) {
        int silent = got == requestSize && memcmp(line, request, (size_t)requestSize) == 0;
        if (silent) {
            // The echo alone: a refusal, unless the reply is only late (a
            // loaded machine, a slow ECU), which a second wait shows.
            uint8_t late;
            int more = Serial_read(&batched->port, &late, 1);
            if (more < 0 && SSM_isDeviceLoss(errno))
                return SSM_BATCHED_LOST;
            silent = more == 0;
        }
        // What is still to come of a late reply must not start the next.
        Serial_purgeInput(&batched->port);
        return silent ? SSM_BATCHED_SILENT : SSM_BATCHED_NO_READING;
    }
    memcpy(values, line + requestSize + 5, (size_t)count);
    return SSM_BATCHED_GOOD;
}

static int SsmBatchedLink_stopped(const SsmBatchedLink *batched)
{
    return batched->settings.stop != nullptr && batched->settings.stop->load() != 0;
}

// How many of the requests from `first` on go into one request: up to the
// limit, without parting the adjacent bytes of one channel.
static int SsmBatchedLink_groupSize(const SsmBatchedLink *batched, const EcuRequest *requests, int first, int count)
{
    int size = count - first;
    if (size > batched->settings.addressesPerRequest)
        size = batched->settings.addressesPerRequest;
    int last = first + size - 1;
    if (last + 1 < count && size > 1 && requests[last].channel == requests[last + 1].channel)
        size--;
    return size;
}

// After batched requests from the first on went unanswered: whether the
// ECU answers the one address, and then, asked again at once, still not
// the batched request (so that a slow start is not taken for an ECU that
// refuses them). The readings of whichever answered are given.
static int SsmBatchedLink_probeSingle(SsmBatchedLink *batched, const EcuRequest *requests, int first, int size,
                                      const int32_t *addresses, EcuReading *readings)
{
    uint8_t values[SSM_MAX_ADDRESSES] = {};
    int result = SsmBatchedLink_exchange(batched, &requests[first].address, 1, values);
    if (result != SSM_BATCHED_GOOD)
        return result;
    readings[first] = EcuReading{1, values[0]};
    result = SsmBatchedLink_exchange(batched, addresses, size, values);
    if (result == SSM_BATCHED_LOST)
        return result;
    if (result == SSM_BATCHED_GOOD) {
        for (int i = 0; i < size; i++)
            readings[first + i] = EcuReading{1, values[i]};
        batched->mode = SSM_BATCHED_ANSWERED;
        return result;
    }
    // Answered, but late or damaged: no refusal; still probing.
    if (result != SSM_BATCHED_SILENT)
        return result;
    batched->mode = SSM_BATCHED_SINGLE;
    if (batchedRefused.exchange(1) == 0) {
        printf("ERROR: The ECU does not answer batched reads; reading one address at a time\n");
        fflush(stdout);
    }
    return SSM_BATCHED_GOOD;
}

// One request for requests[first .. first + size - 1].
static int SsmBatchedLink_readGroup(SsmBatchedLink *batched, const EcuRequest *requests, int first, int size,
                                    EcuReading *readings)
{
    int32_t addresses[SSM_MAX_ADDRESSES] = {};
    uint8_t values[SSM_MAX_ADDRESSES] = {};
    for (int i = 0; i < size; i++)
        addresses[i] = requests[first + i].address;
    int result = SsmBatchedLink_exchange(batched, addresses, size, values);
    if (result == SSM_BATCHED_GOOD) {
        for (int i = 0; i < size; i++)
            readings[first + i] = EcuReading{1, values[i]};
        if (batched->mode == SSM_BATCHED_PROBING)
            batched->mode = SSM_BATCHED_ANSWERED;
        return result;
    }
    if (result == SSM_BATCHED_SILENT && batched->mode == SSM_BATCHED_PROBING && size > 1 &&
        ++batched->unansweredProbes >= SSM_BATCHED_PROBE_REQUESTS) {
        batched->unansweredProbes = 0;
        return SsmBatchedLink_probeSingle(batched, requests, first, size, addresses, readings);
    }
    return result;
}

static int SsmBatchedLink_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    SsmBatchedLink *batched = SsmBatchedLink_of(link);
    for (int i = 0; i < count; i++)
        readings[i] = EcuReading{0, 0};
    int first = 0;
    while (first < count && !SsmBatchedLink_stopped(batched)) {
        int size = batched->mode == SSM_BATCHED_SINGLE ? 1 : SsmBatchedLink_groupSize(batched, requests, first, count);
        if (SsmBatchedLink_readGroup(batched, requests, first, size, readings) == SSM_BATCHED_LOST)
            return ECU_READ_DEVICE_LOST;
        first += size;
    }
    return ECU_READ_DONE;
}

static void SsmBatchedLink_close(EcuLink *link)
{
    Serial_close(&SsmBatchedLink_of(link)->port);
    free(link);
}

static void SsmBatchedLink_release(EcuLink *link)
{
    Serial_release(&SsmBatchedLink_of(link)->port);
    free(link);
}

const EcuLinkKind ssmBatchedLinkKind = {"SSM batched", SsmBatchedLink_open, SsmBatchedLink_read,
                                        SsmBatchedLink_close, SsmBatchedLink_release, 1, 0, "SSM"};
