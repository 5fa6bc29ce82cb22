/*
 * Covers the text format that stores street names as type and name pairs: what is encoded must
 * decode to the same list, and damaged bytes must be refused as a whole. The last test ties the
 * packaged file to the names the road database query returns.
 */
#include "StreetNamesFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "HostTestData.h"
#include "RoadStore.h"

using namespace host;

namespace {

TEST(StreetNamesFileTest, RoundTripsAwkwardNames) {
    // The format uses tabs and newlines as separators, so names holding them must be escaped. A
    // backslash followed by the letter t must also come back as those two characters and not as a
    // tab.
    const StreetNameList list = {{"Via", "Dell'Orto"},    {"Strada Vicinale", "Ca' Rossi"},
                                 {"Via", "tab\there"},    {"Via", "back\\slash\\t"},
                                 {"Via", "two\nlines\r"}, {"Piazza", "Libertà"},
                                 {"", "no type"},         {"Via", ""}};
    auto back = decodeStreetNames(encodeStreetNames(list));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // An empty list is valid and decodes to an empty list, whereas empty bytes are refused in the
    // next test.
    EXPECT_EQ(decodeStreetNames(encodeStreetNames({})), StreetNameList{});
}

TEST(StreetNamesFileTest, RefusesWhatIsNotAList) {
    const std::string good = encodeStreetNames({{"Via", "Roma"}, {"Via", "Verdi"}});
    const std::string cases[] = {
        "",
        "TORMELLO-STREETNAMES 2\n0\n",
        good.substr(0, good.size() - 1),                       // torn last line
        "TORMELLO-STREETNAMES 1\n3\nVia\tRoma\nVia\tVerdi\n",  // count disagrees
        "TORMELLO-STREETNAMES 1\n1\nVia Roma\n",               // no separator
        "TORMELLO-STREETNAMES 1\n1\nVia\tRo\tma\n",            // one too many
        "TORMELLO-STREETNAMES 1\n1\nVia\tRoma\\q\n",           // unknown escape
        "TORMELLO-STREETNAMES 1\nx\n",
    };
    for (const auto& bytes : cases) EXPECT_FALSE(decodeStreetNames(bytes)) << bytes;
}

// The packaged list is the generator's output for the default seed: a
// change of the generator must come with a new list.
TEST(StreetNamesFileTest, PackagedListMatchesTheRoadQuery) {
    // Binary mode keeps the bytes as stored, with no line-ending translation before decoding.
    std::ifstream in(std::string(TORMELLO_SOURCE_DIR) + "/assets/data/streetnames.dat",
                     std::ios::binary);
    ASSERT_TRUE(in) << "assets/data/streetnames.dat is missing; run tormello-gen --streetnames";
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto packaged = decodeStreetNames(bytes.str());
    ASSERT_TRUE(packaged);
    std::string error;
    // The expected names come from opening and querying a road database, so a change in the query
    // shows up here as well as one in the generator.
    auto store = RoadStore::open(*ensureRoadDatabase(hosttest::sampleDataDir(), 0, error),
                                 DEFAULT_TABLE_ID, {}, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(*packaged, store->streetNames());
}

}  // namespace
