// The five engine channels in one table: where each value comes from on the
// ECU and how often it is read, how its bytes become a reading, what the
// store starts it at, the dial that shows it and its column in the
// telemetry file. The store, the poller, the dial row and the CSV all read
// it; nothing else lists the channels.
#pragma once
#include <cstdint>

// Channel numbers: the order of the store, of the poll cycle's reads and of
// the dials from left to right.
enum TelemetryChannelId {
    TELEMETRY_RPM,         // engine speed, revolutions per minute
    TELEMETRY_SPEED,       // road speed, km/h
    TELEMETRY_BOOST,       // boost pressure
    TELEMETRY_COOLANT,     // coolant temperature, degrees C
    TELEMETRY_INTAKE_AIR,  // intake air temperature, degrees C
    TELEMETRY_CHANNEL_COUNT
};

enum { TELEMETRY_NO_ADDRESS = -1 };


struct TelemetryChannelFacts {
    const char *name;
    int32_t address;        // ECU address of the value's byte (engine speed: the low byte)
    int32_t highAddress;    // ECU address of a high byte, or TELEMETRY_NO_ADDRESS
    // Which poll cycles read a byte: those whose 8-bit count is a multiple
    // of this. Engine speed, road speed and boost change quickly; the high
    // byte of the engine speed less so; the temperatures slowly, so they are
    // read rarely to keep the cycle short.
    int32_t everyCycles;      // the value's byte
    int32_t highEveryCycles;  // the high byte, when there is one
    // For a link that reads a whole cycle in one exchange: the cycles that
    // read the channel, both its bytes together, at about ten cycles a
    // second (temperatures about once a second).
    int32_t wholeCycleEvery;
    double (*convert)(double raw);  // raw: the byte plus 256 times the high byte
    double initialMinimum;  // above anything the channel carries, so the first reading replaces it
    double initialMaximum;
    const char *dialLabel;
    double dialLow;         // reading at the low end of the dial's scale
    double dialHigh;        // reading at the high end
    const char *csvColumn;  // its column in the telemetry file: name and unit
};

double Telemetry_rpmFromBytes(double raw);
double Telemetry_speedFromByte(double raw);
double Telemetry_boostFromByte(double raw);
double Telemetry_temperatureFromByte(double raw);

// Visible here so that the store can be constant-initialised from it.
inline constexpr TelemetryChannelFacts telemetryChannels[TELEMETRY_CHANNEL_COUNT] = {
    {"rpm", 0x0F, 0x0E, 1, 2, 1,
     Telemetry_rpmFromBytes, 9999.0, 0.0, "   rpm", 0.0, 9000.0, "engine_speed_rpm"},
    // The speed dial spans the whole range of its byte, so its needle
    // follows the road speed.
    {"speed", 0x10, TELEMETRY_NO_ADDRESS, 1, 1, 1,
     Telemetry_speedFromByte, 255.0, 0.0, "kmh", 0.0, 255.0, "road_speed_kmh"},
    {"boost", 0x24, TELEMETRY_NO_ADDRESS, 1, 1, 1,
     Telemetry_boostFromByte, 10.0, 0.0, "Boost", -1.0, 2.0, "boost_bar"},
    {"coolant", 0x08, TELEMETRY_NO_ADDRESS, 30, 1, 10,
     Telemetry_temperatureFromByte, 255.0, 0.0, "Coolant", 0.0, 140.0, "coolant_c"},
    {"intakeAir", 0x12, TELEMETRY_NO_ADDRESS, 30, 1, 10,
     Telemetry_temperatureFromByte, 255.0, 0.0, "IntakeAir", -40.0, 215.0, "intake_air_c"},
};
