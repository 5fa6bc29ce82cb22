#pragma once
// The command line of tormello-host.

#include <optional>
#include <string>
#include <vector>

#include "HostServer.h"

namespace host {

struct HostOptions {
    HostSettings settings;
    bool help = false;
};

// Reads the arguments (without the program name); nothing on a fault, with
// `error` naming the option. `env` looks up environment variables.
std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& args,
                                            std::string& error,
                                            const char* (*env)(const char*) = nullptr);

extern const char* HOST_USAGE;

}  // namespace host
