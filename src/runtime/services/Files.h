#pragma once
// The application directory (read-only, the packaged assets/) and the
// storage directory (the app's own writable files).
#include <optional>
#include <string>
#include <vector>

namespace rt {

class Files {
public:
    virtual ~Files() = default;
    // Paths are relative, with "/" separators; ".." is refused.
    virtual std::optional<std::string> readApp(const std::string& path) const = 0;
    // Names of the files directly in an application folder, sorted.
    virtual std::vector<std::string> listApp(const std::string& dir) const = 0;
    virtual std::optional<std::string> readStorage(const std::string& path) const = 0;
    // Atomic: a temporary file beside the target, flushed, then renamed over it.
    virtual bool writeStorage(const std::string& path, const std::string& data) = 0;
    virtual bool existsStorage(const std::string& path) const = 0;
    virtual bool removeStorage(const std::string& path) = 0;
    // Absolute paths for libraries that open files themselves (SQLite).
    virtual std::string appPath(const std::string& path) const = 0;
    virtual std::string storagePath(const std::string& path) const = 0;
    virtual void setStorageExcludedFromBackup(bool excluded) = 0;
};

}  // namespace rt
