/*
 * Serves the file interface from two root folders, one for packaged assets and one for storage.
 * Paths first pass isSafeRelative and are then put under their root by joined. A refused path
 * gives the method's ordinary failure value, such as nullopt, false or an empty string, and the
 * disk is not touched.
 */
#include "platform/common/FilesDir.h"

#include "runtime/services/AtomicFile.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace common {

namespace {

std::string joined(const std::string& root, const std::string& path) {
    if (path.empty()) return root;
    // The path must be relative here: operator/ with an absolute right side would discard the
    // root.
    return (fs::path(root) / path).string();
}

}  // namespace

FilesDir::FilesDir(std::string appDir, std::string storageDir)
    : appDir_(std::move(appDir)), storageDir_(std::move(storageDir)) {}

bool FilesDir::isSafeRelative(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        // Steps are what lies between slashes, so "a//b" and "a/" both contain an empty step and
        // are refused, while "a/b" passes.
        std::string step =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step.empty() || step == "." || step == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::string> FilesDir::readApp(const std::string& path) const {
    if (!isSafeRelative(path)) return std::nullopt;
    return rt::readWholeFile(joined(appDir_, path));
}

std::vector<std::string> FilesDir::listApp(const std::string& dir) const {
    std::vector<std::string> names;
    // An empty name stands for the root itself here.
    if (!dir.empty() && !isSafeRelative(dir)) return names;
    std::error_code ec;
    fs::directory_iterator it(joined(appDir_, dir), ec), end;
    if (ec) return names;
    for (; it != end; it.increment(ec)) {
        // A failure midway keeps the names found so far.
        if (ec) break;
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting makes the result independent of it.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> FilesDir::readStorage(const std::string& path) const {
    if (!isSafeRelative(path)) return std::nullopt;
    return rt::readWholeFile(joined(storageDir_, path));
}

bool FilesDir::writeStorage(const std::string& path, const std::string& data) {
    if (!isSafeRelative(path)) return false;
    // The old file stays whole until the new one is safely on disk.
    return rt::writeFileAtomically(joined(storageDir_, path), data);
}

bool FilesDir::existsStorage(const std::string& path) const {
    if (!isSafeRelative(path)) return false;
    std::error_code ec;
    return fs::exists(joined(storageDir_, path), ec);
}

bool FilesDir::removeStorage(const std::string& path) {
    if (!isSafeRelative(path)) return false;
    std::error_code ec;
    // False also when there was nothing to remove.
    return fs::remove(joined(storageDir_, path), ec);
}

std::string FilesDir::appPath(const std::string& path) const {
    if (!path.empty() && !isSafeRelative(path)) return {};
    return joined(appDir_, path);
}

std::string FilesDir::storagePath(const std::string& path) const {
    if (!path.empty() && !isSafeRelative(path)) return {};
    return joined(storageDir_, path);
}

}  // namespace common
