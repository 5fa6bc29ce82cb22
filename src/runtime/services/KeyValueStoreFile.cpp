#include "runtime/services/KeyValueStoreFile.h"

#include "runtime/services/AtomicFile.h"

namespace rt {

KeyValueStoreFile::KeyValueStoreFile(std::string path)
    : path_(std::move(path)), data_(nlohmann::json::object()) {
    std::optional<std::string> text = readWholeFile(path_);
    if (!text) return;
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) data_ = std::move(parsed);
}

nlohmann::json KeyValueStoreFile::get(const std::string& key) const {
    auto it = data_.find(key);
    return it == data_.end() ? nlohmann::json() : *it;
}

bool KeyValueStoreFile::put(const std::string& key, const nlohmann::json& value) {
    data_[key] = value;
    // Invalid UTF-8 in a text would make dump throw; replacing it keeps the
    // store writable.
    return writeFileAtomically(
        path_, data_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace rt
