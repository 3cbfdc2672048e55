// A scripted ECU behind the poller's ECU link (a kind of link of its own): it records every request,
// answers each address from a script, and ends the poller deterministically
// by lowering pollRunning at a chosen request.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "ecu/ecu_link.h"
#include "telemetry/telemetry.h"

struct ScriptedEcu {
    std::vector<int32_t> addresses;      // every address requested, in order
    size_t foreignHandles;               // requests made on another link than pollLink
    uint8_t runningAtFirstRequest;       // pollRunning as the first request saw it

    // Replies per address, given in turn and starting over when used up;
    // an address without a script answers 0.
    std::map<int32_t, std::vector<int>> replies;
    std::map<int32_t, size_t> repliesGiven;

    size_t lowerFlagAtRequest;           // 1-based; 0 = never (a safety cap still applies)

    // Called with the request's number (1-based) before it is answered.
    void (*onRequest)(size_t request);

    // Holding: the request with this number waits, inside the read, until
    // the test releases it, so that another thread can act mid-cycle.
    size_t holdAtRequest;                // 1-based; 0 = never
    std::atomic<int> holding;
    std::atomic<int> released;
};

extern ScriptedEcu scriptedEcu;

// The scripted link the poller reads through.
extern EcuLink scriptedLink;

// Back to an empty script and record; installs the ECU as the poller's
// link (pollLink is scriptedLink); pollRunning 0; the store and
// rpmHigh at their program-start contents.
void ScriptedEcu_install(void);
void ScriptedEcu_reply(int32_t address, const std::vector<int> &bytes);
int ScriptedEcu_read(EcuLink *link, const EcuRequest *requests, int count, EcuReading *readings);

// The addresses that cycle number `cycle` (1-based; its counter is cycle
// mod 256) must request, written out from the cadence table.
std::vector<int32_t> Cadence_addresses(int cycle);
// Requests made by cycles 1 to `cycles` together.
size_t Cadence_requestsThrough(int cycles);

// Runs pollThread on the calling thread until `cycles` cycles are done, by
// lowering pollRunning during the first request of the last cycle.
void Poller_runCyclesHere(int cycles);
