// Config_load: defaults, then the file named with --config, then --set,
// then the named options; checks; then help, version or the printed
// configuration where asked. Errors are gathered and printed together, so
// that one run shows every one of them.
#include "config/config_internal.h"

#ifndef DIALCAM_VERSION
#error "DIALCAM_VERSION is the project's version, given by the build"
#endif

static int ConfigLoad_reportErrors(const ConfigErrors &errors, FILE *stream)
{
    for (const std::string &line : errors)
        fprintf(stream, "dialcam: %s\n", line.c_str());
    fflush(stream);
    return CONFIG_STATUS_USAGE;
}

static int ConfigLoad_exit(ConfigAction *action, int status)
{
    *action = CONFIG_ACTION_EXIT;
    return status;
}

// Builds the effective configuration from the parsed options.
static void ConfigLoad_build(const ConfigOptions &options, DialcamConfig *config, ConfigErrors *errors)
{
    ConfigOrigins origins;
    Config_defaults(config);
    if (options.hasConfigFile && !Config_readFile(options.configFile, config, &origins, errors))
        return;
    for (const std::string &setting : options.settings)
        Config_applySetting(setting, config, &origins, errors);
    Config_applyOptions(options, config, &origins, errors);
    Config_fillImplied(config, origins);
    Config_check(*config, origins, options.configFile, errors);
}

static int ConfigLoad_run(int argc, char **argv, DialcamConfig *out, ConfigAction *action, FILE *output,
                          FILE *errorStream)
{
    ConfigOptions options;
    ConfigErrors errors;
    if (!Config_parseOptions(argc, argv, &options, &errors))
        return ConfigLoad_exit(action, ConfigLoad_reportErrors(errors, errorStream));
    if (options.help) {
        fputs(options.helpText.c_str(), output);
        return ConfigLoad_exit(action, CONFIG_STATUS_OK);
    }
    if (options.version) {
        fprintf(output, "dialcam %s\n", DIALCAM_VERSION);
        return ConfigLoad_exit(action, CONFIG_STATUS_OK);
    }
    DialcamConfig config;
    ConfigLoad_build(options, &config, &errors);
    if (!errors.empty())
        return ConfigLoad_exit(action, ConfigLoad_reportErrors(errors, errorStream));
    if (options.printConfig) {
        fputs(Config_format(config).c_str(), output);
        fflush(output);
        return ConfigLoad_exit(action, CONFIG_STATUS_OK);
    }
    *out = config;
    *action = CONFIG_ACTION_RUN;
    return CONFIG_STATUS_OK;
}

int Config_loadWith(int argc, char **argv, DialcamConfig *out, ConfigAction *action, FILE *output, FILE *errors)
{
    // The libraries throw only what is caught where they are called; this
    // catches what is left (an allocation failing) rather than let it end
    // the program unreported.
    try {
        return ConfigLoad_run(argc, argv, out, action, output, errors);
    } catch (const std::exception &failure) {
        fprintf(errors, "dialcam: %s\n", failure.what());
    } catch (...) {
        fprintf(errors, "dialcam: the configuration could not be read\n");
    }
    return ConfigLoad_exit(action, CONFIG_STATUS_USAGE);
}

int Config_load(int argc, char **argv, DialcamConfig *out, ConfigAction *action)
{
    return Config_loadWith(argc, argv, out, action, stdout, stderr);
}
