// The car behind the adapter: which mode 01 PIDs its engine control unit
// supports and what it answers to a request, from the drive model.
#pragma once

#include <cstdint>
#include <vector>

#include "drive_model.h"
#include "elm_options.h"

static const uint8_t OBD_MODE_CURRENT_DATA = 0x01;
static const uint8_t OBD_POSITIVE_ANSWER_OFFSET = 0x40;
// The barometric pressure the car reports, kPa.
static const int OBD_BAROMETRIC_KPA = 101;

// Whether the car supports the PID (the bitmap PIDs 0x00, 0x20, ... included).
bool ObdCar_supports(const ElmOptions& options, uint8_t pid);

// The data bytes of a supported PID in this state of the drive; empty when
// the car lacks the PID.
std::vector<uint8_t> ObdCar_pidData(const ElmOptions& options, uint8_t pid, const DriveState& drive);

// The ECU's answer message to a request (mode byte first): for mode 01, 0x41
// then each supported PID with its data, in the order asked, all from one
// state of the drive. Empty when the ECU does not answer: a mode other than
// 01, no supported PID, or (on a K-line car) more than one PID.
std::vector<uint8_t> ObdCar_answer(const ElmOptions& options, const std::vector<uint8_t>& request,
                                   double secondsSinceStart);
