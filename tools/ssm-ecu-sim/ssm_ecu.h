// What the simulated ECU answers to a well-formed request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_options.h"

static const uint8_t SSM_COMMAND_INIT = 0xBF;
static const uint8_t SSM_COMMAND_READ_ADDRESSES = 0xA8;
static const uint8_t SSM_REPLY_INIT = 0xFF;
static const uint8_t SSM_REPLY_READ_ADDRESSES = 0xE8;

// The answer frame to a request frame (from 0x80 to its checksum), or nothing
// for a command this ECU does not know. A read names one or more addresses and
// is answered with one value byte per address, in the order asked, all taken
// at the same instant; a read naming more than maxAddresses (0: no limit) is
// not answered, as an ECU ignores a request it cannot take.
std::vector<uint8_t> Ecu_answer(const std::vector<uint8_t>& request, double secondsSinceStart,
                                const std::vector<SimFixedByte>& fixedBytes, size_t maxAddresses);
