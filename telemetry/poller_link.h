// The poller's side of a lost ECU device: letting go of it and connecting
// again under the same name once it is back.
#pragma once

// Reports the loss once on standard output and releases the dead
// connection (its descriptor and lock included); pollLink becomes null.
void PollLink_dropLostConnection(void);

// Tries to open the connection again about once a second until it opens
// (then purged like the first, and held in pollLink) or the poller is
// told to stop. The first failed open of a loss is reported, later ones are
// not. Returns 1 when connected, 0 when stopped first.
int PollLink_reconnect(void);
