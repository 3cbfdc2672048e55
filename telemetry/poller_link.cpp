// Reconnecting the ECU link after its device was lost: an adapter pulled
// out and plugged back in comes back under the same name, and the dials
// come back with it instead of reading zero for the rest of the drive.
#include "telemetry/poller_link.h"

#include <cstdint>
#include <cstdio>

#include "ecu/ecu_link.h"
#include "platform/clock.h"
#include "telemetry/poller.h"

// Between attempts: about once a second, tested for a stop every few
// milliseconds so that shutdown never waits for the pause.
static const uint32_t RECONNECT_INTERVAL_MS = 1000;
static const uint32_t RECONNECT_STOP_CHECK_MS = 20;

// What the lost link was, to open it again.
static const EcuLinkKind *linkKind = nullptr;
static const char *linkDevicePath = nullptr;

void Poller_setLink(EcuLink *link, const char *devicePath)
{
    pollLink = link;
    linkKind = link != nullptr ? link->kind : nullptr;
    linkDevicePath = devicePath;
}

static int PollLink_stopRequested(void)
{
    return pollAbandon.load() != 0 || pollRunning.load() == 0;
}

// Returns 0 as soon as a stop is requested, 1 after the whole pause.
static int PollLink_pauseUnlessStopped(uint32_t ms)
{
    uint32_t start = Platform_tickCount();
    while (!PollLink_stopRequested()) {
        uint32_t waited = Platform_tickCount() - start;
        if (waited >= ms)
            return 1;
        uint32_t left = ms - waited;
        Platform_sleep(left < RECONNECT_STOP_CHECK_MS ? left : RECONNECT_STOP_CHECK_MS);
    }
    return 0;
}

void PollLink_dropLostConnection(void)
{
    printf("ERROR: Lost the %s Device, reconnecting\n", pollLink->kind->deviceName);
    fflush(stdout);
    linkKind = pollLink->kind;
    EcuLink_release(pollLink);
    pollLink = nullptr;
}

int PollLink_reconnect(void)
{
    int reportFailure = 1;
    while (PollLink_pauseUnlessStopped(RECONNECT_INTERVAL_MS)) {
        // Opened as at start-up, what of the init answer was not read
        // dropped.
        EcuLink *link = EcuLink_open(linkKind, linkDevicePath, reportFailure);
        if (link != nullptr) {
            fflush(stdout);
            pollLink = link;
            return 1;
        }
        reportFailure = 0;
    }
    return 0;
}
