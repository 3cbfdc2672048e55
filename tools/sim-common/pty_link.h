// The simulator's end of the line: a pseudo-terminal whose slave side is
// published under a path of the user's choice as a symbolic link.
#pragma once

#include <string>

struct PtyLink {
    int masterFd = -1;
    // Held open for the simulator's whole life: while one slave descriptor stays
    // open, the master does not see hangups each time a client closes the slave.
    int slaveFd = -1;
    std::string slaveName;
    std::string linkPath;
};

// Opens the pseudo-terminal, puts it in raw mode at the given line speed (4800,
// 9600 or 38400 baud; it only shows in the terminal's settings) and creates
// the link (replacing a stale symbolic link, never any other file). Returns 1
// on success, 0 after printing why not, prefixed with programName.
int PtyLink_open(PtyLink* link, const std::string& linkPath, int baud, const char* programName);

// Bytes sent to the client that no client has read yet (-1 when unknown).
int PtyLink_unreadBytes(const PtyLink* link);

// Closes both ends: clients' reads then fail, and new opens of the slave fail.
void PtyLink_hangUp(PtyLink* link);

// Removes the link if it still points at this simulator's slave, then hangs
// up. Safe to call again: a closed line no longer claims any link.
void PtyLink_close(PtyLink* link);
