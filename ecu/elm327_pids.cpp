// The mode 01 formulas of SAE J1979 for the five engine channels.
#include "ecu/elm327_pids.h"

#include "telemetry/channels.h"

int Elm327Pids_forChannel(int channel)
{
    switch (channel) {
    case TELEMETRY_RPM: return 0x0C;
    case TELEMETRY_SPEED: return 0x0D;
    case TELEMETRY_BOOST: return ELM327_PID_MAP;
    case TELEMETRY_COOLANT: return 0x05;
    case TELEMETRY_INTAKE_AIR: return 0x0F;
    default: return ELM327_NO_PID;
    }
}

const char *Elm327Pids_channelName(int channel)
{
    switch (channel) {
    case TELEMETRY_RPM: return "engine speed";
    case TELEMETRY_SPEED: return "road speed";
    case TELEMETRY_BOOST: return "boost";
    case TELEMETRY_COOLANT: return "coolant temperature";
    case TELEMETRY_INTAKE_AIR: return "intake air temperature";
    default: return "value";
    }
}

int Elm327Pids_reading(int channel, const uint8_t *data, int baroMillibar)
{
    switch (channel) {
    // (256 A + B) / 4 rpm: quarter revolutions, 250 thousandths each.
    case TELEMETRY_RPM: return (data[0] * 256 + data[1]) * (ELM327_VALUE_SCALE / 4);
    case TELEMETRY_SPEED: return data[0] * ELM327_VALUE_SCALE;
    // kPa to millibar: 10 millibar to the kPa; a millibar is a thousandth of a bar.
    case TELEMETRY_BOOST: return data[0] * 10 - baroMillibar;
    case TELEMETRY_COOLANT:
    case TELEMETRY_INTAKE_AIR: return (data[0] - 40) * ELM327_VALUE_SCALE;
    default: return 0;
    }
}
