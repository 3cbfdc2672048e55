// The keys of the configuration file, section by section: each key's type,
// its range and how its value is stored. The file reader walks the TOML
// tables and looks every key up here.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <toml++/toml.h>

#include "config/config.h"

enum KeyKind { KEY_STRING, KEY_INTEGER, KEY_NUMBER, KEY_BOOLEAN, KEY_ANY };

// A value as its key's kind takes it; node is the value as written.
struct ConfigValue {
    const toml::node *node;
    std::string text;
    int64_t integer;
    double number;
    bool boolean;
};

// A key: its kind, its range (integers and numbers; numbers must also be
// finite) and how it is stored; store returns "" or what is wrong.
template <typename T>
struct KeyRule {
    const char *key;
    KeyKind kind;
    double low;
    double high;
    std::string (*store)(T *target, const ConfigValue &value);
};

template <typename T>
struct KeyRules {
    const KeyRule<T> *rules;
    size_t count;
};

static const double ANY_LOW = -HUGE_VAL;
static const double ANY_HIGH = HUGE_VAL;

// The sections written [name], each once.
struct ConfigSection {
    const char *name;
    KeyRules<DialcamConfig> keys;
};
extern const ConfigSection configSections[];
extern const size_t configSectionCount;

// The keys of each [[channel]] and [[dial]], and what such a table holds
// before its keys are read.
extern const KeyRules<ChannelSettings> channelKeys;
extern const KeyRules<DialSettings> dialKeys;
ChannelSettings ConfigKeys_newChannel(void);
DialSettings ConfigKeys_newDial(void);
