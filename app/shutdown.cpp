// Releasing what the workers used.
#include "app/shutdown.h"

#include "app/display.h"
#include "ecu/ecu_link.h"
#include "overlay/compositor.h"
#include "overlay/handoff.h"
#include "telemetry/poller.h"

// The connection the poller held when it ended: the one opened at start-up
// or the one it reconnected with; none while the device is away, whose
// descriptor the poller has already released.
void Shutdown_closeEcuLink(void)
{
    if (pollLink != nullptr)
        EcuLink_close(pollLink);
    pollLink = nullptr;
}

void Shutdown_releaseCamera(void)
{
    Camera_release(capture);
    capture = nullptr;
}

void Shutdown_closeWindow(void)
{
    Display_destroyWindow();
    Handoff_releaseImages();
}
