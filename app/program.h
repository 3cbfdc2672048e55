// The whole program: start-up, frame loop, shutdown. Returns the exit status.
#pragma once

int Program_run(void);
