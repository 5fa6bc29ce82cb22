/*
 * Checks the forecast XML made for a province and a moment: its days and their parts, how it
 * varies from day to day, and which weather codes it uses. A feed is built from a list of codes
 * and a number; with an empty list the codes must lie in a built-in range, otherwise they must
 * come from the list.
 */
#include "WeatherFeed.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <set>

#include "HostTestData.h"

using namespace host;

namespace {

// Dereferences the parse result unchecked, so pass only text that is a valid local time.
TimeMs at(const char* t) {
    return parseLocalTime(t)->ms;
}

TEST(WeatherFeedTest, HasTheShapeTheWeatherScreenReads) {
    WeatherFeed feed({}, 1);
    pugi::xml_document doc;
    ASSERT_TRUE(
        doc.load_string(feed.feedXml(sampleProvinces()[0], at("2015-02-05 11:00")).c_str()));
    auto days = doc.document_element().children("localita");
    std::vector<pugi::xml_node> list(days.begin(), days.end());
    ASSERT_EQ(list.size(), 7u);
    // The list starts on the day asked for and runs seven days, so 5 February ends at 11 February.
    // The first part is stamped 06:00 although the request is made at 11:00.
    EXPECT_STREQ(list[0].child("previsione").attribute("time").value(), "2015-02-05T06:00:00");
    EXPECT_STREQ(list[6].child("previsione").attribute("time").value(), "2015-02-11T06:00:00");
    for (auto day : list) {
        int parts = 0;
        for (auto p : day.children("previsione")) {
            ++parts;
            for (const char* e : {"id_tempo_medio", "temp", "temp_perc", "v_int", "v_dir", "zerot"})
                EXPECT_STRNE(p.child_value(e), "") << e;
            // atoi gives 0 for text that is no number, so the lower bound of 1 rejects that too.
            const int code = std::atoi(p.child_value("id_tempo_medio"));
            EXPECT_GE(code, 1);
            EXPECT_LE(code, 30);
        }
        EXPECT_EQ(parts, 4);
    }
}

TEST(WeatherFeedTest, ChangesByTheDayNotWithinIt) {
    WeatherFeed feed({}, 1);
    const auto& p = sampleProvinces()[0];
    // Joins temperature, code and zerot of each part of the first day into one string, so a change
    // in any of them makes two days differ.
    auto firstDay = [&](const char* now) {
        pugi::xml_document doc;
        doc.load_string(feed.feedXml(p, now ? at(now) : 0, 1).c_str());
        std::string out;
        for (auto f : doc.document_element().child("localita").children("previsione"))
            out += std::string(f.child_value("temp")) + f.child_value("id_tempo_medio") +
                   f.child_value("zerot");
        return out;
    };
    EXPECT_EQ(firstDay("2015-02-05 00:10"), firstDay("2015-02-05 23:50"));
    std::set<std::string> week;
    for (const char* d : {"2015-02-05", "2015-02-06", "2015-02-07", "2015-02-08", "2015-02-09"})
        week.insert(firstDay(d));
    // More than three distinct strings out of five days leaves room for one chance repeat.
    EXPECT_GT(week.size(), 3u);
}

TEST(WeatherFeedTest, TakesTheCodesOfThePackagedTable) {
    const std::string dir = hosttest::freshDir("weather");
    // The codes are in the second column. The quoted 102 is read as a number, while the header,
    // the row with "y" and the row with an empty code are skipped, leaving 101 and 102.
    const std::string csv = hosttest::writeFile(
        dir + "/symbols.csv",
        "id;id_simbolo;zz_icone\n1;101;sole\n2;\"102\";neve\nx;y;z\n3;;vuoto\n");
    EXPECT_EQ(WeatherFeed::loadSymbolCodes(csv), (std::vector<int>{101, 102}));
    // A file that is not there yields a default list of 30 codes instead of an empty one.
    const auto fallback = WeatherFeed::loadSymbolCodes(dir + "/missing.csv");
    EXPECT_EQ(fallback.size(), 30u);
    WeatherFeed feed({101, 102}, 1);
    pugi::xml_document doc;
    doc.load_string(feed.feedXml(sampleProvinces()[1], at("2015-02-05 11:00")).c_str());
    for (auto day : doc.document_element().children("localita"))
        for (auto f : day.children("previsione")) {
            const std::string code = f.child_value("id_tempo_medio");
            EXPECT_TRUE(code == "101" || code == "102") << code;
        }
}

}  // namespace
