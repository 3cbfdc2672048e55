// The allocation counter of builds that do not count allocations.
#include "bench/bench_hooks.h"

void AllocCount_setWindowOpen(int open)
{
    (void)open;
}

void AllocCount_print(FILE *stream)
{
    (void)stream;
}

void AllocCount_noteWrite(void)
{
}
