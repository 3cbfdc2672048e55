// The adapter's command interpreter: AT commands change its settings, other
// lines are OBD requests passed to the car, and every command gets an answer
// ending in the prompt ">". Answers are timed pieces of text, so that the
// main loop can send them when they are due (and drop them when a request is
// interrupted).
//
// Line ends: every line the adapter sends ends with CR, followed by LF after
// ATL1; an answer is its lines, then one more line end and ">":
//   "OK\r\r>", "41 0C 1A F8 \r\r>", "SEARCHING...\r41 00 98 18 80 01 \r\r>".
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "elm_options.h"

// The settings that ATZ, ATD and a low-voltage reset bring back.
struct ElmSettings {
    bool echo = true;
    bool linefeeds = false;
    bool spaces = true;
    bool headers = false;
};

struct ElmAdapter {
    ElmSettings settings;
    bool protocolFound = false;   // the automatic search has found the car's protocol
    std::string lastCommand;      // an empty line repeats it
    long obdRequests = 0;         // over the whole run: --fault and --reset-after count these
};

// Text that is due afterMs after the command line arrived.
struct ElmPiece {
    double afterMs;
    std::string text;
};

struct ElmAnswer {
    std::vector<ElmPiece> pieces;
    bool interruptible = false;           // an OBD request: a byte received before the prompt stops it
    bool ecuAnswered = false;             // the car answered; ecuMessage holds what it sent
    std::vector<uint8_t> ecuMessage;
};

// The adapter as it is after power-up.
void ElmAdapter_powerUp(ElmAdapter* adapter);

// Answers one command line (without its CR).
void ElmAdapter_handle(ElmAdapter* adapter, const ElmOptions& options, const std::string& line,
                       double secondsSinceStart, bool ignitionOn, std::mt19937* random, ElmAnswer* answer);

// The adapter's identity as ATI and a reset show it.
const char* ElmAdapter_identity(const ElmOptions& options);
