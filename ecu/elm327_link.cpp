// The ELM327 kind: opening finds the adapter and the car; each read packs
// the due channels' PIDs into as few requests as the adapter takes and turns
// the answers into readings, recovering from what the adapter reports.
#include "ecu/elm327_link.h"

#include <cstdio>
#include <new>
#include <vector>

#include "ecu/elm327_answers.h"
#include "ecu/elm327_internal.h"
#include "ecu/elm327_lines.h"
#include "ecu/elm327_pids.h"
#include "platform/clock.h"
#include "telemetry/channels.h"

// The rates genuine chips and most clones start at, the usual first.
static const uint32_t ELM327_BAUD_RATES[] = {38400, 9600};

Elm327Settings elm327Settings = {0, nullptr};

static const int ELM327_REQUEST_TIMEOUT_MS = 3000;
// A car that does not answer is asked again this often...
static const uint32_t ELM327_RETRY_INTERVAL_MS = 5000;
// ...while each read in between returns after at most this pause, so that
// the reader keeps its pace and can stop.
static const uint32_t ELM327_SILENT_READ_PAUSE_MS = 200;
// The barometric pressure changes with the weather and the road's height.
static const uint32_t ELM327_BARO_INTERVAL_MS = 60000;
// Six PIDs fill a CAN request; the count appended is of the answering
// ECUs' messages (one, the engine's), which lets the adapter give its
// prompt as soon as that one is in instead of waiting out its time-out.
enum { ELM327_MAX_PIDS_PER_REQUEST = 6 };

static Elm327Link *Elm327Link_of(EcuLink *link)
{
    return reinterpret_cast<Elm327Link *>(link);
}

static void Elm327Link_free(Elm327Link *elm)
{
    delete elm;
}

// Opens the line at each rate in turn (or at the one rate set) until an
// adapter answers its reset.
static int Elm327Link_findAdapter(Elm327Link *elm, const char *devicePath)
{
    int result = ELM327_STARTUP_NO_ADAPTER;
    const uint32_t *rates = ELM327_BAUD_RATES;
    size_t rateCount = sizeof ELM327_BAUD_RATES / sizeof ELM327_BAUD_RATES[0];
    if (elm327Settings.baud != 0) {
        rates = &elm327Settings.baud;
        rateCount = 1;
    }
    for (size_t i = 0; i < rateCount; i++) {
        uint32_t baud = rates[i];
        result = Elm327Startup_openAt(elm, devicePath, baud);
        if (result == ELM327_STARTUP_DONE)
            return result;
        if (elm->port.handle > 0)
            Serial_release(&elm->port);
        elm->port.handle = 0;
    }
    return result;
}

static void Elm327Link_reportSilentCar(Elm327Link *elm, const std::string &said)
{
    elm->carAnswering = 0;
    elm->lastAttemptMs = Platform_tickCount();
    if (elm->silentReported)
        return;
    printf("ERROR: The car does not answer (%s), retrying\n", said.c_str());
    fflush(stdout);
    elm->silentReported = 1;
}

// Sets the adapter up (when it needs it) and looks for the car; a silent
// car is reported once, until it has answered again.
static int Elm327Link_start(Elm327Link *elm)
{
    if (!elm->adapterReady && Elm327Startup_setUpAdapter(elm, 1) == ELM327_STARTUP_LOST)
        return ELM327_STARTUP_LOST;
    std::string said;
    int result = Elm327Startup_findCar(elm, &said);
    if (result == ELM327_STARTUP_CAR_SILENT)
        Elm327Link_reportSilentCar(elm, said);
    else if (result == ELM327_STARTUP_DONE)
        elm->silentReported = 0;
    return result;
}

static EcuLink *Elm327Link_open(const char *devicePath, int reportFailure)
{
    Elm327Link *elm = new (std::nothrow) Elm327Link{};
    if (elm == nullptr) {
        perror("Can't allocate memory");
        return nullptr;
    }
    elm->form = ELM327_FORM_SEVERAL_COUNTED;
    elm->baroMillibar = ELM327_DEFAULT_BARO_MILLIBAR;
    int result = Elm327Link_findAdapter(elm, devicePath);
    // The reset that found the adapter was the set-up's first command.
    if (result == ELM327_STARTUP_DONE)
        result = Elm327Startup_setUpAdapter(elm, 0);
    if (result == ELM327_STARTUP_DONE)
        result = Elm327Link_start(elm);
    if (result == ELM327_STARTUP_DONE || result == ELM327_STARTUP_CAR_SILENT)
        return &elm->link;
    if (reportFailure) {
        if (result == ELM327_STARTUP_NO_ADAPTER)
            printf("ERROR: No ELM327 adapter answers on %s\n", devicePath);
        else
            perror("Can't open device");
        fflush(stdout);
    }
    if (elm->port.handle > 0)
        Serial_release(&elm->port);
    Elm327Link_free(elm);
    return nullptr;
}

// The PIDs of one request, in the order sent.
struct Elm327Exchange {
    int pids[ELM327_MAX_PIDS_PER_REQUEST];
    int count;
};

static std::string Elm327Link_requestText(const Elm327Link *elm, const Elm327Exchange &exchange)
{
    std::string text = "01";
    char hex[4];
    for (int i = 0; i < exchange.count; i++) {
        snprintf(hex, sizeof hex, "%02X", exchange.pids[i]);
        text += hex;
    }
    if (elm->form != ELM327_FORM_ONE_PLAIN)
        text += "1";
    return text;
}

// What one request came to.
enum Elm327ExchangeResult {
    ELM327_EXCHANGE_DONE,        // answered, or no reading for it; go on
    ELM327_EXCHANGE_FALL_BACK,   // the adapter did not take the form: ask again in the next one
    ELM327_EXCHANGE_CAR_SILENT,  // the car is gone: no more requests
    ELM327_EXCHANGE_RESET,       // the adapter reset itself: set it up again
    ELM327_EXCHANGE_LOST,        // the device failed
};

static void Elm327Link_takeData(const Elm327Reply &reply, const Elm327Exchange &exchange,
                                std::vector<Elm327PidData> *answered)
{
    std::vector<std::vector<uint8_t>> messages;
    if (!Elm327Answers_messages(&reply, &messages))
        return;
    for (const std::vector<uint8_t> &message : messages) {
        std::vector<Elm327PidData> found;
        // A message that is not an answer to this request spoils the reply.
        if (!Elm327Answers_mode01(message, exchange.pids, exchange.count, &found)) {
            return;
        }
        answered->insert(answered->end(), found.begin(), found.end());
    }
}

static int Elm327Link_exchange(Elm327Link *elm, const Elm327Exchange &exchange, std::string *said,
                               std::vector<Elm327PidData> *answered)
{
    std::string text = Elm327Link_requestText(elm, exchange);
    Elm327Reply reply;
    int result = Elm327Lines_command(&elm->port, text.c_str(), ELM327_REQUEST_TIMEOUT_MS, &reply);
    if (result == ELM327_LINES_LOST)
        return ELM327_EXCHANGE_LOST;
    if (result == ELM327_LINES_TIMEOUT) {
        // No prompt: the rest of the reply, if it comes, is read and
        // dropped, so that the next request starts on a clean line.
        if (Elm327Lines_readToPrompt(&elm->port, nullptr, ELM327_REQUEST_TIMEOUT_MS, &reply) == ELM327_LINES_LOST)
            return ELM327_EXCHANGE_LOST;
        Elm327Lines_dropInput(&elm->port);
        return ELM327_EXCHANGE_DONE;
    }
    switch (Elm327Answers_outcome(&reply, said)) {
    case ELM327_DATA: Elm327Link_takeData(reply, exchange, answered); return ELM327_EXCHANGE_DONE;
    case ELM327_NO_DATA:
        // A car on K-line or J1850 answers NO DATA to several PIDs; where
        // the adapter did not tell the protocol, that is how it shows.
        if (exchange.count > 1 && elm->protocol.empty()) {
            elm->form = ELM327_FORM_ONE_COUNTED;
            return ELM327_EXCHANGE_FALL_BACK;
        }
        return ELM327_EXCHANGE_DONE;
    case ELM327_NOT_UNDERSTOOD:
        if (elm->form == ELM327_FORM_ONE_PLAIN)
            return ELM327_EXCHANGE_DONE;
        elm->form++;
        return ELM327_EXCHANGE_FALL_BACK;
    case ELM327_CAR_SILENT: return ELM327_EXCHANGE_CAR_SILENT;
    case ELM327_ADAPTER_RESET: return ELM327_EXCHANGE_RESET;
    case ELM327_JUNK:
        // Whatever of the noise came after the prompt must not begin the
        // next reply.
        Elm327Lines_dropInput(&elm->port);
        return ELM327_EXCHANGE_DONE;
    default: return ELM327_EXCHANGE_DONE;  // NO DATA, a failed request: no reading
    }
}

// The PID a request reads: the one it carries for a value of the caller's
// own, else its channel's.
static int Elm327Link_pidOf(const EcuRequest &request)
{
    if (request.obdPid != ECU_NO_PID)
        return request.obdPid >= 0 && request.obdPid <= 0xFF ? request.obdPid : ELM327_NO_PID;
    return Elm327Pids_forChannel(request.channel);
}

// A PID of the caller's own that the car lacks is reported the first time
// it is asked for, which is the first read after opening.
static void Elm327Link_reportMissingPid(Elm327Link *elm, int pid)
{
    if (elm->missingPidReported[pid])
        return;
    elm->missingPidReported[pid] = 1;
    printf("The car does not report PID %02X: no readings for the channel read from it\n", pid);
    fflush(stdout);
}

// The PIDs the requests need that the car has, each once, in the requests'
// order; the barometric pressure with boost when it is due.
static std::vector<int> Elm327Link_duePids(Elm327Link *elm, const EcuRequest *requests, int count)
{
    std::vector<int> pids;
    int boost = 0;
    for (int i = 0; i < count; i++) {
        int pid = Elm327Link_pidOf(requests[i]);
        if (pid == ELM327_NO_PID)
            continue;
        if (!elm->supported[pid]) {
            if (requests[i].obdPid != ECU_NO_PID)
                Elm327Link_reportMissingPid(elm, pid);
            continue;
        }
        boost |= requests[i].channel == TELEMETRY_BOOST;
        int seen = 0;
        for (int known : pids)
            seen |= known == pid;
        if (!seen)
            pids.push_back(pid);
    }
    int baroDue = !elm->baroRead || Platform_tickCount() - elm->baroReadMs >= ELM327_BARO_INTERVAL_MS;
    if (boost && baroDue && elm->supported[ELM327_PID_BARO])
        pids.push_back(ELM327_PID_BARO);
    return pids;
}

// Asks for `pids` in requests of the link's form. Returns the last
// exchange's result that stops the read, or ELM327_EXCHANGE_DONE.
static int Elm327Link_askAll(Elm327Link *elm, const std::vector<int> &pids, std::string *said,
                             std::vector<Elm327PidData> *answered)
{
    size_t next = 0;
    while (next < pids.size()) {
        if (elm327Settings.stop != nullptr && elm327Settings.stop->load() != 0)
            return ELM327_EXCHANGE_DONE;
        Elm327Exchange exchange = {{0}, 0};
        int most = elm->form == ELM327_FORM_SEVERAL_COUNTED ? ELM327_MAX_PIDS_PER_REQUEST : 1;
        // An answer can be taken apart only where each PID's length is
        // known; a PID of unknown length goes alone.
        while (next + exchange.count < pids.size() && exchange.count < most) {
            int pid = pids[next + exchange.count];
            int known = Elm327Answers_dataLength(pid) != 0;
            if (exchange.count > 0 && (!known || Elm327Answers_dataLength(exchange.pids[0]) == 0))
                break;
            exchange.pids[exchange.count] = pid;
            exchange.count++;
        }
        int result = Elm327Link_exchange(elm, exchange, said, answered);
        if (result == ELM327_EXCHANGE_FALL_BACK)
            continue;  // the same PIDs again, in the next form
        if (result != ELM327_EXCHANGE_DONE)
            return result;
        next += exchange.count;
    }
    return ELM327_EXCHANGE_DONE;
}

static void Elm327Link_keepBaro(Elm327Link *elm, const std::vector<Elm327PidData> &answered)
{
    for (const Elm327PidData &data : answered) {
        if (data.pid == ELM327_PID_BARO) {
            elm->baroMillibar = data.data[0] * 10;
            elm->baroRead = 1;
            elm->baroReadMs = Platform_tickCount();
        }
    }
}

// A value of the caller's own: the number its first byteCount data bytes
// make, big-endian; -1 when the answer has fewer.
static int Elm327Link_ownRaw(const EcuRequest &request, const Elm327PidData &data)
{
    if (request.byteCount < 1 || request.byteCount > 2 || data.length < request.byteCount)
        return -1;
    int raw = 0;
    for (int byte = 0; byte < request.byteCount; byte++)
        raw = raw * 256 + data.data[byte];
    return raw;
}

static void Elm327Link_fillReadings(const Elm327Link *elm, const EcuRequest *requests, int count,
                                    const std::vector<Elm327PidData> &answered, EcuReading *readings)
{
    for (int i = 0; i < count; i++) {
        int pid = Elm327Link_pidOf(requests[i]);
        for (const Elm327PidData &data : answered) {
            if (pid == ELM327_NO_PID || data.pid != pid)
                continue;
            if (requests[i].obdPid == ECU_NO_PID) {
                readings[i].good = 1;
                readings[i].value = Elm327Pids_reading(requests[i].channel, data.data, elm->baroMillibar);
                continue;
            }
            int raw = Elm327Link_ownRaw(requests[i], data);
            if (raw >= 0)
                readings[i] = EcuReading{1, raw};
        }
    }
}

// While the car is silent: asks for it again when the interval has passed,
// otherwise pauses briefly. 1 when the car answers again.
static int Elm327Link_awaitCar(Elm327Link *elm, int *lost)
{
    uint32_t waited = Platform_tickCount() - elm->lastAttemptMs;
    if (waited < ELM327_RETRY_INTERVAL_MS) {
        uint32_t left = ELM327_RETRY_INTERVAL_MS - waited;
        Platform_sleep(left < ELM327_SILENT_READ_PAUSE_MS ? left : ELM327_SILENT_READ_PAUSE_MS);
        return 0;
    }
    int result = Elm327Link_start(elm);
    *lost = result == ELM327_STARTUP_LOST;
    return result == ELM327_STARTUP_DONE;
}

static int Elm327Link_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    Elm327Link *elm = Elm327Link_of(link);
    for (int i = 0; i < count; i++)
        readings[i] = EcuReading{0, 0};
    int lost = 0;
    if (!elm->carAnswering && !Elm327Link_awaitCar(elm, &lost))
        return lost ? ECU_READ_DEVICE_LOST : ECU_READ_DONE;

    std::vector<Elm327PidData> answered;
    std::string said;
    int result = Elm327Link_askAll(elm, Elm327Link_duePids(elm, requests, count), &said, &answered);
    if (result == ELM327_EXCHANGE_LOST)
        return ECU_READ_DEVICE_LOST;
    if (result == ELM327_EXCHANGE_CAR_SILENT) {
        Elm327Link_reportSilentCar(elm, said);
        return ECU_READ_DONE;
    }
    if (result == ELM327_EXCHANGE_RESET) {
        // Back at its defaults (echo on, no protocol): the answers of this
        // read are not trusted, and the adapter is set up again at once.
        elm->adapterReady = 0;
        return Elm327Link_start(elm) == ELM327_STARTUP_LOST ? ECU_READ_DEVICE_LOST : ECU_READ_DONE;
    }
    Elm327Link_keepBaro(elm, answered);
    Elm327Link_fillReadings(elm, requests, count, answered, readings);
    return ECU_READ_DONE;
}

static void Elm327Link_close(EcuLink *link)
{
    Elm327Link *elm = Elm327Link_of(link);
    Serial_close(&elm->port);
    Elm327Link_free(elm);
}

static void Elm327Link_release(EcuLink *link)
{
    Elm327Link *elm = Elm327Link_of(link);
    Serial_release(&elm->port);
    Elm327Link_free(elm);
}

SerialPort *Elm327Link_port(EcuLink *link)
{
    return &Elm327Link_of(link)->port;
}

const EcuLinkKind elm327LinkKind = {"ELM327", Elm327Link_open, Elm327Link_read, Elm327Link_close,
                                    Elm327Link_release, 1, 1, "ELM327"};
