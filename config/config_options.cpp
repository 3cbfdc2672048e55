// The command line, parsed with CLI11. CLI11 reports errors, and --help,
// by throwing; every throw is caught here and becomes a result.
#include <CLI/CLI.hpp>

#include "config/config_internal.h"

static void ConfigOptions_declare(CLI::App &app, ConfigOptions *options)
{
    // Each option writes straight into *options while app.parse runs, which is why *options is
    // reset before the options are declared.
    app.add_option("--config", options->configFile, "Read the settings in FILE (TOML)")->type_name("FILE");
    app.add_option("--device", options->device, "Serial device of the ECU link ([ecu] device)")->type_name("PATH");
    app.add_option("--camera", options->camera, "Camera number or device path ([camera] device)")
        ->type_name("N|PATH");
    app.add_option("--output", options->output, "Folder the recordings go to ([recording] folder)")
        ->type_name("DIR");
    app.add_flag("--no-record", options->noRecord, "Record nothing ([recording] enabled = false)");
    // allow_extra_args(false) makes each --set take exactly one value, so "--set a=1 b=2" does not
    // swallow b=2. Repeated --set options append in order, the order ConfigLoad_build applies
    // them.
    app.add_option("--set", options->settings, "Any setting of the file, for instance --set ecu.protocol=ssm")
        ->type_name("SECTION.KEY=VALUE")
        ->allow_extra_args(false);
    app.add_flag("--print-config", options->printConfig, "Print the settings in effect as a configuration file");
    app.add_flag("--version", options->version, "Print the version");
}

// Called by CLI11 after the options are known; notes which were given.
static void ConfigOptions_noteGiven(CLI::App &app, ConfigOptions *options)
{
    // count() tells whether an option was given at all. The value alone cannot, since --device ""
    // and no --device both leave device empty.
    options->hasConfigFile = app.count("--config") > 0;
    options->hasDevice = app.count("--device") > 0;
    options->hasCamera = app.count("--camera") > 0;
    options->hasOutput = app.count("--output") > 0;
}

int Config_parseOptions(int argc, char **argv, ConfigOptions *options, ConfigErrors *errors)
{
    *options = ConfigOptions();
    CLI::App app("dialcam: engine gauges over live camera frames, shown and recorded.\n"
                 "Settings: the command line over the file named with --config over the built-in defaults.",
                 "dialcam");
    ConfigOptions_declare(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        options->help = true;
        options->helpText = app.help();
        return 1;
    } catch (const CLI::ParseError &error) {
        Config_addError(errors, "", std::string(error.what()) + " (see dialcam --help)");
        return 0;
    }
    // This runs only after a parse that succeeded without --help, so the has flags are set only
    // then.
    ConfigOptions_noteGiven(app, options);
    return 1;
}

// A camera as given on the command line: digits are a number, anything
// else a device path, "" the first camera that opens.
static void ConfigOptions_applyCamera(const std::string &camera, DialcamConfig *config, ConfigErrors *errors)
{
    bool digits = !camera.empty() && camera.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        config->camera.index = CAMERA_FIRST_THAT_OPENS;
        config->camera.path = camera;
        return;
    }
    // More than three digits is refused before std::stoi, which keeps the number within 0 to 999:
    // "12" is camera 12, while "0042" is refused although it means 42.
    if (camera.size() > 3) {
        Config_addError(errors, "--camera", "must be a camera number 0 to 999 or a device path, not " + camera);
        return;
    }
    config->camera.index = std::stoi(camera);
    config->camera.path = "";
}

void Config_applyOptions(const ConfigOptions &options, DialcamConfig *config, ConfigOrigins *origins,
                         ConfigErrors *errors)
{
    if (options.hasDevice) {
        config->ecu.device = options.device;
        (*origins)["ecu.device"] = "--device";
    }
    if (options.hasCamera) {
        ConfigOptions_applyCamera(options.camera, config, errors);
        (*origins)["camera.device"] = "--camera";
    }
    if (options.hasOutput) {
        if (options.output.empty())
            Config_addError(errors, "--output", "must name a folder (\".\" is the working folder)");
        // An empty --output is reported but leaves the folder as it was. The origin is set to
        // --output either way.
        config->recording.folder = options.output.empty() ? config->recording.folder : options.output;
        (*origins)["recording.folder"] = "--output";
    }
    if (options.noRecord) {
        config->recording.enabled = false;
        (*origins)["recording.enabled"] = "--no-record";
    }
}
