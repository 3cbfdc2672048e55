// The state of an open ELM327 link, shared by the files of the kind
// (ecu/elm327_link.cpp, ecu/elm327_startup.cpp): not for callers outside it.
#pragma once
#include <cstdint>
#include <string>

#include "ecu/ecu_link.h"
#include "ecu/serial_port.h"

// How several PIDs are asked for, from the fastest form down; a ? from the
// adapter moves one step down, for the rest of the link's life.
enum Elm327RequestForm {
    ELM327_FORM_SEVERAL_COUNTED,  // up to six PIDs, the response count appended: "010C0D0B1"
    ELM327_FORM_ONE_COUNTED,      // one PID, the response count appended: "010C1"
    ELM327_FORM_ONE_PLAIN,        // one PID alone: "010C"
};

// Results of the start-up steps.
enum Elm327StartupResult {
    ELM327_STARTUP_DONE = 0,        // the car answered; the link is ready
    ELM327_STARTUP_CAR_SILENT = 1,  // the adapter answers, the car does not (yet)
    ELM327_STARTUP_NO_ADAPTER = 2,  // no adapter answered on the line
    ELM327_STARTUP_LOST = 3,        // the device failed
};

struct Elm327Link {
    EcuLink link;  // first, so that the link is the Elm327Link
    SerialPort port;
    uint32_t baud;
    int form;                  // an Elm327RequestForm
    uint8_t supported[256];    // 1 for each mode 01 PID the car has
    int adapterReady;          // 0 until the set-up commands went through (again)
    int carAnswering;          // 0 until the car answered the protocol search (again)
    uint32_t lastAttemptMs;    // when the car was last asked while it did not answer
    int silentReported;        // the car's silence was reported; cleared when it answers
    int missingReported;       // the channels the car lacks were reported
    uint8_t missingPidReported[256];  // 1 for each PID of the caller's own reported missing
    int baroMillibar;          // the latest barometric pressure, or the standard one
    int baroRead;              // 1 once the barometric pressure was read
    uint32_t baroReadMs;       // when
    std::string identity;      // ATI's answer
    std::string protocol;      // ATDPN's answer, empty when the adapter does not tell
};

// Sets the adapter up: the reset ATZ (unless `reset` is 0: it was just
// sent), then the settings up to ATSP0.
int Elm327Startup_setUpAdapter(Elm327Link *elm, int reset);

// Asks for the car (0100, the protocol search), its protocol and the PIDs
// it has, then prints the identity and protocol line. `said` receives the
// adapter's words when the car does not answer.
int Elm327Startup_findCar(Elm327Link *elm, std::string *said);

// Reports, once per link, the channels whose PIDs the car lacks.
void Elm327Startup_reportMissing(Elm327Link *elm);

// Opens the port at `baud` and checks that an adapter answers ATZ there.
int Elm327Startup_openAt(Elm327Link *elm, const char *devicePath, uint32_t baud);
