// The latest fix and lap status, shared between the GPS worker and the
// compositor.
#include "gps/gps_snapshot.h"

#include <cmath>
#include <mutex>

#include "platform/clock.h"

std::atomic<uint8_t> gpsOn{0};

// The state behind publishedLock: only the three publish calls write it, and Gps_takeSnapshot
// copies it whole.
struct GpsPublished {
    int haveFix;
    GpsPosition position;
    uint32_t receivedTick;
    int timing;
    LapStatus lap;
};

static std::mutex publishedLock;
static GpsPublished published = {};

void Gps_publishFix(const GpsPosition *position, uint32_t receivedTick, const LapStatus *lap)
{
    std::lock_guard<std::mutex> hold(publishedLock);
    published.haveFix = 1;
    published.position = *position;
    published.receivedTick = receivedTick;
    published.timing = lap != nullptr;
    if (lap != nullptr)
        published.lap = *lap;
}

void Gps_publishNoFix(void)
{
    std::lock_guard<std::mutex> hold(publishedLock);
    // Only haveFix is cleared; position, tick and lap stay, so the lap status keeps showing the
    // last timing.
    published.haveFix = 0;
}

void Gps_publishStart(const LapStatus *lap)
{
    std::lock_guard<std::mutex> hold(publishedLock);
    // Clears everything, position and lap included, before the worker's first fix.
    published = GpsPublished{};
    published.timing = lap != nullptr;
    if (lap != nullptr)
        published.lap = *lap;
}

void Gps_takeSnapshot(GpsSnapshot *snapshot)
{
    GpsPublished copy;
    {
        std::lock_guard<std::mutex> hold(publishedLock);
        // Everything after this works on the copy, so the lock is held for this one assignment
        // only.
        copy = published;
    }
    *snapshot = GpsSnapshot{};
    snapshot->on = gpsOn.load();
    // With the GPS off, the snapshot stays all zero whatever was published.
    if (!snapshot->on)
        return;
    snapshot->haveFix = (uint8_t)copy.haveFix;
    if (copy.haveFix) {
        snapshot->position = copy.position;
        // A fix read after the tick the caller took is no older than now.
        int32_t age = (int32_t)(Platform_tickCount() - copy.receivedTick);
        snapshot->ageMs = age < 0 ? 0 : age;
    }
    snapshot->timing = (uint8_t)copy.timing;
    snapshot->lap = copy.lap;
}
