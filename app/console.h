// The console as something the program can always write to, whoever reads
// it and for however long.
#pragma once

// A write to a pipe whose reader has gone (`dialcam | tee run.log` with tee
// ended) fails with EPIPE instead of ending the process by SIGPIPE: the
// line is lost, the program and its recording go on.
void Console_protect(void);
