// A drive in real time, looping: idle, a few revs, accelerating through the
// gears, cruising, braking to a stop, idle again. The coolant warms up over the
// simulator's whole life rather than per loop.
#pragma once

#include <cstdint>

// Length of one loop of the drive.
static const double DRIVE_LOOP_SECONDS = 75.0;

struct DriveState {
    double rpm;          // engine speed, revolutions per minute
    double speedKmh;     // road speed
    double boostBar;     // manifold pressure relative to the atmosphere; negative is vacuum
    double coolantC;
    double intakeAirC;
};

DriveState DriveModel_at(double secondsSinceStart);

// The byte the ECU holds at an address at that time: 0x0E/0x0F engine speed x 4
// (high, low), 0x10 km/h, 0x24 boost with 128 as zero, 0x08 coolant + 40,
// 0x12 intake air + 40; 0 at every other address.
uint8_t DriveModel_byteAt(uint32_t address, double secondsSinceStart);

// The same byte from a state already taken, so that all bytes of one answer
// (both halves of engine speed among them) come from one instant.
uint8_t DriveModel_byteOf(uint32_t address, const DriveState& state);
