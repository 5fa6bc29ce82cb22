#include "RoadStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "HostTestData.h"

using host::GeoPoint;
using host::RoadStore;
using host::RoadTrack;
using nlohmann::json;

namespace {

// The name under which the store is opened and which queries must use in FROM. Other names, such
// as sqlite_master, are answered with 404.
constexpr const char* TABLE = "1roadsTestTable";

// Builds one track in the argument order street, type, trunk code, frequency, zone. The default
// two-point line serves the tests that don't look at the geometry.
RoadTrack track(std::string street, std::string type, std::string trunk, std::string freq,
                std::string zone, std::vector<GeoPoint> points = {{10.6, 44.7}, {10.601, 44.701}}) {
    RoadTrack t;
    t.street = std::move(street);
    t.streetType = std::move(type);
    t.trunkCode = std::move(trunk);
    t.frequency = std::move(freq);
    t.zoneCode = std::move(zone);
    t.points = std::move(points);
    return t;
}

// Holds one store on a fresh file and the helpers that turn a query into JSON or into a list of
// first cells.
class RoadStoreTest : public ::testing::Test {
  protected:
    // The folder is emptied first, so files from an earlier test, such as the junk one, are gone.
    // A failed ASSERT here makes GoogleTest skip the test body, which would otherwise use a null
    // store_.
    void SetUp() override {
        dir_ = hosttest::freshDir("roads");
        path_ = dir_ + "/roads.db";
        std::string error;
        // The trunk codes go in as 77, 78, 12, 90, 5, 6, 91, and queries without ORDER BY are
        // expected to give them back in that order. The set holds two tracks of the same street
        // and type, an apostrophe, a lower-case initial and an empty name, each needed by some
        // case below.
        ASSERT_TRUE(RoadStore::writeDatabase(
            path_,
            {track("Roma", "Via", "77", "1.5", "Z3", {{10.1, 44.1}, {10.2, 44.2}, {10.3, 44.3}}),
             track("Roma", "Via", "78", "1.5", "Z3"), track("Dell'Orto", "Via", "12", "7", "Z1"),
             track("Roma Nord", "Via", "90", "7", "Z4"),
             track("dei Tigli", "Strada Vicinale", "5", "0", "Z1"),
             track("", "Via", "6", "7", "Z1"), track("Roma", "Piazza", "91", "1.5", "Z2")},
            error))
            << error;
        store_ = RoadStore::open(path_, TABLE, {}, error);
        ASSERT_TRUE(store_) << error;
    }

    // Sends the query and checks the status. Parsing is told not to throw, so a malformed body
    // shows up as a discarded value and a failed expectation with the text, not as an exception.
    json run(const std::string& sql, int status = 200) {
        RoadStore::Reply r = store_->query(sql);
        EXPECT_EQ(r.status, status) << sql << " -> " << r.body;
        json doc = json::parse(r.body, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << r.body;
        return doc;
    }

    // First cell of each row, in reply order. A reply without "rows" gives an empty list, which is
    // how the cases that match nothing are compared. Cells must be JSON strings, or get throws.
    std::vector<std::string> column0(const json& doc) {
        std::vector<std::string> out;
        if (doc.contains("rows"))
            for (const auto& row : doc["rows"]) out.push_back(row[0].get<std::string>());
        return out;
    }

    std::string dir_, path_;
    std::unique_ptr<RoadStore> store_;
};

TEST_F(RoadStoreTest, AnswersInTheFusionShape) {
    // Street and type alone would still match both 77 and 78; the trunk code narrows it to the one
    // track with three points.
    json doc = run(std::string("SELECT location, street FROM ") + TABLE +
                   " WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = '77'");
    EXPECT_EQ(doc["kind"], "fusiontables#sqlresponse");
    EXPECT_EQ(doc["columns"], json::parse(R"(["location","street"])"));
    ASSERT_EQ(doc["rows"].size(), 1u);
    const json& geometry = doc["rows"][0][0]["geometry"];
    EXPECT_EQ(geometry["type"], "LineString");
    // Each pair comes out in the order it was given to the track, and the points keep their
    // sequence along the line.
    EXPECT_EQ(geometry["coordinates"], json::parse("[[10.1,44.1],[10.2,44.2],[10.3,44.3]]"));
    EXPECT_EQ(doc["rows"][0][1], "Roma");
}

TEST_F(RoadStoreTest, LeavesRowsOutWhenNothingMatches) {
    json doc = run(std::string("SELECT street FROM ") + TABLE + " WHERE street = 'Nessuna'");
    EXPECT_FALSE(doc.contains("rows"));
    EXPECT_EQ(doc["columns"], json::parse(R"(["street"])"));
}

TEST_F(RoadStoreTest, Conditions) {
    struct Case {
        std::string where;
        std::vector<std::string> trunks;
    };
    // The lists name trunk codes in the order the fixture wrote them, so 'Z1' and 'Z4' give 12,
    // 90, 5, 6 and not the tracks of one zone after the other.
    const Case cases[] = {
        {"street like 'Dell\\'Orto'", {"12"}},
        {"street LIKE 'roma'", {"77", "78", "91"}},  // LIKE ignores letter case, = does not
        {"street = 'roma'", {}},
        {"street LIKE 'Roma%'", {"77", "78", "90", "91"}},
        {"zone_code IN ('Z1', 'Z4')", {"12", "90", "5", "6"}},
        {"frequency = '1.5' AND street_type = 'Via'", {"77", "78"}},
        {"frequency = 1.5", {"77", "78", "91"}},
        {"street = 'x'' OR ''1''=''1'", {}},
        {"street = 'x\\' OR \\'1\\'=\\'1'", {}},
    };
    for (const Case& c : cases) {
        // A doubled quote in the condition marks the case that must be refused with 400. The
        // variant with backslashes is one long string value instead, so it gets 200 and matches no
        // street.
        json doc = run(std::string("SELECT trunk_code FROM ") + TABLE + " WHERE " + c.where,
                       c.where.find("''") != std::string::npos ? 400 : 200);
        if (doc.contains("error")) continue;
        EXPECT_EQ(column0(doc), c.trunks) << c.where;
    }
}

// The table of LIKE cases the map page is held to (tests/web): SQLite must
// give the same answers, so page and host pick out the same tracks.
TEST_F(RoadStoreTest, LikeAsThePageReadsIt) {
    std::ifstream in(std::string(TORMELLO_SOURCE_DIR) + "/tests/web/like-cases.json");
    const json table = json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object() && table["cases"].is_array());
    std::vector<std::string> texts;
    for (const auto& c : table["cases"]) {
        const std::string text = c[2];
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
    std::vector<RoadTrack> tracks;
    for (size_t i = 0; i < texts.size(); ++i)
        tracks.push_back(track(texts[i], "Via", std::to_string(i), "7", "Z1"));
    const std::string path = dir_ + "/like.db";
    std::string error;
    ASSERT_TRUE(RoadStore::writeDatabase(path, tracks, error)) << error;
    store_ = RoadStore::open(path, TABLE, {}, error);
    ASSERT_TRUE(store_) << error;
    // A literal as the app writes one: backslash and apostrophe escaped.
    auto literal = [](const std::string& t) {
        std::string out = "'";
        for (char ch : t) {
            if (ch == '\\' || ch == '\'') out += '\\';
            out += ch;
        }
        return out + "'";
    };
    for (const auto& c : table["cases"]) {
        const std::string pattern = c[0], text = c[2];
        std::string where = "street LIKE " + literal(pattern);
        if (!c[1].is_null()) where += " ESCAPE " + literal(c[1].get<std::string>());
        const json doc = run(std::string("SELECT trunk_code FROM ") + TABLE + " WHERE " + where);
        const auto trunks = column0(doc);
        const std::string mine =
            std::to_string(std::find(texts.begin(), texts.end(), text) - texts.begin());
        EXPECT_EQ(std::find(trunks.begin(), trunks.end(), mine) != trunks.end(), c[3].get<bool>())
            << where << " on '" << text << "'";
    }
}

TEST_F(RoadStoreTest, GroupsOrdersAndPages) {
    json names = run(std::string("SELECT street_type, street FROM ") + TABLE +
                     " GROUP BY street,street_type");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& row : names["rows"]) got.emplace_back(row[0], row[1]);
    // Seven tracks make six groups, since 77 and 78 share street and type. The order is by street
    // and then type, although the type is selected first: Piazza Roma precedes Via Roma, and "dei
    // Tigli" comes last because upper-case letters sort before lower-case ones.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Via", ""},     {"Via", "Dell'Orto"}, {"Piazza", "Roma"},
        {"Via", "Roma"}, {"Via", "Roma Nord"}, {"Strada Vicinale", "dei Tigli"}};
    EXPECT_EQ(got, expected);
    // The app's own list leaves the nameless street out.
    auto list = store_->streetNames();
    // Six groups less the empty name leave five, so the list now begins with what was the second
    // group, Via Dell'Orto.
    ASSERT_EQ(list.size(), expected.size() - 1);
    EXPECT_EQ(list.front(), expected[1]);

    EXPECT_EQ(column0(run(std::string("SELECT trunk_code FROM ") + TABLE +
                          " ORDER BY trunk_code DESC LIMIT 3")),
              (std::vector<std::string>{"91", "90", "78"}));
    // Skips the first five tracks as written, 77 to 5, and leaves the last two.
    EXPECT_EQ(column0(run(std::string("SELECT trunk_code FROM ") + TABLE + " OFFSET 5")),
              (std::vector<std::string>{"6", "91"}));
    // LIKE must match the whole name here: 77, 78 and 91 count, Roma Nord does not. The count
    // arrives as a string, like other cells.
    json count = run(std::string("SELECT COUNT() FROM ") + TABLE + " WHERE street LIKE 'Roma'");
    EXPECT_EQ(count["columns"][0], "count()");
    EXPECT_EQ(count["rows"][0][0], "3");
}

TEST_F(RoadStoreTest, RefusesWithTheFusionErrorReply) {
    struct Case {
        std::string sql;
        int status;
        const char* reason;
    };
    const std::string t = TABLE;
    // The 400 cases cover an OR, an unknown column, location used as a filter or sort key, and a
    // selected column that GROUP BY leaves out.
    const Case cases[] = {
        {"SELECT street FROM " + t + " WHERE street = 'x' OR 1=1", 400, "badQueryCouldNotParse"},
        {"SELECT password FROM " + t, 400, "badQueryCouldNotParse"},
        {"SELECT street FROM " + t + " WHERE location = 'x'", 400, "badQueryCouldNotParse"},
        {"SELECT street, notes FROM " + t + " GROUP BY street", 400, "badQueryCouldNotParse"},
        {"SELECT street FROM " + t + " ORDER BY location", 400, "badQueryCouldNotParse"},
        {"SELECT street FROM sqlite_master", 404, "notFound"},
        {"SELECT street FROM roads", 404, "notFound"},
    };
    for (const Case& c : cases) {
        json doc = run(c.sql, c.status);
        ASSERT_TRUE(doc.contains("error")) << c.sql;
        EXPECT_EQ(doc["error"]["code"], c.status);
        EXPECT_EQ(doc["error"]["errors"][0]["reason"], c.reason) << c.sql;
        EXPECT_EQ(doc["error"]["errors"][0]["domain"], "fusiontables");
        if (c.status == 400) {
            // rfind with position 0 can match at the start alone, so this is a test for the
            // prefix.
            EXPECT_EQ(doc["error"]["message"].get<std::string>().rfind("Invalid query: ", 0), 0u);
        }
    }
}

TEST_F(RoadStoreTest, ExtraTracksStayInAPrivateCopy) {
    std::string error;
    // Opened on the same file while store_ is still open, so a track written into the file itself
    // would show up in the other store.
    auto withExtra =
        RoadStore::open(path_, TABLE, {track("Nuova", "Via", "999", "7", "Z9")}, error);
    ASSERT_TRUE(withExtra) << error;
    const std::string sql =
        std::string("SELECT trunk_code FROM ") + TABLE + " WHERE street = 'Nuova'";
    EXPECT_EQ(json::parse(withExtra->query(sql).body)["rows"][0][0], "999");
    EXPECT_FALSE(json::parse(store_->query(sql).body).contains("rows"));
    withExtra.reset();
    // The copy is gone with its store, and a new store on the file sees no trace.
    auto again = RoadStore::open(path_, TABLE, {}, error);
    EXPECT_FALSE(json::parse(again->query(sql).body).contains("rows"));
}

TEST_F(RoadStoreTest, TellsABrokenFileAtOpen) {
    std::string error;
    EXPECT_FALSE(RoadStore::open(dir_ + "/missing.db", TABLE, {}, error));
    EXPECT_FALSE(error.empty());
    const std::string junk = hosttest::writeFile(dir_ + "/junk.db", "not a database at all");
    // Cleared so that the last check proves the second open set its own message, not that the
    // first one's is still there.
    error.clear();
    EXPECT_FALSE(RoadStore::open(junk, TABLE, {}, error));
    EXPECT_FALSE(error.empty());
}

// The body of a shared reply is a handle to the text. Comparing handles shows whether the same
// stored reply was handed out, comparing what they point to shows whether the text agrees.
TEST_F(RoadStoreTest, TheReplyCacheGivesOneAnswerAgainUnlessItIsOff) {
    const std::string sql = std::string("SELECT trunk_code FROM ") + TABLE + " WHERE street = 'Roma'";
    const std::string bad = std::string("SELECT trunk_code FROM ") + TABLE + " WHERE 1=1";
    const RoadStore::SharedReply first = store_->queryShared(sql);
    EXPECT_EQ(store_->queryShared(sql).body, first.body);

    store_->setReplyCache(false);
    const RoadStore::SharedReply again = store_->queryShared(sql);
    // first still holds its body, so a new one can't land at the same address and the handles must
    // differ, though the text is the same.
    EXPECT_NE(again.body, first.body);
    EXPECT_EQ(*again.body, *first.body);
    EXPECT_NE(store_->queryShared(sql).body, again.body);
    EXPECT_EQ(store_->queryShared(bad).status, 400);
}

// Eight threads put 200 queries each to one store, 1600 in all, against an answer taken beforehand
// on the main thread.
TEST_F(RoadStoreTest, QueriesFromManyThreadsAgree) {
    const std::string sql =
        std::string("SELECT trunk_code FROM ") + TABLE + " WHERE street LIKE 'Roma'";
    const std::string expected = store_->query(sql).body;
    std::vector<std::thread> threads;
    // Threads just count here; the one assertion runs after the joins, when the total is final.
    std::atomic<int> mismatches{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k)
                if (store_->query(sql).body != expected) ++mismatches;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

// Tries pairs of queries or limits on either side of a bound, so that an off-by-one shows. It uses
// queryUncached because the same SQL is asked again under different limits, and a kept reply would
// hide the change.
TEST_F(RoadStoreTest, BoundsTheWorkOfOneQuery) {
    const std::string from = std::string(" FROM ") + TABLE;
    const std::string pair = "SELECT street, zone_code" + from;
    // Measured under the limits in force before the cases, as the exact size for the byte bound:
    // this many bytes must pass, one fewer must be refused.
    const size_t pairBytes = store_->queryUncached(pair).body.size();
    // The values '0' to '999' make exactly a thousand and include the trunk codes of the tracks,
    // so the accepted query has rows.
    std::string inList = "SELECT street" + from + " WHERE trunk_code IN ('0'";
    for (int i = 1; i < 1000; ++i) inList += ",'" + std::to_string(i) + "'";
    std::string items16 = "SELECT street";
    for (int i = 1; i < 16; ++i) items16 += ", street";
    struct Case {
        const char* what;
        std::string sql;
        // A plain function pointer takes lambdas without captures, which is why the measured size
        // is passed in as an argument.
        void (*limit)(RoadStore::Limits&, size_t pairBytes);
        int status;
        const char* reason;
    };
    auto none = [](RoadStore::Limits&, size_t) {};
    // By default a column may appear twice but not three times. Raising the bound to 16 lets
    // sixteen copies of street through and stops the seventeenth.
    auto repeats16 = [](RoadStore::Limits& l, size_t) { l.maxRepeats = 16; };
    // The cell bound counts rows times columns: seven tracks by two columns are 14 cells, so 14
    // passes and 13 is refused.
    const Case cases[] = {
        {"sixteen items", items16 + from, repeats16, 200, ""},
        {"seventeen items", items16 + ", street" + from, repeats16, 400, "responseSizeTooLarge"},
        {"a column twice", "SELECT street, street" + from, none, 200, ""},
        {"a column three times", "SELECT street, zone_code, street, street" + from, none, 400,
         "responseSizeTooLarge"},
        {"count three times", "SELECT COUNT(), COUNT(), COUNT()" + from, none, 400,
         "responseSizeTooLarge"},
        {"a thousand values", inList + ")", none, 200, ""},
        {"a thousand and one values", inList + ",'x')", none, 400, "badQueryCouldNotParse"},
        {"cells at the bound", pair, [](RoadStore::Limits& l, size_t) { l.maxCells = 14; }, 200,
         ""},
        {"cells past the bound", pair, [](RoadStore::Limits& l, size_t) { l.maxCells = 13; }, 400,
         "responseSizeTooLarge"},
        {"bytes at the bound", pair,
         [](RoadStore::Limits& l, size_t bytes) { l.maxReplyBytes = bytes; }, 200, ""},
        {"bytes past the bound", pair,
         [](RoadStore::Limits& l, size_t bytes) { l.maxReplyBytes = bytes - 1; }, 400,
         "responseSizeTooLarge"},
        {"no SQLite steps to spend", pair, [](RoadStore::Limits& l, size_t) { l.maxSteps = 0; },
         400, "responseSizeTooLarge"},
        {"every other query's bytes", pair,
         [](RoadStore::Limits& l, size_t) { l.maxBytesInFlight = 0; }, 503, "backendError"},
    };
    for (const Case& c : cases) {
        // Begins from the defaults for each case, so a bound tightened by one doesn't carry over
        // to the next.
        RoadStore::Limits limits;
        c.limit(limits, pairBytes);
        store_->setLimits(limits);
        const RoadStore::Reply r = store_->queryUncached(c.sql);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 300);
        const json doc = json::parse(r.body, nullptr, false);
        if (c.status == 200)
            EXPECT_TRUE(doc.contains("rows")) << c.what;
        else
            EXPECT_EQ(doc["error"]["errors"][0]["reason"], c.reason) << c.what;
    }
}
