#include "runtime/services/KeyValueStoreFile.h"

#include "runtime/services/AtomicFile.h"

namespace rt {

namespace {

// Whether no array or object of the document lies deeper than maxDepth
// (the top object being at depth 1), told without parsing it.
bool nestedAtMost(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

KeyValueStoreFile::KeyValueStoreFile(std::string path)
    : path_(std::move(path)), data_(nlohmann::json::object()) {
    if (std::optional<std::string> text = readWholeFile(path_)) data_ = parseStored(*text);
}

nlohmann::json KeyValueStoreFile::parseStored(std::string_view text) {
    // The store's values are flat. A document nested deep is none of ours,
    // and hundreds of thousands of levels would overflow the stack in the
    // parsed value's copies; it reads as empty, as a torn file does.
    if (!nestedAtMost(text, MAX_DEPTH)) return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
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
