/*
 * Pins down how the service state is worked out from the last report and the current time, and how
 * time stamps and text are cleaned up. The fixture fixes the wall clock and resets Globals; a test
 * then puts an XML report into Globals::orvaData and asks OrvaUtils, which reads that shared state
 * and the clock. The date and text helpers are checked with tables of input and expected result.
 */
#include "zz/AppApi/OrvaUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/headless/TestServices.h"
#include "zz/Globals.h"

namespace {

// In milliseconds, the unit of advance(): MINUTE - 1 is 59,999 ms, which stops one step short of a
// limit.
constexpr std::int64_t MINUTE = 60 * 1000;

// Takes months from 1 to 12, while fromLocal counts them from 0, so February goes in as 1. Parts
// left out are zero, which makes local(2015, 2, 5) midnight.
rt::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return rt::Date::fromLocal(y, mo - 1, d, h, mi, s, ms);
}

// The device clock stands at 5 February 2015 10:00 local time.
class OrvaUtilsTest : public ::testing::Test {
protected:
    // The start time has to be in the options when services_ is constructed, so a lambda fills
    // them inside the initializer list. Globals::reset() follows in the body, once the services
    // exist.
    OrvaUtilsTest()
        : services_([] {
              headless::TestServicesOptions o;
              o.wallStartMs = local(2015, 2, 5, 10, 0).time();
              return o;
          }()) {
        Globals::reset();
    }
    // This body runs before services_ is destroyed, so Globals is reset while the services are
    // still there. Reports and settings changed by one test do not reach the next.
    ~OrvaUtilsTest() override { Globals::reset(); }

    // A failed ASSERT_TRUE leaves only this helper, not the calling test: with malformed XML,
    // orvaData keeps its previous document and the test goes on, already marked as failed.
    static void report(const std::string& xml) {
        auto doc = std::make_shared<pugi::xml_document>();
        ASSERT_TRUE(doc->load_string(xml.c_str()));
        Globals::orvaData = doc;
    }

    headless::TestServices services_;
};

TEST_F(OrvaUtilsTest, NoReportYetIsNotInService) {
    // Cleared by hand, so the test does not depend on what Globals::reset() leaves in the pointer.
    Globals::orvaData.reset();
    EXPECT_FALSE(OrvaUtils::getServiceIsActive());
}

struct ServiceCase {
    const char* what;
    const char* xml;
    bool active;
    // googletest finds this friend through the argument's type and prints the sentence instead of
    // the bytes of the struct.
    friend void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.what; }
};

class ServiceStateTest : public OrvaUtilsTest, public ::testing::WithParamInterface<ServiceCase> {};

// A stop that is a date and differs from an earlier or empty start is judged by its age alone; in
// the other cases an open event decides. With the clock at 10:00, a stop at 21:30 the day before
// is 12 h 30 min old and still counts, while one at 21:00 is 13 h old and does not, even with an
// event.
TEST_P(ServiceStateTest, ReadsTheLastReport) {
    report(GetParam().xml);
    EXPECT_EQ(OrvaUtils::getServiceIsActive(), GetParam().active) << GetParam().what;
}

// now = 2015-02-05 10:00
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceStateTest,
    ::testing::Values(
        ServiceCase{"no stop, two events, one without serviceEnd",
                    R"(<r start="2015-02-05 06:00:00" stop=""><Event serviceEnd="2015-02-05 09:00:00.1"/><Event serviceEnd=""/></r>)",
                    true},
        ServiceCase{"no stop attribute at all, one event",
                    R"(<r start="2015-02-05 06:00:00"><Event/></r>)", true},
        ServiceCase{"no stop and no event", R"(<r start="2015-02-05 06:00:00" stop=""/>)", false},
        ServiceCase{"stop equal to start: the events decide",
                    R"(<r start="2015-02-04 06:00:00" stop="2015-02-04 06:00:00"><Event/></r>)", true},
        ServiceCase{"stop equal to start, no event, however old",
                    R"(<r start="2015-01-01 06:00:00" stop="2015-01-01 06:00:00"/>)", false},
        ServiceCase{"stop before start: the events decide",
                    R"(<r start="2015-02-05 06:00:00" stop="2015-02-01 06:00:00"/>)", false},
        ServiceCase{"stop that is no date: the events decide",
                    R"(<r start="2015-02-05 06:00:00" stop="guasto"><Event/></r>)", true},
        ServiceCase{"stop an hour ahead", R"(<r start="2015-02-05 06:00:00" stop="2015-02-05 11:00:00"/>)",
                    true},
        ServiceCase{"stop 12 h 30 min ago", R"(<r start="2015-02-04 06:00:00" stop="2015-02-04 21:30:00"/>)",
                    true},
        ServiceCase{"stop 13 h ago, events do not help",
                    R"(<r start="2015-02-04 06:00:00" stop="2015-02-04 21:00:00"><Event/></r>)", false},
        ServiceCase{"stop with an empty start: the delay rule",
                    R"(<r start="" stop="2015-02-05 08:00:00"/>)", true},
        ServiceCase{"stop with an empty start, long ago", R"(<r start="" stop="2015-02-01 08:00:00"><Event/></r>)",
                    false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// 12 h 59 min 59.999 s after the stop it still counts; at 13 h it no longer does.
TEST_F(OrvaUtilsTest, StopDelayBoundaryOnTheClock) {
    report(R"(<r start="2015-02-04 20:00:00" stop="2015-02-04 21:01:00"/>)");  // 12 h 59 min ago
    EXPECT_TRUE(OrvaUtils::getServiceIsActive());
    services_.advance(MINUTE - 1);
    EXPECT_TRUE(OrvaUtils::getServiceIsActive());
    services_.advance(1);
    EXPECT_FALSE(OrvaUtils::getServiceIsActive());
}

TEST_F(OrvaUtilsTest, StopDelayComesFromTheSettings) {
    // The limit lies one hour above the setting: with 2, a stop counts until just before it is
    // three hours old. From 07:01 to 10:00 is 2 h 59 min, so the last minute is walked through
    // below.
    Globals::hoursStopDelay = 2;
    report(R"(<r start="2015-02-04 20:00:00" stop="2015-02-05 07:01:00"/>)");  // 2 h 59 min ago
    EXPECT_TRUE(OrvaUtils::getServiceIsActive());
    services_.advance(MINUTE - 1);
    EXPECT_TRUE(OrvaUtils::getServiceIsActive());
    services_.advance(1);
    EXPECT_FALSE(OrvaUtils::getServiceIsActive());
}

TEST_F(OrvaUtilsTest, FakeTodayReplacesTheClockAtMidnight) {
    // The fake day is also the day of the fixture's clock, so only the hour tells them apart. A
    // stop at 11:01 the day before is 12 h 59 min from midnight but 22 h 59 min from 10:00, so the
    // second report is active only if the fake time is used.
    Globals::useFakeToday = true;  // 02/05/2015: 5 February, 00:00
    EXPECT_EQ(OrvaUtils::now(), local(2015, 2, 5));
    report(R"(<r start="2015-02-04 06:00:00" stop="2015-02-04 11:00:00"/>)");  // 13 h before
    EXPECT_FALSE(OrvaUtils::getServiceIsActive());
    report(R"(<r start="2015-02-04 06:00:00" stop="2015-02-04 11:01:00"/>)");  // 12 h 59 min
    EXPECT_TRUE(OrvaUtils::getServiceIsActive());
    Globals::useFakeToday = false;
    EXPECT_EQ(OrvaUtils::now(), local(2015, 2, 5, 10, 0));
}

TEST_F(OrvaUtilsTest, NextPassageAddsTheFrequency) {
    struct {
        double hours;
        rt::Date expected;
    } cases[] = {
        {1.5, local(2015, 1, 20, 12, 30)},
        {7, local(2015, 1, 20, 18, 0)},
        {0, local(2015, 1, 20, 11, 0)},
        {14, local(2015, 1, 21, 1, 0)},
        // products that fall a hair short of the whole millisecond
        {1.15, local(2015, 1, 20, 12, 9)},
        {0.29, local(2015, 1, 20, 11, 17, 24)},
        {2.01, local(2015, 1, 20, 13, 0, 36)},
    };
    // Hours are fractions, so 1.15 h must give 69 minutes, 11:00 to 12:09, and not a millisecond
    // less through truncation. 14 h runs past midnight into the next day.
    for (const auto& c : cases)
        EXPECT_EQ(OrvaUtils::getProssimoPassaggio(local(2015, 1, 20, 11, 0), c.hours), c.expected)
            << c.hours;
}

TEST_F(OrvaUtilsTest, ServiceEndTimeStamps) {
    struct {
        const char* text;
        // Empty means the text was refused. Impossible dates do not roll over: 30 February gives
        // no date rather than one in March. The fraction is a count of milliseconds, not a decimal
        // part, so .5 is 5 ms and .050 is 50 ms.
        std::optional<rt::Date> expected;
    } cases[] = {
        {"2015-01-20 10:30:15.5", local(2015, 1, 20, 10, 30, 15, 5)},
        {"2015-01-20 10:30:15.123", local(2015, 1, 20, 10, 30, 15, 123)},
        {"2015-01-20 10:30:15.050", local(2015, 1, 20, 10, 30, 15, 50)},
        {"2015-01-20 10:30:15.999", local(2015, 1, 20, 10, 30, 15, 999)},
        // more than 999 carries into the seconds, across the minute too
        {"2015-01-20 10:30:59.1500", local(2015, 1, 20, 10, 31, 0, 500)},
        // only the text between the first two points is the fraction
        {"2015-01-20 10:30:15.7.9", local(2015, 1, 20, 10, 30, 15, 7)},
        {"2015-01-20 10:30:15", local(2015, 1, 20, 10, 30, 15, 0)},
        {"2015-01-20 10:30:15.", local(2015, 1, 20, 10, 30, 15, 0)},
        {"2015/01/20 10:30:15.2", local(2015, 1, 20, 10, 30, 15, 2)},
        {"", std::nullopt},
        {"ieri", std::nullopt},
        {"2015-13-20 10:30:15.5", std::nullopt},
        {"2015-02-30 10:30:15.5", std::nullopt},
        {"2015-01-20 25:30:15.5", std::nullopt},
        // the fraction's leading digits, whatever follows them
        {"2015-01-20 10:30:15.5x", local(2015, 1, 20, 10, 30, 15, 5)},
        {"2015-01-20 10:30:15.0 ", local(2015, 1, 20, 10, 30, 15, 0)},
        {"2015-01-20 10:30:15.000+01", local(2015, 1, 20, 10, 30, 15, 0)},
        {"2015-01-20 10:30:15.250+01:00", local(2015, 1, 20, 10, 30, 15, 250)},
        {"2015-01-20 10:30:15. 7", local(2015, 1, 20, 10, 30, 15, 7)},
        {"2015-01-20 10:30:15.Z", local(2015, 1, 20, 10, 30, 15, 0)},
        {"2015-01-20 10:30:15.-5", local(2015, 1, 20, 10, 30, 14, 995)},
        // more than nine digits are milliseconds too: 1234567890 ms is 14 days 6:56:07.890
        {"2015-01-20 10:30:15.1234567890", local(2015, 2, 3, 17, 26, 22, 890)},
        {"2015-01-20 10:30:15.0000000000005", local(2015, 1, 20, 10, 30, 15, 5)},
        // digits that reach past any date the calendar has
        {"2015-01-20 10:30:15.99999999999999999999", std::nullopt},
        {"2015-01-20T10:30:15.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OrvaUtils::parseDateFormatOrva(c.text), c.expected) << c.text;
}

TEST(OrvaUtilsRemoveSpaces, DropsEveryWhiteSpace) {
    // Input is UTF-8, so spaces of two or three bytes must go as a whole while other multi-byte
    // letters stay intact. The literal before CROCE is split because its C would otherwise be read
    // as another hex digit of the escape.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {" STRADA  VICINALE\r\n", "STRADAVICINALE"},
        {"VIA", "VIA"},
        {"", ""},
        {" \t\v\f ", ""},
        {"VIA\xC2\xA0" "CROCE", "VIACROCE"},             // no-break space
        {"\xE3\x80\x80VIA\xE2\x80\x83", "VIA"},           // ideographic and em spaces
        {"PIAZZA D'ARMI \xC3\xA8", "PIAZZAD'ARMI\xC3\xA8"},  // letters of other scripts stay
    };
    for (const auto& c : cases) EXPECT_EQ(OrvaUtils::removeSpaces(c.in), c.out) << c.in;
}

}  // namespace
