#pragma once
// Shared bits of the host tests: a scratch folder per test program and the
// generated sample database, made once.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "HostServer.h"

namespace hosttest {

inline const std::string& scratchDir() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() /
                         ("tormello-host-tests-" + std::to_string(::getpid())))
                            .string();
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return d;
    }();
    return dir;
}

inline std::string freshDir(const std::string& name) {
    const std::string d = scratchDir() + "/" + name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The build's bin/ folder: TORMELLO_BIN when set, else the folder of this
// test program, which the build puts beside tormello-host.
inline std::string binDir() {
    if (const char* bin = std::getenv("TORMELLO_BIN"); bin && *bin) return bin;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The folder that holds the default generated road database: the build's
// own data folder, the host's default one, so that it is generated once for
// all test processes.
inline const std::string& sampleDataDir() {
    static const std::string dir = [] {
        const std::string d = binDir() + "/../host-data";
        std::string error;
        if (!host::ensureRoadDatabase(d, 0, error)) std::abort();
        return d;
    }();
    return dir;
}

inline std::string writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace hosttest
