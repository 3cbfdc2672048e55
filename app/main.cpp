// dialcam: engine gauges over live camera frames, shown and recorded. The
// command line and the configuration file it names are read first, and a
// bad one ends the program with status 2 before anything is opened.
#include "app/configure.h"
#include "app/program.h"
#include "config/config.h"

int main(int argc, char **argv)
{
    DialcamConfig config;
    ConfigAction action = CONFIG_ACTION_EXIT;
    int status = Config_load(argc, argv, &config, &action);
    if (action == CONFIG_ACTION_EXIT)
        return status;
    status = Configure_apply(config);
    if (status != 0)
        return status;
    return Program_run();
}
