// Command line of the ECU simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum SimFaultMode {
    SIM_FAULT_NONE = 0,
    SIM_FAULT_SILENT,     // neither echo nor answer
    SIM_FAULT_ECHO_ONLY,  // echo, never an answer
    SIM_FAULT_GARBAGE     // echo, then random bytes in place of each answer
};

// One `--set ADDR=VALUE`: the byte at that ECU address is fixed.
struct SimFixedByte {
    uint32_t address;
    uint8_t value;
};

// One `--step ADDR=V1,V2,PERIOD_MS`: the byte at that address is V1 while
// the monotonic clock's milliseconds divided by PERIOD_MS give an even
// number and V2 while they give an odd one, so that another process on the
// same machine knows when it changes.
struct SimStepByte {
    uint32_t address;
    uint8_t evenValue;
    uint8_t oddValue;
    uint32_t periodMs;
};

struct SimOptions {
    std::string linkPath;
    std::string logPath;                   // empty: no log
    std::vector<SimFixedByte> fixedBytes;
    std::vector<SimStepByte> stepBytes;
    SimFaultMode faultMode = SIM_FAULT_NONE;
    int delayMs = 0;                       // answer this long after the request ends
    int cutBytes = -1;                     // -1: answers are sent whole
    long hangupAfter = 0;                  // 0: never hang up
    long returnAfterMs = -1;               // -1: a line that hung up stays down
    long lateOnceRead = 0;                 // 0: none; else this read reply (1-based) comes late
    int lateOnceMs = 0;
    long faultFirstRead = 0;               // 0: the fault options shape every answer
    long faultReadCount = 0;               // else only read replies first..first+count-1
    bool pace4800 = false;
    size_t maxAddresses = 0;               // 0: as many as a frame holds; a read naming more gets no answer
    double corruptFraction = 0.0;          // share of read reply bytes changed on the way out
    bool seedGiven = false;
    uint32_t seed = 0;
};

// Fills options from argv. Returns 1 when the command line is valid, 0 after
// printing what is wrong (the caller then prints the usage and exits with 2).
int SimOptions_parse(int argc, char** argv, SimOptions* options);

void SimOptions_printUsage(FILE* stream, const char* programName);
