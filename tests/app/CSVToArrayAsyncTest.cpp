/*
 * Feeds texts to CSVToArrayAsync and checks the rows it leaves in finalData and the number of
 * frames it needs. The parser works in slices, one per ENTER_FRAME event, and announces its end
 * with an event. Reader supplies both sides: it dispatches the frames by hand and counts the
 * announcements. A test therefore calls startParse(), runs frames until completion and only then
 * reads the full result.
 */
#include "zz/Utils/CSVToArrayAsync.h"

#include <gtest/gtest.h>

#include "runtime/events/EventTypes.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Frames are dispatched by hand, one per call, so the slicing is exact.
struct Reader {
    // Must stay declared before csv, which is constructed from it: members are initialised in the
    // order of declaration.
    rt::EventDispatcher frames;
    CSVToArrayAsync csv{frames};
    int completions = 0;
    // The listener captures this, so a Reader must not be copied or moved after construction.
    Reader() {
        csv.addEventListener(CSVToArrayAsync::PARSE_COMPLETE_EVENT,
                             [this](rt::Event&) { ++completions; });
    }
    void frame() { frames.dispatchEvent(rt::EventType::ENTER_FRAME); }
    // Frames until complete; returns how many it took.
    int run(int limit = 1000) {
        // The limit keeps a parser that never completes from hanging the test. The loop then
        // returns the limit, and the check of completions reports the failure.
        int n = 0;
        while (completions == 0 && n < limit) {
            frame();
            ++n;
        }
        return n;
    }
};

TEST(CSVToArrayAsync, SplitsRowsAndFieldsByTheQuoteRules) {
    struct Case {
        const char* name;
        std::string text;
        char sep;
        Rows want;
    };
    // The field count decides the fate of the last row in these cases. "4;5" has two fields where
    // the rows above have three and is dropped; the empty row after a trailing line feed has one
    // field, so it goes in a two-column table but stays in a one-column table.
    const std::vector<Case> cases = {
        {"quoted separator and doubled quote",
         "a;\"b;c\";\"d\"\"e\"\n1;2;3",
         ';',
         {{"a", "b;c", "d\"e"}, {"1", "2", "3"}}},
        {"trailing line feed leaves no empty row", "a;b\n1;2\n", ';', {{"a", "b"}, {"1", "2"}}},
        {"short last line is dropped",
         "a;b;c\n1;2;3\n4;5",
         ';',
         {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"two separators give an empty field", "a;;c\n1;;3", ';', {{"a", "", "c"}, {"1", "", "3"}}},
        {"empty text", "", ';', {{""}}},
        {"carriage returns and tabs vanish outside quotes",
         "a\t;b\r\n1;2\r\n",
         ';',
         {{"a", "b"}, {"1", "2"}}},
        {"line feed, tab and CR kept inside quotes",
         "\"x\ny\t\r\";b\n1;2",
         ';',
         {{"x\ny\t\r", "b"}, {"1", "2"}}},
        {"quote in an unquoted field opens a quoted part",
         "ab\"c;d\"e;f\n1;2",
         ';',
         {{"abc;de", "f"}, {"1", "2"}}},
        {"default separator is the bar", "a|b\n1|2", '|', {{"a", "b"}, {"1", "2"}}},
        {"a one-field table keeps its empty last row", "a\n1\n", ';', {{"a"}, {"1"}, {""}}},
        {"doubled quote at the end of a quoted part",
         "\"x\"\"\";b\n1;2",
         ';',
         {{"x\"", "b"}, {"1", "2"}}},
        {"empty quoted field", "a;\"\";b", ';', {{"a", "", "b"}}},
        {"UTF-8 passes through", "città;perché\nè;ù", ';', {{"città", "perché"}, {"è", "ù"}}},
    };
    for (const auto& c : cases) {
        Reader r;
        // The separator is left out here on purpose, so that the default argument itself is
        // tested.
        if (c.sep == '|') {
            r.csv.startParse(c.text);
        } else {
            r.csv.startParse(c.text, c.sep);
        }
        r.run();
        EXPECT_EQ(r.completions, 1) << c.name;
        EXPECT_EQ(r.csv.finalData, c.want) << c.name;
    }
}

std::string repeated(const std::string& letter, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += letter;
    return out;
}

TEST(CSVToArrayAsync, ReadsEighteenHundredCharactersPerFrame) {
    // Characters, not bytes: a letter of two, three or four bytes counts once.
    struct Case {
        const char* letter;
        std::size_t length;  // in letters
        int frames;
    };
    // The frames are the length divided by 1800, rounded up, with at least one: 3601 letters take
    // 3. Counted in bytes, 3600 letters of two bytes would be 7200 and take 4 frames instead of 2.
    const Case cases[] = {
        {"x", 0, 1},         {"x", 1800, 1},      {"x", 1801, 2},         {"x", 3600, 2},
        {"x", 3601, 3},      {"\xC3\xA8", 1800, 1}, {"\xC3\xA8", 3600, 2}, {"\xC3\xA8", 3601, 3},
        {"\xE2\x82\xAC", 3600, 2}, {"\xF0\x9F\x98\x80", 1801, 2}, {"\xF0\x9F\x98\x80", 3600, 2},
    };
    for (const Case& c : cases) {
        Reader r;
        const std::string text = repeated(c.letter, c.length);
        r.csv.startParse(text, ';');
        EXPECT_EQ(r.completions, 0) << "complete before the first frame, length " << c.length;
        EXPECT_EQ(r.run(), c.frames) << c.letter << " x " << c.length;
        r.frame();
        r.frame();
        EXPECT_EQ(r.completions, 1) << "announced again after the end, length " << c.length;
        EXPECT_EQ(r.csv.finalData, (Rows{{text}})) << c.letter << " x " << c.length;
    }
}

TEST(CSVToArrayAsync, ALetterAcrossASliceBoundaryStaysWhole) {
    // The slice ends after 1800 letters, between two letters of two bytes,
    // and the separator right after the boundary still splits the field.
    const std::string text = "a;b\n" + repeated("x", 1795) + "\xC3\xA8;\xC3\xA8\n1;2";
    // The header line takes 4 characters, the x run 1795 and the first accented letter is number
    // 1800, so the second slice opens with the separator.
    Reader r;
    r.csv.startParse(text, ';');
    EXPECT_EQ(r.run(), 2);
    EXPECT_EQ(r.csv.finalData,
              (Rows{{"a", "b"}, {repeated("x", 1795) + "\xC3\xA8", "\xC3\xA8"}, {"1", "2"}}));
}

TEST(CSVToArrayAsync, AQuotedPartAcrossASliceBoundaryStaysWhole) {
    // The doubled quote straddles the first slice's end: the look-ahead must
    // see the next slice's first character.
    std::string text = "h;k\n" + std::string(1792, 'a') + ";\"x\"\"y\"\n1;2";
    // Guards the arithmetic of the text: 4 header characters and 1792 letters put the separator at
    // 1796, the opening quote at 1797, x at 1798 and the doubled quote at 1799 and 1800. The first
    // slice ends after index 1799.
    ASSERT_EQ(text[1799], '"');
    ASSERT_EQ(text[1800], '"');
    Reader r;
    r.csv.startParse(text, ';');
    EXPECT_EQ(r.run(), 2);
    ASSERT_EQ(r.csv.finalData.size(), 3u);
    EXPECT_EQ(r.csv.finalData[1][1], "x\"y");
}

TEST(CSVToArrayAsync, StartingAgainResetsTheState) {
    Reader r;
    // The unclosed quote still completes, but leaves the parser inside a quoted part. If that
    // state survived, the next text would be read as one field.
    r.csv.startParse("\"open;never closed", ';');
    r.frame();
    ASSERT_EQ(r.completions, 1);
    r.csv.startParse("a;b\n1;2", ';');
    // Before any frame has run, the old rows are already gone and one row without fields stands in
    // their place.
    EXPECT_EQ(r.csv.finalData, (Rows{{}}));
    r.frame();
    EXPECT_EQ(r.completions, 2);
    EXPECT_EQ(r.csv.finalData, (Rows{{"a", "b"}, {"1", "2"}}));
}

}  // namespace
