/*
 * Finds the assets folder, trying an environment override, then the program's surroundings, then a
 * path fixed at compile time.
 */
#include "platform/common/AssetsDir.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace common {

std::string programDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::string findAssetsDir() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("TORMELLO_ASSETS"); env && *env) return env;
    std::string dir = programDir();
    std::error_code ec;
    if (!dir.empty()) {
        // A program in /work/build/bin gives /work/assets.
        fs::path beside = fs::path(dir) / ".." / ".." / "assets";
        if (fs::is_directory(beside, ec)) return fs::weakly_canonical(beside, ec).string();
    }
    return std::string(TORMELLO_SOURCE_DIR) + "/assets";
}

}  // namespace common
