// Releasing what the workers used, once they have ended: the ECU link, the
// camera, the window and the hand-off's images. Called by the program
// (app/program.h) after the worker table has stopped them all; it never
// ends the process itself.
#pragma once

// Closes the ECU connection the poller holds.
void Shutdown_closeEcuLink(void);

// Releases the camera.
void Shutdown_releaseCamera(void);

// Closes the window and drops the hand-off's images.
void Shutdown_closeWindow(void);
