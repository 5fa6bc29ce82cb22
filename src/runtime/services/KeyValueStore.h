#pragma once
// A small persistent object store (the runtime's shared object), one named
// store per file in the storage directory.
#include <string>

#include <nlohmann/json.hpp>

namespace rt {

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    // null when the key was never written.
    virtual nlohmann::json get(const std::string& key) const = 0;
    // Writes the whole store to disk before returning; false when it could not.
    virtual bool put(const std::string& key, const nlohmann::json& value) = 0;
};

}  // namespace rt
