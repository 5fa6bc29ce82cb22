// tormello-gen: writes the sample road database and the app's packaged
// street-name list from the seed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "HostServer.h"
#include "RoadStore.h"
#include "SampleData.h"
#include "StreetNamesFile.h"

int main(int argc, char** argv) {
    std::string dataDir = "host-data";
    std::string namesPath;
    std::uint64_t seed = host::DEFAULT_SEED;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (a == "--streetnames" && i + 1 < argc) {
            namesPath = argv[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(
                stderr,
                "usage: tormello-gen [--data DIR] [--streetnames FILE] [--seed N]\n"
                "Writes DIR/roads-<seed>-v<N>.db and, with --streetnames, the street list.\n");
            return 2;
        }
    }
    std::string error;
    auto db = host::ensureRoadDatabase(dataDir, seed, error);
    if (!db) {
        std::fprintf(stderr, "tormello-gen: %s\n", error.c_str());
        return 1;
    }
    auto store = host::RoadStore::open(*db, host::DEFAULT_TABLE_ID, {}, error);
    if (!store) {
        std::fprintf(stderr, "tormello-gen: %s\n", error.c_str());
        return 1;
    }
    const auto tracks = store->loadTracks();
    const auto names = store->streetNames();
    std::printf("%s: %zu tracks, %zu streets\n", db->c_str(), tracks.size(), names.size());
    if (!namesPath.empty()) {
        // The list comes from the same query the app would send, so the two agree.
        const std::string bytes = host::encodeStreetNames(names);
        const std::string tmp = namesPath + ".tmp";
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out || std::rename(tmp.c_str(), namesPath.c_str()) != 0) {
            std::fprintf(stderr, "tormello-gen: cannot write %s\n", namesPath.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", namesPath.c_str(), bytes.size());
    }
    return 0;
}
