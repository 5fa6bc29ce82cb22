#include "zz/SqlDb.h"

struct SqlDb::Impl {
    LoadSettings settings;
};

SqlDb::SqlDb() : impl_(std::make_unique<Impl>()) {}
SqlDb::~SqlDb() = default;
void SqlDb::createDb() {}
std::optional<std::string> SqlDb::readUserData(const std::string&) { return std::nullopt; }
void SqlDb::saveUserData(const std::string&, const std::string&) {}
std::vector<SqlDb::Record> SqlDb::selectQuery(const std::string&) { return {}; }
nlohmann::json SqlDb::readPrefsValue(const std::string&) { return nullptr; }
void SqlDb::writePrefsValue(const std::string&, const nlohmann::json&) {}
std::string SqlDb::fileName() { return "datatormello.db"; }
void SqlDb::setLoadSettings(const LoadSettings& s) { impl_->settings = s; }
void SqlDb::setFrameSource(rt::EventDispatcher*) {}
bool SqlDb::isOpen() const { return false; }
bool SqlDb::isLoading() const { return false; }
bool SqlDb::loadFailed() const { return false; }
bool SqlDb::lastWriteOk() const { return false; }
