// Error lines and the origins they name.
#include "config/config_internal.h"

// Prefixes the message with its origin and ": " unless the origin is empty.
void Config_addError(ConfigErrors *errors, const std::string &origin, const std::string &message)
{
    errors->push_back(origin.empty() ? message : origin + ": " + message);
}

std::string Config_originOf(const ConfigOrigins &origins, const std::string &path, const std::string &fallback)
{
    std::string candidate = path;
    for (;;) {
        ConfigOrigins::const_iterator found = origins.find(candidate);
        if (found != origins.end())
            return found->second;
        // Drops the last dotted part and retries, so "a.b.c" tries "a.b", then "a"; a path without
        // a dot ends at fallback.
        size_t dot = candidate.rfind('.');
        if (dot == std::string::npos)
            return fallback;
        candidate.erase(dot);
    }
}
