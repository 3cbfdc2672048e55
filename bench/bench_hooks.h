// Instruments of the bench build of the program (dialcam-benchbed): a few
// of the program's own calls go through instruments that time them, set in
// the program's seams before it runs; the program itself stays unchanged.
#pragma once
#include <cstdint>
#include <cstdio>

// What the calling thread is doing inside the program, for the allocation
// count: the library calls whose allocations are not dialcam's own.
enum BenchScope {
    BENCH_SCOPE_OWN = 0,     // dialcam's own code
    BENCH_SCOPE_CAMERA,      // Camera_read: FFmpeg decoding
    BENCH_SCOPE_ENCODER,     // VideoWriter_write: JPEG compression and muxing
    BENCH_SCOPE_WINDOW,      // Display_show, Display_pollKey: the window toolkit
    BENCH_SCOPE_DIALS,       // Overlay_drawDialsFrom: OpenCV's drawing calls
    BENCH_SCOPE_FOREIGN,     // threads the libraries start (Qt's event queue...)
    BENCH_SCOPE_COUNT
};

extern thread_local int benchScope;

struct BenchOptions {
    int syncEnabled;          // 0: the recording sync worker only waits for shutdown
    const char *tracePath;    // null: no event trace
    int countAllocations;     // the allocation-counting build
    int batchedLink;          // 1: the batched SSM kind of ECU link instead of the SSM one
    int elm327Link;           // 1: the ELM327 kind of ECU link instead of the SSM one
};
extern BenchOptions benchOptions;

// Microseconds on CLOCK_MONOTONIC, the clock the simulator's --step uses.
int64_t Bench_nowUs(void);

// Puts the instruments into the program's seams; before Program_run.
void Bench_installInstruments(void);

// Writes the trace and the summary after the program has ended.
void Bench_writeResults(void);

// The allocation counter: alloc_count.cpp in the counting build,
// alloc_count_off.cpp otherwise. Only allocations made while the window is
// open are counted, by the scope of the thread that makes them.
void AllocCount_setWindowOpen(int open);
void AllocCount_noteWrite(void);
void AllocCount_print(FILE *stream);
