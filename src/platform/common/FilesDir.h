#pragma once
// Files on a real disk: the application directory is a read-only folder of
// packaged assets, the storage directory the app's own. Both the window and
// the headless runner use it; tests point it at temporary folders.
#include <string>

#include "runtime/services/Files.h"

namespace common {

class FilesDir : public rt::Files {
  public:
    FilesDir(std::string appDir, std::string storageDir);

    std::optional<std::string> readApp(const std::string& path) const override;
    std::vector<std::string> listApp(const std::string& dir) const override;
    std::optional<std::string> readStorage(const std::string& path) const override;
    bool writeStorage(const std::string& path, const std::string& data) override;
    bool existsStorage(const std::string& path) const override;
    bool removeStorage(const std::string& path) override;
    std::string appPath(const std::string& path) const override;
    std::string storagePath(const std::string& path) const override;
    void setStorageExcludedFromBackup(bool excluded) override { excludedFromBackup_ = excluded; }

    bool storageExcludedFromBackup() const { return excludedFromBackup_; }
    const std::string& appDir() const { return appDir_; }
    const std::string& storageDir() const { return storageDir_; }

    // Relative, "/"-separated, no empty, "." or ".." step, no backslash.
    static bool isSafeRelative(const std::string& path);

  private:
    std::string appDir_;
    std::string storageDir_;
    bool excludedFromBackup_ = false;
};

}  // namespace common
