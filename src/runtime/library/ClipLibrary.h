#pragma once
// The clips drawn in the editor, described as data under assets/library/
// (one JSON file per clip, named after it). Code asks for a clip by name and
// gets a fresh MovieClip with its children, frames, labels and artwork.
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/MovieClip.h"

namespace rt {

class ClipLibrary {
public:
    // Reads every clip description through Runtime::files() ("library/*.json").
    static ClipLibrary& instance();
    // Loads (or reloads) from the application directory; returns false and
    // keeps what it had when a file is malformed.
    bool load();
    bool has(const std::string& name) const;
    // A new instance; null (and an assert in debug) for an unknown name.
    MovieClipPtr create(const std::string& name) const;
    std::vector<std::string> names() const;
    std::string lastError() const;

private:
    struct Impl;
    ClipLibrary();
    std::shared_ptr<Impl> impl_;
};

}  // namespace rt
