// Command line of the ELM327 adapter simulator. Functions return 1 when the
// command line is valid and 0 after printing what is wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The adapter and the car behind it.
enum ElmPersonality {
    ELM_CAN = 0,   // a genuine adapter on an ISO 15765-4 car (CAN 11 bit, 500 kbit/s)
    ELM_KLINE,     // a genuine adapter on an ISO 9141-2 car: one PID per request, slow answers
    ELM_CLONE      // a clone on a CAN car, lacking some commands
};

// What can go wrong with an answer to an OBD request.
enum ElmFaultKind {
    ELM_FAULT_NO_DATA = 0,
    ELM_FAULT_BUS_INIT,
    ELM_FAULT_CAN_ERROR,
    ELM_FAULT_STOPPED,
    ELM_FAULT_BUFFER_FULL,
    ELM_FAULT_DATA_ERROR,
    ELM_FAULT_RX_ERROR,
    ELM_FAULT_JUNK,
    ELM_FAULT_NUL,
    ELM_FAULT_KIND_COUNT
};

// When one kind of fault strikes: at a random rate, and on the listed OBD
// requests (counted from 1 over the whole run).
struct ElmFaultPlan {
    double rate = 0.0;
    std::vector<long> requests;
};

// One `--pid PP=HEX`: mode 01 PID PP answers these data bytes.
struct ElmFixedPid {
    uint8_t pid;
    std::vector<uint8_t> bytes;
};

struct ElmOptions {
    std::string linkPath;
    std::string logPath;                   // empty: no log
    ElmPersonality personality = ELM_CAN;
    int baud = 38400;                      // pacing of the bytes the adapter sends
    int resetDelayMs = 500;                // ATZ
    int searchDelayMs = -1;                // -1: the personality's
    int answerMinMs = -1;                  // -1: the personality's
    int answerMaxMs = -1;
    int responseWaitMs = 0;                // wait for more ECUs when a request has no response count
    std::vector<ElmFixedPid> fixedPids;
    std::vector<uint8_t> missingPids;
    ElmFaultPlan faults[ELM_FAULT_KIND_COUNT];
    long ignitionOffMs = 0;                // the ignition comes on this long after the start
    bool ignitionOffUntilSignal = false;   // ... or only at SIGUSR1
    long resetAfter = 0;                   // 0: never; else LV RESET in place of this OBD answer
    long hangupAfter = 0;                  // 0: never; else after this command line on a line
    long returnAfterMs = -1;               // -1: a line that hung up stays down
    bool seedGiven = false;
    uint32_t seed = 0;
};

// The texts of the fault kinds as --fault names them.
const char* ElmOptions_faultName(ElmFaultKind kind);

// Fills in the personality's defaults for what the command line left open.
void ElmOptions_applyDefaults(ElmOptions* options);

int ElmOptions_parse(int argc, char** argv, ElmOptions* options);

void ElmOptions_printUsage(FILE* stream, const char* programName);
