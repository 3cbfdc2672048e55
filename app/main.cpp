// dialcam: engine gauges over live camera frames, shown and recorded.
// It takes no arguments and reads no configuration.
#include "app/program.h"

int main(int argc, char **argv, char **envp)
{
    (void)argc;
    (void)argv;
    (void)envp;
    return Program_run();
}
