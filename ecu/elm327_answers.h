// What the adapter's reply to a command means: one of its error texts, or
// mode 01 data, which is taken apart into the PIDs asked for. Results: an
// Elm327Outcome for a reply; 1 or 0 (usable or not) for the data parsers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ecu/elm327_lines.h"

enum Elm327Outcome {
    ELM327_DATA,            // lines of hex data
    ELM327_NO_DATA,         // NO DATA: nothing for this request
    ELM327_NOT_UNDERSTOOD,  // ?: the adapter does not know the command or its form
    ELM327_CAR_SILENT,      // UNABLE TO CONNECT, BUS INIT: ...ERROR, CAN ERROR: no car on the bus
    ELM327_REQUEST_FAILED,  // STOPPED, BUFFER FULL, <DATA ERROR, <RX ERROR and the like
    ELM327_ADAPTER_RESET,   // LV RESET, ERR94, or its identity unasked: back at its defaults
    ELM327_JUNK,            // a line that is none of these
};

// Classifies a reply. `said`, when given, receives the adapter's words for
// an error (the line that told it).
int Elm327Answers_outcome(const Elm327Reply *reply, std::string *said);

// The messages of a data reply: one per line, or one put together from the
// numbered lines of a message longer than one CAN frame (headed by its byte
// count). 1 when every line took part in a message, 0 otherwise.
int Elm327Answers_messages(const Elm327Reply *reply, std::vector<std::vector<uint8_t>> *messages);

// One PID of a mode 01 answer and its data bytes.
struct Elm327PidData {
    int pid;
    uint8_t data[4];
    int length;  // data bytes kept, 1..4
};

// Takes a mode 01 answer (0x41, then each PID with its data bytes) apart.
// Every PID in it must be one of `asked` (count of them), whose data lengths
// Elm327Answers_dataLength gives; a PID the car lacks is left out by the
// adapter. A PID of unknown length can only be asked alone: its data is the
// rest of the message (the first four bytes of it kept). 1 with the PIDs in
// *found when the message is such an answer, 0 when it is anything else.
int Elm327Answers_mode01(const std::vector<uint8_t> &message, const int *asked, int count,
                         std::vector<Elm327PidData> *found);

// Data bytes of a mode 01 PID's answer as SAE J1979 defines them, for the
// PIDs 0x00 to 0x63 (4 for the supported-PID bitmaps, 2 for engine speed,
// 1 for road speed, ...); 0 for a PID whose length is not known here.
int Elm327Answers_dataLength(int pid);
