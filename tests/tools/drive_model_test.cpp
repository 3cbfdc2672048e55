// The simulator's drive model over whole loops, sampled directly: a run through
// the real-time simulator would take more than a minute per loop.

#include <gtest/gtest.h>

#include <cmath>

#include "drive_model.h"

namespace {

const double STEP_SECONDS = 0.05;

double engineSpeedFromBytes(double t)
{
    return (DriveModel_byteAt(0x0E, t) * 256 + DriveModel_byteAt(0x0F, t)) / 4.0;
}

TEST(DriveModel, OneLoopIsAPlausibleDrive)
{
    ASSERT_GE(DRIVE_LOOP_SECONDS, 60.0);
    ASSERT_LE(DRIVE_LOOP_SECONDS, 90.0);
    double topSpeed = 0.0;
    int maxBoostByte = 0;
    int shifts = 0;
    bool shifting = false;
    for (double t = 0.0; t < DRIVE_LOOP_SECONDS; t += STEP_SECONDS) {
        double rpm = engineSpeedFromBytes(t);
        double speed = DriveModel_byteAt(0x10, t);
        EXPECT_GE(rpm, 600.0) << "at " << t << " s";
        EXPECT_LE(rpm, 7000.0) << "at " << t << " s";
        topSpeed = std::max(topSpeed, speed);
        maxBoostByte = std::max(maxBoostByte, (int)DriveModel_byteAt(0x24, t));
        double intakeAir = DriveModel_byteAt(0x12, t) - 40.0;
        EXPECT_GE(intakeAir, 25.0) << "at " << t << " s";
        EXPECT_LE(intakeAir, 40.0) << "at " << t << " s";

        // A shift: engine speed falls quickly while the car does not slow down.
        double later = t + 0.5;
        bool falling = engineSpeedFromBytes(later) < rpm - 500.0 && DriveModel_byteAt(0x10, later) >= speed && speed > 0;
        if (falling && !shifting)
            shifts++;
        shifting = falling;
    }
    EXPECT_GE(topSpeed, 80.0);
    EXPECT_LE(topSpeed, 200.0);
    EXPECT_GE(shifts, 3) << "no run through the gears";
    EXPECT_GT(maxBoostByte, 128 + 48) << "no boost under load";

    // Standing at idle with manifold vacuum at the start and at the end of the loop,
    // so that the loop joins without a jump.
    for (double t : {0.5, DRIVE_LOOP_SECONDS - 0.5, DRIVE_LOOP_SECONDS + 0.5}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(DriveModel_byteAt(0x10, t), 0);
        EXPECT_NEAR(engineSpeedFromBytes(t), 800.0, 100.0);
        EXPECT_LT(DriveModel_byteAt(0x24, t), 128);
    }
}

TEST(DriveModel, ChangesAreGradual)
{
    // Between two samples 50 ms apart nothing jumps further than a car can move.
    for (double t = 0.0; t < 2.0 * DRIVE_LOOP_SECONDS; t += STEP_SECONDS) {
        DriveState now = DriveModel_at(t);
        DriveState next = DriveModel_at(t + STEP_SECONDS);
        EXPECT_LT(std::fabs(next.rpm - now.rpm), 500.0) << "at " << t << " s";
        EXPECT_LT(std::fabs(next.speedKmh - now.speedKmh), 2.0) << "at " << t << " s";
    }
}

TEST(DriveModel, CoolantWarmsUpSteadilyOverTheWholeRun)
{
    double previous = DriveModel_at(0.0).coolantC;
    EXPECT_NEAR(previous, 20.0, 5.0);
    for (double t = 1.0; t < 1800.0; t += 1.0) {
        double coolant = DriveModel_at(t).coolantC;
        EXPECT_GE(coolant, previous) << "at " << t << " s";
        previous = coolant;
    }
    EXPECT_NEAR(DriveModel_byteAt(0x08, 1800.0) - 40.0, 90.0, 3.0);
}

TEST(DriveModel, OtherAddressesHoldZero)
{
    for (uint32_t address : {0x00u, 0x0Du, 0x11u, 0x23u, 0x25u, 0x0E0000u, 0x00000Fu << 8})
        EXPECT_EQ(DriveModel_byteAt(address, 20.0), 0) << "address " << address;
}

}  // namespace
