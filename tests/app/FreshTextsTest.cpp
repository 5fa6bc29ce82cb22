// The words for how old a value is, at their boundaries.
#include <gtest/gtest.h>

#include "zz/fresh/FreshTexts.h"

namespace {

rt::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return rt::Date::fromLocal(y, mo - 1, d, h, mi, s, ms);
}

const rt::Date NOW = local(2015, 2, 5, 11, 0);

struct AgeCase {
    rt::Date received;
    const char* freshness;
    bool stale;
};

TEST(FreshTextsTest, FreshUntilTheSettingThenTheAge) {
    const AgeCase cases[] = {
        {local(2015, 2, 5, 10, 45), "Dati aggiornati alle 10:45", false},             // 15 min: not yet
        {local(2015, 2, 5, 10, 44, 59, 999), "Dati di 15 minuti fa", true},           // one ms past
        {local(2015, 2, 5, 10, 20), "Dati di 40 minuti fa", true},
        {local(2015, 2, 5, 10, 0, 0, 1), "Dati di 59 minuti fa", true},               // still minutes
        {local(2015, 2, 5, 10, 0), "Dati di 1 ora fa", true},
        {local(2015, 2, 5, 8, 30), "Dati di 2 ore fa", true},
        {local(2015, 2, 4, 11, 0), "Dati di 1 giorno fa", true},
        {local(2015, 2, 2, 9, 0), "Dati di 3 giorni fa", true},
        {local(2015, 2, 5, 11, 0), "Dati aggiornati alle 11:00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FreshTexts::freshness(c.received, NOW, 15), c.freshness);
        EXPECT_EQ(FreshTexts::isStale(c.received, NOW, 15), c.stale) << c.freshness;
    }
    // The setting moves the edge.
    EXPECT_FALSE(FreshTexts::isStale(local(2015, 2, 5, 10, 30), NOW, 30));
    EXPECT_TRUE(FreshTexts::isStale(local(2015, 2, 5, 10, 29, 59, 999), NOW, 30));
}

TEST(FreshTextsTest, LastKnownNamesTheDay) {
    EXPECT_EQ(FreshTexts::lastKnown(local(2015, 2, 4, 22, 10), NOW), "Ultimo dato noto: ieri alle 22:10");
    EXPECT_EQ(FreshTexts::lastKnown(local(2015, 2, 5, 0, 0), NOW), "Ultimo dato noto: oggi alle 00:00");
    EXPECT_EQ(FreshTexts::lastKnown(local(2015, 2, 4, 23, 59), local(2015, 2, 5, 0, 1)),
              "Ultimo dato noto: ieri alle 23:59");
    EXPECT_EQ(FreshTexts::lastKnown(local(2015, 2, 3, 22, 10), NOW), "Ultimo dato noto: il 03/02/2015 alle 22:10");
}

TEST(FreshTextsTest, RelativeTimesBothWays) {
    const std::pair<rt::Date, const char*> cases[] = {
        {local(2015, 2, 5, 10, 15), "45 min fa"},
        {local(2015, 2, 5, 13, 0), "tra 2 ore"},
        {local(2015, 2, 5, 11, 0, 59, 999), "adesso"},
        {local(2015, 2, 5, 11, 1), "tra 1 min"},
        {local(2015, 2, 5, 10, 0, 0, 1), "59 min fa"},
        {local(2015, 2, 5, 10, 0), "1 ora fa"},
        {local(2015, 2, 4, 11, 0), "1 giorno fa"},
        {local(2015, 2, 7, 12, 0), "tra 2 giorni"},
    };
    for (const auto& [at, text] : cases) EXPECT_EQ(FreshTexts::relative(at, NOW), text);
}

TEST(FreshTextsTest, TimelineAndObservedInterval) {
    const std::vector<rt::Date> three{local(2015, 2, 5, 13, 5), local(2015, 2, 5, 10, 30), local(2015, 2, 5, 6, 10)};
    EXPECT_EQ(FreshTexts::timeline(three), "Passaggi di oggi: 13:05 \xC2\xB7\xC2\xA0" "10:30 \xC2\xB7\xC2\xA0" "06:10");
    // 6 h 55 min over two gaps: 3 h 27.5 min, nearest the half hour.
    EXPECT_EQ(FreshTexts::observedInterval(three), "circa ogni 3.5 ore");
    EXPECT_EQ(FreshTexts::observedInterval({local(2015, 2, 5, 12, 0), local(2015, 2, 5, 11, 0)}), "circa ogni ora");
    // Read to the half hour: 1 h 14 min is an hour, 1 h 16 min an hour and a
    // half, as a main road's frequency is written; 2 h 44 min is 2.5, 2 h 46 3.
    const struct {
        int hour, minute;
        const char* text;
    } halves[] = {{12, 14, "circa ogni ora"},
                  {12, 16, "circa ogni 1.5 ore"},
                  {12, 30, "circa ogni 1.5 ore"},
                  {13, 44, "circa ogni 2.5 ore"},
                  {13, 46, "circa ogni 3 ore"}};
    for (const auto& c : halves)
        EXPECT_EQ(FreshTexts::observedInterval({local(2015, 2, 5, c.hour, c.minute), local(2015, 2, 5, 11, 0)}),
                  c.text)
            << c.hour << ":" << c.minute;
    EXPECT_EQ(FreshTexts::observedInterval({local(2015, 2, 5, 11, 40), local(2015, 2, 5, 11, 0)}),
              "circa ogni 40 minuti");
    EXPECT_EQ(FreshTexts::observedInterval({local(2015, 2, 5, 11, 0)}), std::nullopt);
    EXPECT_EQ(FreshTexts::observedInterval({}), std::nullopt);
}

TEST(FreshTextsTest, Banner) {
    EXPECT_EQ(FreshTexts::passedBanner("Via Roma", local(2015, 2, 5, 10, 30)),
              "Spazzaneve passato in Via Roma alle 10:30");
}

}  // namespace
