#pragma once
#include <map>
#include <string>

#include "runtime/services/KeyValueStore.h"

namespace headless {

// The preference store kept in memory; failWrites lets a test see the app
// handle a store that cannot be written.
class KeyValueStoreMemory : public rt::KeyValueStore {
  public:
    nlohmann::json get(const std::string& key) const override {
        auto it = values_.find(key);
        return it == values_.end() ? nlohmann::json() : it->second;
    }
    bool put(const std::string& key, const nlohmann::json& value) override {
        if (failWrites) return false;
        values_[key] = value;
        return true;
    }
    const std::map<std::string, nlohmann::json>& values() const { return values_; }
    bool failWrites = false;

  private:
    std::map<std::string, nlohmann::json> values_;
};

}  // namespace headless
