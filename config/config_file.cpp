// The configuration file: TOML read with toml++ and walked table by table,
// each key checked against its rule (config_keys.h) and stored. toml++
// throws on a syntax error; that is caught here and becomes an error line.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <toml++/toml.h>

#include "config/config_internal.h"
#include "config/config_keys.h"

// Larger than any configuration; a bigger file is not one.
static const long CONFIG_FILE_MAX_BYTES = 1024 * 1024;

// Shared by every step of one read. Each key seen is written into origins with its place, and each
// problem is appended to errors.
struct ReadContext {
    std::string source;  // the file's name, or the --set it came from
    bool withLines;      // whether source positions mean anything
    ConfigOrigins *origins;
    ConfigErrors *errors;
};

static std::string ConfigFile_where(const ReadContext &context, const toml::source_region &region)
{
    if (!context.withLines || region.begin.line == 0)
        return context.source;
    return context.source + ":" + std::to_string(region.begin.line);
}

// Every other type (date, time, date-time) is named "a date or time".
static const char *ConfigFile_typeName(toml::node_type type)
{
    switch (type) {
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a number with a fraction";
    case toml::node_type::boolean:
        return "true or false";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::table:
        return "a table";
    default:
        return "a date or time";
    }
}

static const char *ConfigFile_kindName(KeyKind kind)
{
    switch (kind) {
    case KEY_STRING:
        return "a string";
    case KEY_INTEGER:
        return "an integer";
    case KEY_NUMBER:
        return "a number";
    case KEY_BOOLEAN:
        return "true or false";
    case KEY_ANY:
        break;
    }
    return "a value";
}

static std::string ConfigFile_numberText(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// ANY_LOW and ANY_HIGH mark an open end: (0, ANY_HIGH) reads "0 or more" and (1, 255) reads "1 to
// 255".
static std::string ConfigFile_rangeText(double low, double high)
{
    if (low == ANY_LOW && high == ANY_HIGH)
        return "a finite number";
    if (high == ANY_HIGH)
        return ConfigFile_numberText(low) + " or more";
    return ConfigFile_numberText(low) + " to " + ConfigFile_numberText(high);
}

// KEY_NUMBER accepts integers as well, since is_number holds for both, and KEY_ANY accepts every
// node.
static int ConfigFile_typeFits(KeyKind kind, const toml::node &node)
{
    switch (kind) {
    case KEY_STRING:
        return node.is_string();
    case KEY_INTEGER:
        return node.is_integer();
    case KEY_NUMBER:
        return node.is_number();
    case KEY_BOOLEAN:
        return node.is_boolean();
    case KEY_ANY:
        break;
    }
    return 1;
}

// "" when an integer or a number is within the rule's range (a number also
// finite), else what is wrong.
template <typename T>
static std::string ConfigFile_checkRange(const KeyRule<T> &rule, const ConfigValue &value)
{
    // Integers are compared as doubles against the bounds. For a number, the !(...) form makes NaN
    // and infinities fail along with values out of range.
    if (rule.kind == KEY_INTEGER && ((double)value.integer < rule.low || (double)value.integer > rule.high))
        return "must be " + ConfigFile_rangeText(rule.low, rule.high) + ", not " + std::to_string(value.integer);
    if (rule.kind == KEY_NUMBER && !(std::isfinite(value.number) && value.number >= rule.low && value.number <= rule.high))
        return "must be " + ConfigFile_rangeText(rule.low, rule.high) + ", not " + ConfigFile_numberText(value.number);
    return "";
}

// Takes the node's value as the rule's kind wants it; "" or what is wrong.
template <typename T>
static std::string ConfigFile_takeValue(const KeyRule<T> &rule, const toml::node &node, ConfigValue *value)
{
    if (!ConfigFile_typeFits(rule.kind, node))
        return std::string("must be ") + ConfigFile_kindName(rule.kind) + ", not " + ConfigFile_typeName(node.type());
    // Every field is filled in, and those the node cannot give take their fallback, so the rule's
    // store can read whichever field its kind needs. An integer given for a KEY_NUMBER also
    // arrives in number.
    value->node = &node;
    value->text = node.value<std::string>().value_or("");
    value->boolean = node.value<bool>().value_or(false);
    value->integer = node.value<int64_t>().value_or(0);
    value->number = node.value<double>().value_or(0.0);
    return ConfigFile_checkRange(rule, *value);
}

template <typename T>
static const KeyRule<T> *ConfigFile_findRule(const KeyRules<T> &rules, const std::string &key)
{
    // A linear search by exact, case-sensitive key name.
    for (size_t index = 0; index < rules.count; index++) {
        if (key == rules.rules[index].key)
            return &rules.rules[index];
    }
    return nullptr;
}

// Reads every key of a table by the rules; section is its name in messages
// ("[ecu]", "[[dial]] 3"), path the prefix of its settings' paths.
template <typename T>
static void ConfigFile_readTable(const ReadContext &context, const toml::table &table, const std::string &section,
                                 const std::string &path, const KeyRules<T> &rules, T *target)
{
    for (auto &&[key, node] : table) {
        std::string name(key.str());
        std::string where = ConfigFile_where(context, key.source());
        const KeyRule<T> *rule = ConfigFile_findRule(rules, name);
        // An unknown key is reported and skipped, and gets no origin.
        if (rule == nullptr) {
            Config_addError(context.errors, where, "unknown key \"" + name + "\" in " + section);
            continue;
        }
        ConfigValue value{};
        std::string wrong = ConfigFile_takeValue(*rule, node, &value);
        // store runs only after the type and range have passed, and it can still refuse with its
        // own message. Either way, one key produces at most one error.
        if (wrong.empty())
            wrong = rule->store(target, value);
        if (!wrong.empty())
            Config_addError(context.errors, where, "\"" + name + "\" in " + section + " " + wrong);
        // Noted even when wrong: the key was given, and has been reported.
        (*context.origins)[path + name] = where;
    }
}

// Reports each key of `required` that the table at path did not give.
static void ConfigFile_requireKeys(const ReadContext &context, const std::string &path, const std::string &section,
                                   const std::string &where, std::initializer_list<const char *> required)
{
    for (const char *key : required) {
        // Presence is judged from origins, which readTable writes for every known key it sees,
        // including ones with bad values. A key with a bad value is therefore reported once as bad
        // and not again as missing.
        if (context.origins->count(path + key) == 0)
            Config_addError(context.errors, where, section + " has no \"" + key + "\"");
    }
}

// Reads an array of tables ([[channel]] or [[dial]]) into a new list that
// replaces *list.
template <typename T>
static void ConfigFile_readList(const ReadContext &context, const std::string &name, const toml::node &node,
                                const KeyRules<T> &rules, T (*start)(void),
                                std::initializer_list<const char *> required, std::vector<T> *list)
{
    std::string where = ConfigFile_where(context, node.source());
    const toml::array *array = node.as_array();
    if (array == nullptr) {
        Config_addError(context.errors, where, "\"" + name + "\" must be written as [[" + name + "]] tables");
        return;
    }
    (*context.origins)[name] = where;
    // A list from the file replaces the defaults entirely: a file with one [[dial]] has one dial.
    // When the node is not an array, the default list stays.
    list->clear();
    for (size_t index = 0; index < array->size(); index++) {
        const toml::node &element = (*array)[index];
        std::string section = "[[" + name + "]] " + std::to_string(index + 1);
        std::string path = name + "." + std::to_string(index + 1);
        std::string elementWhere = ConfigFile_where(context, element.source());
        const toml::table *table = element.as_table();
        // An element that is not a table is skipped and not added, but later elements keep their
        // position numbers, so the third entry stays "[[dial]] 3".
        if (table == nullptr) {
            Config_addError(context.errors, elementWhere, section + " must be a table");
            continue;
        }
        (*context.origins)[path] = elementWhere;
        // start() gives each element the defaults for its kind before its keys overwrite them. An
        // element with errors is still added, keeping list positions in step with paths.
        T item = start();
        ConfigFile_readTable(context, *table, section, path + ".", rules, &item);
        ConfigFile_requireKeys(context, path + ".", section, elementWhere, required);
        list->push_back(item);
    }
}

static void ConfigFile_readSection(const ReadContext &context, const std::string &name, const toml::node &node,
                                   const KeyRules<DialcamConfig> &rules, DialcamConfig *config)
{
    const toml::table *table = node.as_table();
    if (table == nullptr) {
        Config_addError(context.errors, ConfigFile_where(context, node.source()), "\"" + name + "\" must be a section [" + name + "]");
        return;
    }
    ConfigFile_readTable(context, *table, "[" + name + "]", name + ".", rules, config);
}

static const ConfigSection *ConfigFile_findSection(const std::string &name)
{
    for (size_t index = 0; index < configSectionCount; index++) {
        if (name == configSections[index].name)
            return &configSections[index];
    }
    return nullptr;
}

static void ConfigFile_readRoot(const ReadContext &context, const toml::table &root, DialcamConfig *config)
{
    for (auto &&[key, node] : root) {
        std::string name(key.str());
        const ConfigSection *section = ConfigFile_findSection(name);
        if (section != nullptr)
            ConfigFile_readSection(context, name, node, section->keys, config);
        else if (name == "channel")
            ConfigFile_readList(context, name, node, channelKeys, ConfigKeys_newChannel, {"name"}, &config->channels);
        else if (name == "dial")
            ConfigFile_readList(context, name, node, dialKeys, ConfigKeys_newDial, {"channel", "low", "high"},
                                &config->dials);
        else if (node.is_table() || node.is_array_of_tables())
            Config_addError(context.errors, ConfigFile_where(context, key.source()), "unknown section [" + name + "]");
        else
            Config_addError(context.errors, ConfigFile_where(context, key.source()),
                            "unknown key \"" + name + "\" outside any section");
    }
}

// The line of an error "SOURCE:LINE: ...", 0 when it names none.
static unsigned long ConfigFile_errorLine(const std::string &error, const std::string &source)
{
    // Recovers the line from the prefix: "cfg.toml:12: bad" with source "cfg.toml" gives 12. An
    // error with no line gives 0 and so sorts before all errors with a line.
    if (error.compare(0, source.size() + 1, source + ":") != 0)
        return 0;
    return strtoul(error.c_str() + source.size() + 1, nullptr, 10);
}

// toml++ keeps a table's keys sorted by name, not in the order of the
// file; the errors found while walking it are put back in the file's order.
static void ConfigFile_sortByLine(ConfigErrors *errors, size_t first, const std::string &source)
{
    // A stable sort keeps errors from the same line in the order they were found. Only errors
    // added since first are moved.
    std::stable_sort(errors->begin() + first, errors->end(), [&](const std::string &a, const std::string &b) {
        return ConfigFile_errorLine(a, source) < ConfigFile_errorLine(b, source);
    });
}

int Config_readText(const std::string &text, const std::string &source, bool withLines, DialcamConfig *config,
                    ConfigOrigins *origins, ConfigErrors *errors)
{
    ReadContext context{source, withLines, origins, errors};
    toml::table root;
    // A syntax error stops the read: nothing is stored and 0 is returned, with that one error.
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error &error) {
        Config_addError(errors, ConfigFile_where(context, error.source()), std::string(error.description()));
        return 0;
    }
    // Returns 1 whenever the text parsed, even when keys were rejected; those show up only in
    // errors.
    size_t first = errors->size();
    ConfigFile_readRoot(context, root, config);
    ConfigFile_sortByLine(errors, first, source);
    return 1;
}

// The whole file into text; "" or what is wrong.
static std::string ConfigFile_slurp(const std::string &path, std::string *text)
{
    // Opened in binary mode so the text is taken byte for byte.
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string("cannot be read: ") + strerror(errno);
    char buffer[4096];
    size_t count;
    // Reading stops once more than the limit is held, so an oversized file costs at most about the
    // limit plus one buffer. A file of exactly 1 MiB passes.
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0 && (long)text->size() <= CONFIG_FILE_MAX_BYTES)
        text->append(buffer, count);
    // errno is taken before fclose, which may change it.
    int readError = ferror(file) ? errno : 0;
    fclose(file);
    if (readError != 0)
        return std::string("cannot be read: ") + strerror(readError);
    if ((long)text->size() > CONFIG_FILE_MAX_BYTES)
        return "is larger than a configuration file can be (1 MiB)";
    return "";
}

int Config_readFile(const std::string &path, DialcamConfig *config, ConfigOrigins *origins, ConfigErrors *errors)
{
    std::string text;
    std::string wrong = ConfigFile_slurp(path, &text);
    if (!wrong.empty()) {
        // A file that cannot be read is reported under its path alone, with no line.
        Config_addError(errors, path, wrong);
        return 0;
    }
    return Config_readText(text, path, true, config, origins, errors);
}
