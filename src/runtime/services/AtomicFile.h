#pragma once
// Whole-file reads and crash-safe writes for the stores that live in files.
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The file's bytes; nullopt when it is not a regular file or cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Writes data to path through a temporary file beside it, flushed to disk
// and renamed over the target, then flushes the folder so the rename lasts
// too: a crash leaves the old file or the new one, never half of one. The
// folder is created when missing. False when any step failed; the old file
// is then as it was.
bool writeFileAtomically(const std::string& path, std::string_view data);

}  // namespace rt
