// --set SECTION.KEY=VALUE: one setting of the file given on the command
// line. It is turned into a one-line TOML document and read like a file,
// so that it is checked by the same rules.
#include <toml++/toml.h>

#include "config/config_internal.h"

// One "[section]\nkey = value" document, the value as written or, where
// that is not TOML, as a string.
static std::string ConfigSet_settingDocument(const std::string &section, const std::string &key, const std::string &value,
                                              bool valueAsString)
{
    std::string shown = valueAsString ? Config_tomlString(value) : value;
    return "[" + Config_tomlString(section) + "]\n" + Config_tomlString(key) + " = " + shown + "\n";
}

static int ConfigSet_parses(const std::string &document)
{
    try {
        (void)toml::parse(document);
        return 1;
    } catch (const toml::parse_error &) {
        return 0;
    }
}

void Config_applySetting(const std::string &setting, DialcamConfig *config, ConfigOrigins *origins,
                         ConfigErrors *errors)
{
    size_t equals = setting.find('=');
    size_t dot = setting.find('.');
    if (equals == std::string::npos || dot == std::string::npos || dot > equals || dot == 0 || dot + 1 == equals) {
        Config_addError(errors, "--set " + setting, "must be SECTION.KEY=VALUE, for instance ecu.protocol=ssm");
        return;
    }
    std::string section = setting.substr(0, dot);
    std::string key = setting.substr(dot + 1, equals - dot - 1);
    std::string value = setting.substr(equals + 1);
    std::string source = "--set " + setting.substr(0, equals);
    if (section == "channel" || section == "dial") {
        Config_addError(errors, source, "[[channel]] and [[dial]] are set in the configuration file only");
        return;
    }
    bool single = value.find_first_of("\r\n") == std::string::npos;
    std::string document = ConfigSet_settingDocument(section, key, value, false);
    if (!single || !ConfigSet_parses(document))
        document = ConfigSet_settingDocument(section, key, value, true);
    Config_readText(document, source, false, config, origins, errors);
}
