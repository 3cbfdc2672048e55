// The ELM327 adapter's command line: a command goes out ending in a carriage
// return, the reply comes back as lines ending in carriage returns and ends
// at the prompt '>'. Results: the ELM327_LINES_* codes below; a reply is
// read until its prompt under a time-out, never after a fixed pause.
#pragma once
#include <string>
#include <vector>

#include "ecu/serial_port.h"

enum Elm327LinesResult {
    ELM327_LINES_OK = 0,       // the prompt came; the reply's lines are in the answer
    ELM327_LINES_TIMEOUT = 1,  // no prompt within the time-out; what came is in the answer
    ELM327_LINES_LOST = 2,     // the device failed (hung up, unplugged); errno says why
};

// A reply: its non-empty lines, without line ends, NUL bytes, line feeds or
// the echo of the command.
struct Elm327Reply {
    std::vector<std::string> lines;
};

// Sends `command` and a carriage return, then reads the reply until the
// prompt or until `timeoutMs` passes.
int Elm327Lines_command(SerialPort *port, const char *command, int timeoutMs, Elm327Reply *reply);

// Reads until the prompt or until `timeoutMs` passes, without sending:
// after a time-out the adapter may still finish its reply, and the next
// command must not take that for its own.
int Elm327Lines_readToPrompt(SerialPort *port, const char *command, int timeoutMs, Elm327Reply *reply);

// Whatever waits on the line is dropped, without a wait.
void Elm327Lines_dropInput(SerialPort *port);
