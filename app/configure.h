// Carries the checked configuration (config/config.h) into the modules
// before start-up opens anything: the ECU device, the camera chosen, the
// recording's folder, reserve and whether it records and keeps earlier
// drives, the window's fullscreen, the channel list the poller reads and the
// telemetry file writes, the dial row, and, when [gps] names a server, the
// GPS worker with its [track], the CSV's GPS columns and the lap box. main
// calls it once after Config_load; with the built-in configuration every
// module keeps exactly its own defaults.
//
// Result: 0, or CONFIG_STATUS_USAGE after a line on standard error for a
// setting this build cannot carry out.
#pragma once
#include "config/config.h"

int Configure_apply(const DialcamConfig &config);
