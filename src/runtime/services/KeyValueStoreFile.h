#pragma once
// The persistent object store on one file (a JSON object).
//
// Every put rewrites the whole file atomically: a temporary file beside it,
// flushed to disk, then renamed over it, so a crash leaves the old or the new
// store, never half of one. A file that is torn anyway, or not a JSON object,
// reads as an empty store: preferences are lost, the application is not.
// So does a document nested deeper than MAX_DEPTH.
#include <string>
#include <string_view>

#include "runtime/services/KeyValueStore.h"

namespace rt {

class KeyValueStoreFile : public KeyValueStore {
  public:
    // The top object is level 1; a value that is a list is level 2.
    static constexpr int MAX_DEPTH = 8;

    // path: the store's file, e.g. <storage>/local_prefs.json. Its folder is
    // created on the first write when missing.
    explicit KeyValueStoreFile(std::string path);

    // The store a file's text holds, read as the store reads its file: an
    // empty object for a torn text, one that is no object, or one nested
    // past MAX_DEPTH.
    static nlohmann::json parseStored(std::string_view text);

    nlohmann::json get(const std::string& key) const override;
    bool put(const std::string& key, const nlohmann::json& value) override;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    nlohmann::json data_;
};

}  // namespace rt
