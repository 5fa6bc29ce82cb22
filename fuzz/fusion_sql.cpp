// The host's query parser and engine. Any statement is parsed without a
// crash; one that parses and names the table is answered with JSON, and
// never with an internal error: the SQL built from a parsed query is always
// SQL that SQLite takes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "FusionSql.h"
#include "RoadStore.h"

namespace {

host::RoadTrack track(const char* street, const char* type, const char* trunk, const char* freq,
                      const char* zone) {
    host::RoadTrack t;
    t.street = street;
    t.streetType = type;
    t.trunkCode = trunk;
    t.frequency = freq;
    t.zoneCode = zone;
    t.points = {{10.6, 44.7}, {10.61, 44.71}};
    return t;
}

host::RoadStore& store() {
    static std::unique_ptr<host::RoadStore> s = [] {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("fuzz-roads-" + std::to_string(::getpid()) + ".db"))
                                     .string();
        std::string error;
        host::RoadStore::writeDatabase(
            path,
            {track("Roma", "Via", "1", "1.5", "Z1"), track("Dell'Orto", "Via", "2", "7", "Z1"),
             track("100%", "Piazza", "3", "0", "Z2"), track("", "Strada", "4", "7", "Z3")},
            error);
        auto opened = host::RoadStore::open(path, "t", {}, error);
        std::filesystem::remove(path);  // the open connection keeps it
        if (!opened) std::abort();
        return opened;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    auto parsed = host::parseFusionSql(sql);
    const host::RoadStore::Reply r = store().queryUncached(sql);
    const auto doc = nlohmann::json::parse(r.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) std::abort();
    if (r.status == 500) std::abort();
    if (r.status == 200 && !doc.contains("columns")) std::abort();
    if (std::holds_alternative<host::FusionParseError>(parsed) && r.status == 200) std::abort();
    return 0;
}
