// Taking the system down: the workers first, then what they used.
#pragma once

// Stops both workers and waits for them to end: after this no worker
// touches the ECU link, the camera or the frame hand-off.
void Shutdown_stopWorkers(void);

// The normal shutdown after the frame loop: workers, ECU link, recording,
// camera, window, hand-off images.
void Shutdown_run(void);
