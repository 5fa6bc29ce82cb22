// The prefs store over any file: it opens (as empty when the file is none of
// ours), takes a write, and the next start reads back what was written.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/services/KeyValueStoreFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("fuzz-prefs-" + std::to_string(::getpid()) + ".json"))
                                        .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        rt::KeyValueStoreFile store(path);
        (void)store.get("legendaVisualizzata");
        (void)store.get("lastMeteoDate");
        if (!store.put("legendaVisualizzata", true)) std::abort();
    }
    rt::KeyValueStoreFile again(path);
    if (again.get("legendaVisualizzata") != true) std::abort();
    std::filesystem::remove(path);
    return 0;
}
