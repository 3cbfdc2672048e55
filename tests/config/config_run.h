// Runs Config_loadWith as dialcam's main would, on a command line and a
// configuration file written into the test's own working folder, and keeps
// what it printed on each stream.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "tests/support/working_folder.h"

struct ConfigRun {
    int status;
    ConfigAction action;
    DialcamConfig config;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// args: the command line after the program's name.
inline ConfigRun ConfigRun_load(const std::vector<std::string> &args)
{
    std::vector<std::string> line = {"dialcam"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : line)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    char *outputText = nullptr;
    char *errorText = nullptr;
    size_t outputSize = 0;
    size_t errorSize = 0;
    FILE *output = open_memstream(&outputText, &outputSize);
    FILE *errors = open_memstream(&errorText, &errorSize);
    ConfigRun run;
    Config_defaults(&run.config);
    run.action = CONFIG_ACTION_RUN;
    run.status = Config_loadWith((int)line.size(), argv.data(), &run.config, &run.action, output, errors);
    fclose(output);
    fclose(errors);
    run.output.assign(outputText, outputSize);
    run.errors.assign(errorText, errorSize);
    free(outputText);
    free(errorText);
    return run;
}

inline void ConfigRun_writeFile(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    fputs(text.c_str(), file);
    fclose(file);
}

// Writes text as "dialcam.toml" and loads it with --config and the
// further arguments.
inline ConfigRun ConfigRun_loadFile(const std::string &text, const std::vector<std::string> &args = {})
{
    ConfigRun_writeFile("dialcam.toml", text);
    std::vector<std::string> line = {"--config", "dialcam.toml"};
    line.insert(line.end(), args.begin(), args.end());
    return ConfigRun_load(line);
}
