#include "drive_model.h"

#include <cmath>

static const double PI = 3.14159265358979323846;

static const double IDLE_RPM = 800.0;
static const double IDLE_VACUUM_BAR = -0.62;
static const double OVERRUN_VACUUM_BAR = -0.70;
static const double SHIFT_SECONDS = 0.5;

// Road speed per engine speed in each gear, km/h per rpm.
static const double GEAR_KMH_PER_RPM[] = {0.0080, 0.0135, 0.0190, 0.0250, 0.0360};

// One gear of the run-up: speed rises evenly from startKmh to endKmh, then a
// shift into the next gear takes SHIFT_SECONDS with the throttle closed.
struct GearStage {
    double startSecond;
    double endSecond;
    double startKmh;
    double endKmh;
};

static const GearStage GEAR_STAGES[] = {
    {13.0, 16.5, 0.0, 40.0},
    {17.0, 21.5, 40.0, 65.0},
    {22.0, 27.5, 65.0, 88.0},
    {28.0, 35.0, 88.0, 108.0},
    {35.5, 38.0, 108.0, 110.0},
};
static const int GEAR_COUNT = 5;

static const double REVS_START = 8.0;
static const double RUN_UP_START = 13.0;
static const double CRUISE_START = 38.0;
static const double BRAKING_START = 55.0;
static const double BRAKING_END = 67.0;
static const double CRUISE_KMH = 110.0;
// Below this engine speed while braking the clutch is pressed and the engine idles.
static const double CLUTCH_IN_RPM = 1300.0;
// While the clutch slips at the start the engine runs at least this fast,
// reached from idle within LAUNCH_RAMP_SECONDS.
static const double LAUNCH_RPM = 2000.0;
static const double LAUNCH_RAMP_SECONDS = 0.6;
// After the clutch is pressed while braking, the engine speed settles to idle
// with this time constant.
static const double CLUTCH_SETTLE_SECONDS = 0.3;

static double clamp(double value, double low, double high)
{
    return value < low ? low : (value > high ? high : value);
}

// Idle speed with the small unsteadiness of a real engine.
static double idleRpm(double t)
{
    return IDLE_RPM + 20.0 * sin(2.0 * PI * t / 1.7) + 10.0 * sin(2.0 * PI * t / 0.63);
}

// Boost under full throttle: vacuum at low engine speed, full boost once the
// turbo has spooled up.
static double fullLoadBoost(double rpm)
{
    return -0.2 + 1.25 * clamp((rpm - 2000.0) / 1600.0, 0.0, 1.0);
}

// A blip of the throttle at standstill: x runs 0..1, the result 0..1, rising
// quickly and falling slowly.
static double blip(double x)
{
    if (x <= 0.0 || x >= 1.0)
        return 0.0;
    return x < 0.4 ? sin(0.5 * PI * x / 0.4) : cos(0.5 * PI * (x - 0.4) / 0.6);
}

static void idleState(double t, DriveState* state)
{
    state->rpm = idleRpm(t);
    state->speedKmh = 0.0;
    state->boostBar = IDLE_VACUUM_BAR;
}

static void revsState(double t, DriveState* state)
{
    double lift = blip((t - 8.5) / 1.2) + 0.8 * blip((t - 10.3) / 1.2);
    state->rpm = idleRpm(t) + 2200.0 * lift;
    state->speedKmh = 0.0;
    state->boostBar = IDLE_VACUUM_BAR + 0.6 * lift;
}

static void runUpState(double t, DriveState* state)
{
    for (int gear = 0; gear < GEAR_COUNT; gear++) {
        const GearStage& stage = GEAR_STAGES[gear];
        if (t < stage.startSecond) {
            // Shifting into this gear: speed held, engine speed falls to the new ratio.
            double x = (t - (stage.startSecond - SHIFT_SECONDS)) / SHIFT_SECONDS;
            double fromRpm = stage.startKmh / GEAR_KMH_PER_RPM[gear - 1];
            double toRpm = stage.startKmh / GEAR_KMH_PER_RPM[gear];
            state->speedKmh = stage.startKmh;
            state->rpm = fromRpm + (toRpm - fromRpm) * clamp(x, 0.0, 1.0);
            state->boostBar = -0.4;
            return;
        }
        if (t < stage.endSecond) {
            double x = (t - stage.startSecond) / (stage.endSecond - stage.startSecond);
            state->speedKmh = stage.startKmh + (stage.endKmh - stage.startKmh) * x;
            state->rpm = state->speedKmh / GEAR_KMH_PER_RPM[gear];
            if (gear == 0) {
                double ramp = clamp((t - stage.startSecond) / LAUNCH_RAMP_SECONDS, 0.0, 1.0);
                double launchRpm = idleRpm(t) + (LAUNCH_RPM - IDLE_RPM) * ramp;
                if (state->rpm < launchRpm)
                    state->rpm = launchRpm;
            }
            state->boostBar = fullLoadBoost(state->rpm);
            return;
        }
    }
}

static void cruiseState(double t, DriveState* state)
{
    // Starts and ends at CRUISE_KMH so that the phases join without a jump.
    state->speedKmh = CRUISE_KMH + 3.0 * sin(2.0 * PI * (t - CRUISE_START) / 8.5);
    state->rpm = state->speedKmh / GEAR_KMH_PER_RPM[GEAR_COUNT - 1];
    state->boostBar = -0.15 + 0.08 * sin(2.0 * PI * t / 5.0);
}

static void brakingState(double t, DriveState* state)
{
    double x = (t - BRAKING_START) / (BRAKING_END - BRAKING_START);
    state->speedKmh = CRUISE_KMH * (1.0 - x);
    state->rpm = state->speedKmh / GEAR_KMH_PER_RPM[GEAR_COUNT - 1];
    state->boostBar = OVERRUN_VACUUM_BAR;
    if (state->rpm < CLUTCH_IN_RPM) {
        // Clutch pressed: from here the engine falls back to idle.
        double clutchKmh = CLUTCH_IN_RPM * GEAR_KMH_PER_RPM[GEAR_COUNT - 1];
        double clutchSecond = BRAKING_START + (BRAKING_END - BRAKING_START) * (1.0 - clutchKmh / CRUISE_KMH);
        double settle = exp(-(t - clutchSecond) / CLUTCH_SETTLE_SECONDS);
        state->rpm = idleRpm(t) + (CLUTCH_IN_RPM - IDLE_RPM) * settle;
        state->boostBar = IDLE_VACUUM_BAR;
    }
}

DriveState DriveModel_at(double secondsSinceStart)
{
    double t = fmod(secondsSinceStart, DRIVE_LOOP_SECONDS);
    DriveState state{};
    if (t < REVS_START)
        idleState(t, &state);
    else if (t < RUN_UP_START)
        revsState(t, &state);
    else if (t < CRUISE_START)
        runUpState(t, &state);
    else if (t < BRAKING_START)
        cruiseState(t, &state);
    else if (t < BRAKING_END)
        brakingState(t, &state);
    else
        idleState(t, &state);

    // Warming up follows the engine's whole running time, not the loop.
    state.coolantC = 90.0 - 70.0 * exp(-secondsSinceStart / 150.0);
    // Heat soak at standstill, fresh air at speed.
    state.intakeAirC = 27.0 + 11.0 * exp(-state.speedKmh / 35.0) + 0.5 * sin(2.0 * PI * secondsSinceStart / 20.0);
    return state;
}

static uint8_t toByte(double value)
{
    return (uint8_t)lround(clamp(value, 0.0, 255.0));
}

// One boost count is 37/3570 bar, and 128 counts mean atmospheric pressure.
static uint8_t boostByte(double bar)
{
    return toByte(128.0 + bar * 3570.0 / 37.0);
}

uint8_t DriveModel_byteAt(uint32_t address, double secondsSinceStart)
{
    return DriveModel_byteOf(address, DriveModel_at(secondsSinceStart));
}

uint8_t DriveModel_byteOf(uint32_t address, const DriveState& state)
{
    long rpmCounts = lround(clamp(state.rpm * 4.0, 0.0, 65535.0));
    switch (address) {
    case 0x0E: return (uint8_t)(rpmCounts >> 8);
    case 0x0F: return (uint8_t)(rpmCounts & 0xFF);
    case 0x10: return toByte(state.speedKmh);
    case 0x24: return boostByte(state.boostBar);
    case 0x08: return toByte(state.coolantC + 40.0);
    case 0x12: return toByte(state.intakeAirC + 40.0);
    default: return 0;
    }
}
