// The search's matches found only as far as they are asked for, and the
// index of the street list kept ready for it.
#include <gtest/gtest.h>

#include "zz/Globals.h"
#include "zz/StreetIndex.h"
#include "zz/StreetIndexCache.h"

namespace {

// Labels where "type rest" and plain hits interleave, repeat and coincide.
std::vector<StreetData> mixedStreets() {
    return {{"Via", "Roma"},      {"Piazza", "Via Roma"}, {"Via", "Porta Roma"},
            {"Viale", "Roma"},    {"Via", "Emilia"},      {"Vicolo", "Roma Vecchia"},
            {"Via", "Dei Romani"}, {"", "Roma"},          {"Via", "Roma Roma"}};
}

TEST(StreetIndexMatchesTest, AskedPieceByPieceTheyAreTheWholeListsMatches) {
    StreetIndex index;
    index.build(mixedStreets());
    for (const char* text : {"roma", "via r", "via roma", "vi", "ia ro", "zzz", "", "via ", "a"}) {
        SCOPED_TRACE(text);
        const std::vector<int> whole = index.matches(text);
        // Asked one at a time, in pages, and by count, each from scratch.
        const StreetIndex::Matches one = index.search(text);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            ASSERT_TRUE(one.moreThan(n));
            EXPECT_EQ(one.at(n), whole[n]);
        }
        EXPECT_FALSE(one.moreThan(whole.size()));
        for (std::size_t page : {1u, 2u, 3u, 20u}) {
            const StreetIndex::Matches paged = index.search(text);
            std::vector<int> got;
            for (std::size_t shown = 0;;) {
                const std::size_t upTo = paged.upTo(shown + page);
                for (; shown < upTo; ++shown) got.push_back(paged.at(shown));
                if (!paged.moreThan(shown)) break;
            }
            EXPECT_EQ(got, whole) << "pages of " << page;
        }
        EXPECT_EQ(index.search(text).count(), whole.size());
        EXPECT_EQ(index.search(text).empty(), whole.empty());
    }
    EXPECT_EQ(index.matches("via roma"), (std::vector<int>{0, 1, 2, 6, 8}))
        << "a plain hit and a type-rest hit of the same street count once, in list order";
    EXPECT_EQ(index.matches("viale roma"), (std::vector<int>{3}));
    EXPECT_EQ(index.matches("vicolo vecchia"), (std::vector<int>{5}))
        << "the rest, blank included, inside the name";
    EXPECT_TRUE(index.matches("vicolo ecchia").empty()) << "the blank belongs to the rest";
    EXPECT_TRUE(index.matches("corso roma").empty()) << "a type no street has";
    EXPECT_EQ(index.matches(""), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}))
        << "no text: every street";
    EXPECT_TRUE(StreetIndex::Matches().empty()) << "no search, no match";
}

class StreetIndexCacheTest : public ::testing::Test {
  protected:
    void TearDown() override { Globals::reset(); }
};

TEST_F(StreetIndexCacheTest, AnAnnouncedListIsIndexedAndAListChangedInPlaceIsIndexedAgain) {
    EXPECT_EQ(StreetIndexCache::current(), nullptr) << "no list";
    Globals::streetNamesList = {{"Via", "Roma"}, {"Via", "Po"}};
    StreetIndexCache::listArrived();
    EXPECT_TRUE(StreetIndexCache::announced());
    const auto first = StreetIndexCache::current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->matches("roma"), (std::vector<int>{0}));
    EXPECT_EQ(StreetIndexCache::current(), first) << "built once";

    // The same storage and size, other streets at the ends.
    Globals::streetNamesList[0] = {"Via", "Po"};
    Globals::streetNamesList[1] = {"Via", "Roma"};
    EXPECT_FALSE(StreetIndexCache::announced());
    EXPECT_EQ(StreetIndexCache::current()->matches("roma"), (std::vector<int>{1}));
    EXPECT_EQ(first->matches("roma"), (std::vector<int>{0})) << "results shown keep their index";

    Globals::streetNamesList.push_back({"Piazza", "Roma"});
    EXPECT_EQ(StreetIndexCache::current()->matches("roma"), (std::vector<int>{1, 2}));

    Globals::reset();
    EXPECT_FALSE(StreetIndexCache::announced());
    EXPECT_EQ(StreetIndexCache::current(), nullptr);
}

}  // namespace
