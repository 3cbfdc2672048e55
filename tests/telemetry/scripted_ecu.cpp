/*
 * Stands in for the poller's ECU link so tests can drive the real poller without hardware.
 * ScriptedEcu_install resets the shared scriptedEcu record and the poller globals, and points
 * pollLink at scriptedLink, whose read entry is ScriptedEcu_read. Each read answers its requests
 * one by one through ScriptedEcu_readOne, which records the address, calls the test's hook, may
 * hold the poller mid-read, and may lower pollRunning to end it. The cadence helpers count the
 * requests a number of poll cycles makes, and Poller_runCyclesHere uses that count to stop
 * pollThread at the right request. Install clears the replies, so scripting with ScriptedEcu_reply
 * must come after it.
 */
#include "scripted_ecu.h"

#include "telemetry/poller.h"
#include "platform/clock.h"

ScriptedEcu scriptedEcu;

// Ignores both arguments and always returns the one shared scriptedLink, so every open yields the
// same link.
static EcuLink *ScriptedEcu_open(const char *devicePath, int reportFailure)
{
    (void)devicePath;
    (void)reportFailure;
    return &scriptedLink;
}

static void ScriptedEcu_close(EcuLink *link)
{
    (void)link;
}

// ScriptedEcu_close fills two slots of the kind, so both of those entries do nothing.
static const EcuLinkKind scriptedKind = {"scripted", ScriptedEcu_open, ScriptedEcu_read, ScriptedEcu_close,
                                         ScriptedEcu_close, 0, 0, "SSM"};
EcuLink scriptedLink = {&scriptedKind};

// A poller that never ends would hang the test run; past this many requests
// the ECU lowers the flag itself and the test sees the surplus requests.
static const size_t SAFETY_CAP_REQUESTS = 200000;

// Every field of the record is reset here, along with the poller's globals and the telemetry
// store, so no state carries over between tests.
void ScriptedEcu_install(void)
{
    scriptedEcu.addresses.clear();
    scriptedEcu.addresses.reserve(4096);
    scriptedEcu.foreignHandles = 0;
    scriptedEcu.runningAtFirstRequest = 0;
    scriptedEcu.replies.clear();
    scriptedEcu.repliesGiven.clear();
    scriptedEcu.lowerFlagAtRequest = 0;
    scriptedEcu.onRequest = nullptr;
    scriptedEcu.holdAtRequest = 0;
    scriptedEcu.holding.store(0);
    scriptedEcu.released.store(0);
    // After this, a request on any other link counts as a foreign handle.
    pollLink = &scriptedLink;
    pollRunning.store(0);
    pollAbandon.store(0);
    rpmHigh = 0.0;
    Telemetry_reset();
}

void ScriptedEcu_reply(int32_t address, const std::vector<int> &bytes)
{
    scriptedEcu.replies[address] = bytes;
}

// Replies cycle through the script: with bytes {5, 7}, an address answers 5, 7, 5, 7 and so on.
// repliesGiven is not reset by ScriptedEcu_reply, so a re-scripted address continues from its old
// count modulo the new size.
static int ScriptedEcu_nextReply(int32_t address)
{
    auto script = scriptedEcu.replies.find(address);
    if (script == scriptedEcu.replies.end() || script->second.empty())
        return 0;
    size_t given = scriptedEcu.repliesGiven[address]++;
    return script->second[given % script->second.size()];
}

static void ScriptedEcu_holdUntilReleased(void)
{
    // Holding is raised before the wait, so a test can poll it to know the poller is parked inside
    // the read.
    scriptedEcu.holding.store(1);
    while (scriptedEcu.released.load() == 0)
        Platform_sleep(1);
}

static void ScriptedEcu_readOne(EcuLink *link, int32_t address, int *value)
{
    scriptedEcu.addresses.push_back(address);
    // The number is taken after the push, so the first request is 1, matching the 1-based
    // lowerFlagAtRequest and holdAtRequest.
    size_t request = scriptedEcu.addresses.size();
    if (request == 1)
        scriptedEcu.runningAtFirstRequest = pollRunning.load();
    if (link != pollLink)
        scriptedEcu.foreignHandles++;
    if (scriptedEcu.onRequest != nullptr)
        scriptedEcu.onRequest(request);
    // The hold comes before the flag is lowered and before the reply is given, so the other thread
    // acts while this request is still unanswered.
    if (request == scriptedEcu.holdAtRequest)
        ScriptedEcu_holdUntilReleased();
    // Once the cap is reached, every later request lowers the flag again.
    if (request == scriptedEcu.lowerFlagAtRequest || request >= SAFETY_CAP_REQUESTS)
        pollRunning.store(0);
    *value = ScriptedEcu_nextReply(address);
}

int ScriptedEcu_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings)
{
    // Every reading is marked good and the read always reports ECU_READ_DONE; only the values
    // vary.
    for (int i = 0; i < count; i++) {
        readings[i].good = 1;
        ScriptedEcu_readOne(link, requests[i].address, &readings[i].value);
    }
    return ECU_READ_DONE;
}

std::vector<int32_t> Cadence_addresses(int cycle)
{
    // This local shadows the global rpmHigh that install resets.
    const int32_t rpmHigh = telemetryChannels[TELEMETRY_RPM].highAddress;
    const int32_t rpmLow = telemetryChannels[TELEMETRY_RPM].address;
    const int32_t speed = telemetryChannels[TELEMETRY_SPEED].address;
    const int32_t boost = telemetryChannels[TELEMETRY_BOOST].address;
    const int32_t coolant = telemetryChannels[TELEMETRY_COOLANT].address;
    const int32_t intakeAir = telemetryChannels[TELEMETRY_INTAKE_AIR].address;
    // With counter = cycle mod 256, cycle 30 gives six addresses, cycle 4 gives four, and cycle 5
    // gives three. Cycle 256 has counter 0, which is divisible by 30, so it also gives six.
    int counter = cycle % 256;
    if (counter % 30 == 0)
        return {rpmHigh, rpmLow, speed, boost, coolant, intakeAir};
    if (counter % 2 == 0)
        return {rpmHigh, rpmLow, speed, boost};
    return {rpmLow, speed, boost};
}

size_t Cadence_requestsThrough(int cycles)
{
    size_t requests = 0;
    // Cycles 1 and 2 give 3 + 4 = 7 requests. A count of zero or less gives 0.
    for (int cycle = 1; cycle <= cycles; cycle++)
        requests += Cadence_addresses(cycle).size();
    return requests;
}

void Poller_runCyclesHere(int cycles)
{
    // For 3 cycles, requestsThrough(2) is 7, so the flag drops at request 8, the first one of
    // cycle 3. A count of 1 or less gives request 1.
    scriptedEcu.lowerFlagAtRequest = Cadence_requestsThrough(cycles - 1) + 1;
    pollThread(nullptr);
}

