/*
 * Checks the static helpers and the shared settings of Globals: date and number texts, escaping of
 * names for scripts, service addresses and the rules for which setting wins. All of it is
 * process-wide state, so the fixture puts it back before and after each test. Addresses are
 * derived from one host root, which a front end can fix over the settings file, and single
 * settings can be fixed in the same way. Tests that need a clock or packaged files create the
 * headless services themselves.
 */
#include "zz/Globals.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ScriptEscapes.h"
#include "platform/headless/TestServices.h"
#include "runtime/time/Date.h"

namespace {

class GlobalsTest : public ::testing::Test {
  protected:
    // reset() keeps a host root that was set by hand, so the override is cleared too; otherwise
    // the address from one test would reach the next.
    void SetUp() override {
        Globals::clearHostRootOverride();
        Globals::reset();
    }
    void TearDown() override {
        Globals::clearHostRootOverride();
        Globals::reset();
    }
};

TEST_F(GlobalsTest, Force2digitPadsOnlySingleCharacters) {
    // The length of the text decides, not the size of the number: -5 already has two characters
    // and gets no zero.
    const std::pair<long long, const char*> cases[] = {
        {5, "05"}, {0, "00"}, {7, "07"}, {10, "10"}, {12, "12"}, {123, "123"}, {-5, "-5"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(Globals::force2digit(n), text) << n;
}

TEST_F(GlobalsTest, TimeAndDateTexts) {
    // Months count from zero, so month 1 is February and appears as 02 in the front-end format;
    // month 11 appears as 12.
    const rt::Date d = rt::Date::fromLocal(2015, 1, 5, 14, 7, 9);
    EXPECT_EQ(Globals::getTimeFromDate(d, ":", false), "14:07");
    EXPECT_EQ(Globals::getTimeFromDate(d), "14:07:09");
    // The separator argument does not change the joins.
    EXPECT_EQ(Globals::getTimeFromDate(d, ".", true), "14:07:09");
    EXPECT_EQ(Globals::getDateFrontEndFormat(d), "05/02/2015");
    EXPECT_EQ(Globals::getDateFrontEndFormat(rt::Date::fromLocal(2015, 11, 31)), "31/12/2015");
}

TEST_F(GlobalsTest, DateTimeFromDbFormatReadsFixedPositions) {
    // On the last day of February, so that building the date from today's
    // fields one by one would roll the 31st of January into March.
    headless::TestServicesOptions options;
    options.wallStartMs = rt::Date::fromLocal(2015, 1, 28, 12, 0, 0).time();
    // Never used by name, but it must exist during the test: it supplies the wall clock set in the
    // options.
    headless::TestServices services(options);

    struct Case {
        const char* text;
        int year, month0, day, h, m, s;
    };
    // Only the positions of the digits matter. A slash or a T passes as a separator, missing time
    // parts become 0 (08:05 has no seconds), and anything after the seconds is ignored.
    const Case cases[] = {
        {"2015-01-31 23:59:00", 2015, 0, 31, 23, 59, 0},
        {"2015-02-05", 2015, 1, 5, 0, 0, 0},
        {"2015/02/05T14:07:09", 2015, 1, 5, 14, 7, 9},
        {"2015-02-05 14:07:09.123", 2015, 1, 5, 14, 7, 9},
        {"2014-12-31 08:05", 2014, 11, 31, 8, 5, 0},
    };
    for (const Case& c : cases) {
        const rt::Date d = Globals::getDateTimeFromDBFormat(c.text);
        EXPECT_EQ(d, rt::Date::fromLocal(c.year, c.month0, c.day, c.h, c.m, c.s)) << c.text;
        EXPECT_EQ(d.date(), c.day) << c.text;
        EXPECT_EQ(d.month(), c.month0) << c.text;
    }
}

TEST_F(GlobalsTest, TimeDifferenceInWholeHoursTowardZero) {
    const rt::Date ten = rt::Date::fromLocal(2015, 1, 5, 10, 0, 0);
    struct Case {
        rt::Date to;
        long long hours;
    };
    // The difference runs from the first date to the second and is cut toward zero. From 10:00 to
    // 9:30 is minus half an hour and gives 0, and to 7:59 is minus 121 minutes and gives -2;
    // rounding down would give -1 and -3.
    const Case cases[] = {
        {rt::Date::fromLocal(2015, 1, 5, 9, 30, 0), 0},
        {rt::Date::fromLocal(2015, 1, 5, 7, 59, 0), -2},
        {rt::Date::fromLocal(2015, 1, 6, 11, 0, 0), 25},
        {rt::Date::fromLocal(2015, 1, 5, 10, 59, 59), 0},
        {rt::Date::fromLocal(2015, 1, 5, 11, 0, 0), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Globals::timeDifference(ten, c.to), c.hours);
    // A missing date on either side gives 0, the same answer as two dates less than an hour apart.
    EXPECT_EQ(Globals::timeDifference(std::nullopt, ten), 0);
    EXPECT_EQ(Globals::timeDifference(ten, std::nullopt), 0);
}

// Reads one level of the escapes a quoted script literal understands.
std::string unescapeOnce(const std::string& in, char quote) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const char c = in[i++];
        if (c == quote) ADD_FAILURE() << "unescaped quote ends the literal early: " << in;
        if (c == '\n' || c == '\r') ADD_FAILURE() << "raw line break inside the literal: " << in;
        if (c != '\\') {
            out += c;
            continue;
        }
        // The backslash was the last character, and there is no escape left to read.
        if (i >= in.size()) {
            ADD_FAILURE() << "dangling backslash: " << in;
            break;
        }
        // At this point i already stands on the character after the backslash.
        testsupport::readEscape(in, i, out);
    }
    return out;
}

TEST_F(GlobalsTest, EncodeUrlNamesKeepsTheApostropheRule) {
    struct Case {
        std::string name;
        bool single;
        std::string expected;
    };
    // In the text itself, the single form puts one backslash before an apostrophe and the other
    // form two, because the second passes through two nested literals. Each C++ literal here
    // doubles those backslashes again.
    const Case cases[] = {
        {"Via Roma", true, "Via Roma"},
        {"Via Roma", false, "Via Roma"},
        {"Sant'Ilario", true, "Sant\\'Ilario"},
        {"Sant'Ilario", false, "Sant\\\\'Ilario"},
        {"d'Azeglio l'Aquila", true, "d\\'Azeglio l\\'Aquila"},
        {"Città", true, "Città"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Globals::encodeUrlNames(c.name, c.single), c.expected) << c.name;
}

TEST_F(GlobalsTest, EncodeUrlNamesCannotBreakOutOfTheLiteral) {
    // Names that would end the quoted literal, or the statement, if only
    // apostrophes were escaped.
    const std::string names[] = {
        "a\\'b",
        "a\\",
        "x\\'); clearMap(); ('",
        "riga\nnuova",
        "cr\rlf",
        "tab\tvia",
        std::string("nul\x01"
                    "ctl\x1f"
                    "del\x7f",
                    11),
        "sep\xE2\x80\xA8"
        "aration",
        "quote \"doppio\"",
    };
    // Each name must come back unchanged after decoding, which shows both that nothing ended the
    // literal early and that no character was lost.
    for (const std::string& name : names) {
        // Single: one level, inside apostrophes.
        EXPECT_EQ(unescapeOnce(Globals::encodeUrlNames(name, true), '\''), name) << name;
        // Not single: inside apostrophes inside a double-quoted script text.
        const std::string outer = unescapeOnce(Globals::encodeUrlNames(name, false), '"');
        // The outer double-quoted level is removed first and the inner apostrophe level second, in
        // the order in which a script would read them.
        EXPECT_EQ(unescapeOnce(outer, '\''), name) << name;
    }
    // One backslash becomes two for one level and four for two levels.
    EXPECT_EQ(Globals::encodeUrlNames("a\\b", true), "a\\\\b");
    EXPECT_EQ(Globals::encodeUrlNames("a\\b", false), "a\\\\\\\\b");
    EXPECT_EQ(Globals::encodeUrlNames("a\nb", true), "a\\nb");
}

TEST_F(GlobalsTest, AddressesHangOffTheHostRoot) {
    EXPECT_EQ(Globals::hostUrl, "http://127.0.0.1:8112/app-services/");
    // Given without a final slash: the root must add it, or the paths below would run into the
    // port number.
    Globals::setHostRoot("http://10.0.0.5:9000");
    EXPECT_EQ(Globals::hostRoot(), "http://10.0.0.5:9000/");
    EXPECT_EQ(Globals::hostUrl, "http://10.0.0.5:9000/app-services/");
    EXPECT_EQ(Globals::mapUrl, "http://10.0.0.5:9000/app-services/mappa-11.php");
    EXPECT_EQ(Globals::configUrl, "http://10.0.0.5:9000/app-services/config_112.xml");
    EXPECT_EQ(Globals::registerUrl, "http://10.0.0.5:9000/app-services/register.xml");
    EXPECT_EQ(Globals::feedbackUrl, "http://10.0.0.5:9000/app-services/support.php");
    // The proxy, query and weather addresses hang directly off the root, not off the app-services
    // folder like those above.
    EXPECT_EQ(Globals::proxyOrvaUrl, "http://10.0.0.5:9000/proxy/search.php");
    EXPECT_EQ(Globals::proxyOrvaLastReportUrl, "http://10.0.0.5:9000/proxy/lastreport.php");
    EXPECT_EQ(Globals::fusionQueryUrl, "http://10.0.0.5:9000/fusiontables/v1/query");
    EXPECT_EQ(Globals::URL_meteoXML,
              "http://10.0.0.5:9000/esterni/MeteoComuniGen/reggioemilia_comuni.xml");
    // A later reset of the state keeps the front end's root.
    Globals::reset();
    EXPECT_EQ(Globals::proxyOrvaUrl, "http://10.0.0.5:9000/proxy/search.php");
}

TEST_F(GlobalsTest, SettingsFileGivesValuesAndTheCommandLineRootWins) {
    ASSERT_TRUE(
        Globals::applySettings(R"({"hostRoot": "http://files.example/", "fusionApiKey": "k2",
        "URL_meteoXML": "https://meteo.example/feed.xml", "callCenterNumber": "0522 1"})"));
    EXPECT_EQ(Globals::configUrl, "http://files.example/app-services/config_112.xml");
    // An address named in the file wins over the one that would be derived from the file's own
    // host root.
    EXPECT_EQ(Globals::URL_meteoXML, "https://meteo.example/feed.xml");
    EXPECT_EQ(Globals::fusionApiKey, "k2");
    EXPECT_EQ(Globals::callCenterNumber, "0522 1");

    // Set before the file is applied again, so the file has every chance to replace it and must
    // not.
    Globals::setHostRoot("http://127.0.0.1:7000/");
    ASSERT_TRUE(Globals::applySettings(R"({"hostRoot": "http://files.example/"})"));
    EXPECT_EQ(Globals::configUrl, "http://127.0.0.1:7000/app-services/config_112.xml");

    // Not JSON, or not an object: refused, nothing changes.
    EXPECT_FALSE(Globals::applySettings("{ not json"));
    // Valid JSON, but an array: only an object is accepted.
    EXPECT_FALSE(Globals::applySettings("[1, 2]"));
    EXPECT_EQ(Globals::fusionApiKey, "k2");
}

TEST_F(GlobalsTest, PackagedSettingsMatchTheBuiltInValues) {
    headless::TestServices services;
    // Copied before loading, because loadSettings() writes to the same globals. The services come
    // first since they provide the packaged files.
    const std::string key = Globals::fusionApiKey, table = Globals::CiclovieFusionTableID;
    const std::string config = Globals::configUrl, meteo = Globals::URL_meteoXML;
    ASSERT_TRUE(Globals::loadSettings());
    EXPECT_EQ(Globals::fusionApiKey, key);
    EXPECT_EQ(Globals::CiclovieFusionTableID, table);
    EXPECT_EQ(Globals::configUrl, config);
    EXPECT_EQ(Globals::URL_meteoXML, meteo);
}

TEST_F(GlobalsTest, ResetRestoresTheInitialState) {
    // The values are moved away from their defaults across several kinds of state, a number,
    // texts, a list and a shared document, so a reset that skipped one of them would show.
    Globals::provinciaSelectedId = 7;
    Globals::userOS = "ios";
    Globals::scaleFactor = 2;
    Globals::streetNamesList.push_back({"Via", "Roma"});
    Globals::orvaData = std::make_shared<pugi::xml_document>();
    Globals::reset();
    EXPECT_EQ(Globals::provinciaSelectedId, 1);
    EXPECT_EQ(Globals::userOS, "unknown");
    EXPECT_EQ(Globals::userOSversion, "6");
    EXPECT_EQ(Globals::scaleFactor, 1);
    EXPECT_TRUE(Globals::streetNamesList.empty());
    EXPECT_FALSE(Globals::orvaData);
    EXPECT_FALSE(Globals::hasProvinceList());
    EXPECT_EQ(Globals::hoursStopDelay, 12);
    EXPECT_EQ(Globals::fakeToday, "02/05/2015");
}

TEST_F(GlobalsTest, SettingsNamedAtStartReadTheirKindAndHoldOverTheFile) {
    struct Case {
        const char* name;
        const char* value;
        bool taken;
    } cases[] = {
        {"useFakeToday", "true", true},   {"useFakeToday", "1", false},
        {"ios7Ygap", "20", true},         {"ios7Ygap", "20.5", false},
        {"ios7Ygap", "", false},          {"startLatitud", "44.5", true},
        {"startLatitud", "nan", false},   {"fakeToday", "01/02/2015", true},
        {"isOfflineMode", "true", false},  // run-time state, no setting
        {"nosuch", "1", false},
    };
    for (const auto& c : cases) {
        // A fresh text for each case, since it must be empty exactly when the value was taken and
        // an old message would spoil the next check.
        std::string error;
        EXPECT_EQ(Globals::setSetting(c.name, c.value, error), c.taken) << c.name << "=" << c.value;
        EXPECT_EQ(error.empty(), c.taken) << c.name << ": " << error;
    }
    EXPECT_TRUE(Globals::useFakeToday);
    // The refused 20.5 and the empty text came after the accepted 20, so this also shows that a
    // refusal leaves the earlier value alone.
    EXPECT_EQ(Globals::ios7Ygap, 20);
    EXPECT_EQ(Globals::startLatitud, 44.5);
    EXPECT_EQ(Globals::fakeToday, "01/02/2015");
    EXPECT_FALSE(Globals::isOfflineMode);

    std::string error;
    ASSERT_TRUE(Globals::setSetting("fusionApiKey", "from-the-command-line", error));
    ASSERT_TRUE(Globals::applySettings(R"({"fusionApiKey": "from-the-file"})"));
    EXPECT_EQ(Globals::fusionApiKey, "from-the-command-line");
    // Lifts the hold of the values set by name. The same file is then applied a second time and
    // now takes effect.
    Globals::clearSettingOverrides();
    ASSERT_TRUE(Globals::applySettings(R"({"fusionApiKey": "from-the-file"})"));
    EXPECT_EQ(Globals::fusionApiKey, "from-the-file");
}

}  // namespace
