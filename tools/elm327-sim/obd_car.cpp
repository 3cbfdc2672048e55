#include "obd_car.h"

#include <cmath>

// The PIDs the simulated engine control unit supports besides the bitmaps.
static const uint8_t DRIVE_PIDS[] = {0x05, 0x0B, 0x0C, 0x0D, 0x0F, 0x33};
static const int PIDS_PER_BITMAP = 0x20;

static const ElmFixedPid* fixedPid(const ElmOptions& options, uint8_t pid)
{
    // A later --pid for the same PID wins.
    for (size_t i = options.fixedPids.size(); i-- > 0;)
        if (options.fixedPids[i].pid == pid)
            return &options.fixedPids[i];
    return nullptr;
}

// A PID with a value of its own (not a bitmap) that the car has.
static bool hasValuePid(const ElmOptions& options, uint8_t pid)
{
    for (uint8_t missing : options.missingPids)
        if (missing == pid)
            return false;
    if (fixedPid(options, pid) != nullptr)
        return true;
    for (uint8_t known : DRIVE_PIDS)
        if (known == pid)
            return true;
    return false;
}

// Whether any value PID above `pid` is supported: a bitmap PID then reports
// the next bitmap as supported too, as J1979 chains them.
static bool hasValuePidAbove(const ElmOptions& options, int pid)
{
    for (int other = pid + 1; other <= 0xFF; other++)
        if (other % PIDS_PER_BITMAP != 0 && hasValuePid(options, (uint8_t)other))
            return true;
    return false;
}

bool ObdCar_supports(const ElmOptions& options, uint8_t pid)
{
    if (pid % PIDS_PER_BITMAP == 0)
        return pid == 0 || hasValuePidAbove(options, pid - 1);
    return hasValuePid(options, pid);
}

// Bitmap PID: bit 7 of the first byte stands for PID base+1, bit 0 of the
// last byte for base+0x20 (the next bitmap).
static std::vector<uint8_t> bitmap(const ElmOptions& options, uint8_t base)
{
    std::vector<uint8_t> bytes(4, 0);
    for (int offset = 1; offset <= PIDS_PER_BITMAP; offset++) {
        int pid = base + offset;
        if (pid <= 0xFF && ObdCar_supports(options, (uint8_t)pid))
            bytes[(offset - 1) / 8] |= (uint8_t)(0x80 >> ((offset - 1) % 8));
    }
    return bytes;
}

static uint8_t toByte(double value)
{
    double clamped = value < 0.0 ? 0.0 : (value > 255.0 ? 255.0 : value);
    return (uint8_t)lround(clamped);
}

std::vector<uint8_t> ObdCar_pidData(const ElmOptions& options, uint8_t pid, const DriveState& drive)
{
    if (!ObdCar_supports(options, pid))
        return {};
    if (pid % PIDS_PER_BITMAP == 0)
        return bitmap(options, pid);
    if (const ElmFixedPid* fixed = fixedPid(options, pid))
        return fixed->bytes;
    switch (pid) {
    case 0x05: return {toByte(drive.coolantC + 40.0)};
    case 0x0B: return {toByte(OBD_BAROMETRIC_KPA + drive.boostBar * 100.0)};
    case 0x0C: {
        long counts = lround(drive.rpm * 4.0);
        counts = counts < 0 ? 0 : (counts > 0xFFFF ? 0xFFFF : counts);
        return {(uint8_t)(counts >> 8), (uint8_t)(counts & 0xFF)};
    }
    case 0x0D: return {toByte(drive.speedKmh)};
    case 0x0F: return {toByte(drive.intakeAirC + 40.0)};
    case 0x33: return {(uint8_t)OBD_BAROMETRIC_KPA};
    default: return {};
    }
}

std::vector<uint8_t> ObdCar_answer(const ElmOptions& options, const std::vector<uint8_t>& request,
                                   double secondsSinceStart)
{
    if (request.size() < 2 || request[0] != OBD_MODE_CURRENT_DATA)
        return {};
    // J1979 allows several PIDs in one request on CAN only; a K-line ECU
    // takes a request of another length as invalid and stays silent.
    if (options.personality == ELM_KLINE && request.size() != 2)
        return {};
    DriveState drive = DriveModel_at(secondsSinceStart);
    std::vector<uint8_t> answer = {(uint8_t)(OBD_MODE_CURRENT_DATA + OBD_POSITIVE_ANSWER_OFFSET)};
    for (size_t i = 1; i < request.size(); i++) {
        std::vector<uint8_t> data = ObdCar_pidData(options, request[i], drive);
        if (data.empty())
            continue;
        answer.push_back(request[i]);
        answer.insert(answer.end(), data.begin(), data.end());
    }
    return answer.size() > 1 ? answer : std::vector<uint8_t>();
}
