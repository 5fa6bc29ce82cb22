// A street name written into a query literal by the app comes out of the
// host's query parser as the same bytes, whatever it holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "FusionSql.h"
#include "RoadStore.h"
#include "gmaps/LikeExactly.h"
#include "zz/Globals.h"

namespace {

TEST(QueryEscapesRoundTrip, TheHostReadsBackEveryNameTheAppWrites) {
    const std::string names[] = {
        "Via Roma",
        "Riga\nDue",
        "Sant'Ilario",
        "d'Azeglio l'Aquila",
        "quote \"doppio\"",
        "back\\slash",
        "a\\'b",
        "fine\\",
        "cr\rlf\ttab",
        std::string("nul\0ctl\x01\x1f" "del\x7f", 12),
        "Città Sant’Ambrogio",
        "sep\xE2\x80\xA8" "a\xE2\x80\xA9" "b",
        "Straße Ünterberg Ñandú",
        "\xF0\x9F\x98\x80 emoji",
        "x'); DROP TABLE roads; ('",
    };
    for (const std::string& name : names) {
        const std::string sql = "SELECT location FROM T WHERE street = '" +
                                Globals::encodeUrlNames(name, true) + "' AND street_type = 'Via'";
        auto r = host::parseFusionSql(sql);
        ASSERT_TRUE(std::holds_alternative<host::FusionQuery>(r))
            << sql << ": " << std::get<host::FusionParseError>(r).message;
        const host::FusionQuery& q = std::get<host::FusionQuery>(r);
        ASSERT_EQ(q.where.size(), 2u) << sql;
        EXPECT_EQ(q.where[0].values[0], name) << sql;
        EXPECT_EQ(q.where[1].values[0], "Via") << sql;
    }
}

// The app's LIKE clause for a name, read by the host and run on its
// database, finds the tracks of that name (in any letter case) and of no
// other, however many wildcards the name holds.
TEST(QueryEscapesRoundTrip, TheHostFindsByLikeTheNameAndNoOther) {
    const std::vector<std::string> streets = {
        "Via_Uno",   "ViaXUno",    "100% Nuovo", "100 e lode Nuovo", "Viva!_Tutti%",
        "Viva!xTutti qui", "Sant'_Anna", "Sant'XAnna", "back\\_slash", "back\\xslash",
        "%",         "qualunque",  "_",          "x",                "VIA_UNO",
    };
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tormello-like-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<host::RoadTrack> tracks;
    for (size_t i = 0; i < streets.size(); ++i) {
        host::RoadTrack t;
        t.street = streets[i];
        t.streetType = "Via";
        t.trunkCode = std::to_string(i);
        t.frequency = "7";
        t.zoneCode = "Z1";
        t.points = {{10.6, 44.7}, {10.601, 44.701}};
        tracks.push_back(t);
    }
    std::string error;
    const std::string db = (dir / "roads.db").string();
    ASSERT_TRUE(host::RoadStore::writeDatabase(db, tracks, error)) << error;
    auto store = host::RoadStore::open(db, "T", {}, error);
    ASSERT_TRUE(store) << error;
    auto lower = [](std::string t) {
        for (char& c : t)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return t;
    };
    for (const std::string& name : streets) {
        const std::string sql =
            "SELECT trunk_code FROM T where " + LikeExactly::clause("street", name, false);
        const auto reply = store->query(sql);
        ASSERT_EQ(reply.status, 200) << sql << " -> " << reply.body;
        std::vector<std::string> found, wanted;
        for (const auto& row : nlohmann::json::parse(reply.body).value("rows", nlohmann::json::array()))
            found.push_back(row[0].get<std::string>());
        for (size_t i = 0; i < streets.size(); ++i)
            if (lower(streets[i]) == lower(name)) wanted.push_back(std::to_string(i));
        EXPECT_EQ(found, wanted) << sql;
    }
    fs::remove_all(dir);
}

}  // namespace
