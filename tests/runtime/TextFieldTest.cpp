// Layout runs through the fixed test metrics: at size 20 every character
// is 11 px wide (12 bold) and a line is 24 px high; the box has a 2 px
// gutter on every side.
#include "runtime/display/TextField.h"

#include <gtest/gtest.h>

#include "RuntimeFixture.h"

namespace {

using rt::TextAutoSize;
using rt::TextField;

class TextLayout : public rttest::RuntimeFixture {
protected:
    // The size goes in before the text, so the text is laid out at 20. An empty text skips
    // setText, letting a test set flags first.
    std::shared_ptr<TextField> field(double w, double h, const std::string& text = {}) {
        auto f = std::make_shared<TextField>();
        f->defaultTextFormat.size = 20;
        f->setBoxSize(w, h);
        if (!text.empty()) f->setText(text);
        return f;
    }
    // Joins the runs of each line, so comparisons show where lines break and ignore how formatting
    // splits them.
    static std::vector<std::string> lineTexts(const TextField& f) {
        std::vector<std::string> out;
        for (const auto& l : f.lines()) {
            std::string s;
            for (const auto& r : l.runs) s += r.text;
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(TextLayout, WrapsByWordsAtTheBoxWidth) {
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    };
    // A 100 px box leaves 96 px between its gutters: eight characters (88 px) fit, a ninth (99 px)
    // does not. In the last case the space would be that ninth character, and it is dropped rather
    // than carried to the next line.
    const std::vector<Case> cases = {
        {"aaa bbb ccc", 100, {"aaa bbb", "ccc"}},       // 77 px fits in 96, 121 does not
        {"aaa bbb ccc", 200, {"aaa bbb ccc"}},
        {"abcdefghijkl", 100, {"abcdefgh", "ijkl"}},   // a word longer than the box breaks
        {"uno\ndue tre", 100, {"uno", "due tre"}},
        {"uno\n\ndue", 100, {"uno", "", "due"}},
        {"aaaaaaaa bb", 100, {"aaaaaaaa", "bb"}},       // exactly 88: the space goes at the break
    };
    for (const Case& c : cases) {
        auto f = field(c.width, 100, c.text);
        f->wordWrap = true;
        f->multiline = true;
        EXPECT_EQ(lineTexts(*f), c.lines) << c.text << " in " << c.width;
    }
}

// A condensed face: nine tenths of the width, so 9 letters of 9.9 px fit
// a 96 px line where the regular face breaks after 8.
TEST_F(TextLayout, ACondensedFaceFitsMoreOnALine) {
    for (const auto& [font, lines] :
         {std::pair<std::string, std::vector<std::string>>{"DejaVu Sans", {"aaaaaaaa", "a"}},
          {"DejaVu Sans Condensed", {"aaaaaaaaa"}}}) {
        auto f = field(100, 100);
        f->defaultTextFormat.font = font;
        f->wordWrap = true;
        f->multiline = true;
        f->setText("aaaaaaaaa");
        EXPECT_EQ(lineTexts(*f), lines) << font;
    }
}

// The 121 px line stays whole although only 46 px are free. The newline breaks even with multiline
// unset; that flag governs the Enter key, not text passed to setText.
TEST_F(TextLayout, WithoutWordWrapOnlyLineBreaksBreak) {
    auto f = field(50, 100, "aaa bbb ccc\nddd");
    EXPECT_EQ(lineTexts(*f), (std::vector<std::string>{"aaa bbb ccc", "ddd"}));
    EXPECT_DOUBLE_EQ(f->textWidth(), 121);
    EXPECT_DOUBLE_EQ(f->textHeight(), 48);
}

TEST_F(TextLayout, AutoSizeFollowsTheTextAndGrowsDownwards) {
    // x is the expected left edge once the box has shrunk by 100 - 48 = 52 px: Left keeps it,
    // Center moves it by half, and Right moves it by all 52 so that the right edge stays at 100.
    struct Case {
        TextAutoSize mode;
        double x;
    };
    // The box starts 100 wide at x = 0; "abcd" needs 44 + 4.
    for (const Case& c : std::vector<Case>{{TextAutoSize::Left, 0}, {TextAutoSize::Center, 26},
                                           {TextAutoSize::Right, 52}}) {
        auto f = field(100, 10, "abcd");
        f->setAutoSize(c.mode);
        EXPECT_DOUBLE_EQ(f->boxWidth(), 48);
        EXPECT_DOUBLE_EQ(f->boxHeight(), 28);
        EXPECT_DOUBLE_EQ(f->x, c.x);
        EXPECT_DOUBLE_EQ(f->y, 0);
    }
    auto wrapped = field(100, 10);
    wrapped->wordWrap = true;
    wrapped->multiline = true;
    wrapped->setAutoSize(TextAutoSize::Left);
    wrapped->y = 30;
    // Two words take 77 px and a third would need 121, so the lines hold two, two and one. With
    // wordWrap on, the width stays fixed and only the height follows the text.
    wrapped->setText("aaa bbb ccc ddd eee");  // three lines
    EXPECT_DOUBLE_EQ(wrapped->boxWidth(), 100);
    EXPECT_DOUBLE_EQ(wrapped->boxHeight(), 3 * 24 + 4);
    EXPECT_DOUBLE_EQ(wrapped->y, 30);
    EXPECT_DOUBLE_EQ(wrapped->height(), 76);
}

TEST_F(TextLayout, AlignmentPlacesEachLineInTheBox) {
    auto f = field(100, 100, "ab");
    f->defaultTextFormat.align = rt::TextAlign::Center;
    f->setText("ab");
    EXPECT_DOUBLE_EQ(f->lines()[0].x, 2 + (96 - 22) / 2.0);
    rt::TextFormatPatch right;
    right.align = rt::TextAlign::Right;
    // Without a range the patch covers the whole text and needs no new setText: the 22 px line
    // moves from x = 39 to x = 76.
    f->setTextFormat(right);
    EXPECT_DOUBLE_EQ(f->lines()[0].x, 2 + 96 - 22);
}

TEST_F(TextLayout, ChangedLayoutFieldsTakeEffectWithoutNewText) {
    auto f = field(100, 100, "aaa bbb ccc");
    // This first read makes the field lay itself out, so the second one fails if a cached layout
    // survives the change of wordWrap.
    EXPECT_EQ(f->numLines(), 1);
    f->wordWrap = true;
    EXPECT_EQ(f->numLines(), 2);
}

TEST_F(TextLayout, FormatsOnRangesMeasureByRun) {
    auto f = field(300, 40, "abcd");
    rt::TextFormatPatch bold;
    bold.bold = true;
    // The end index is exclusive: characters 1 and 2 turn bold, which gives the runs a, bc and d.
    f->setTextFormat(bold, 1, 3);
    ASSERT_EQ(f->runs().size(), 3u);
    EXPECT_EQ(f->runs()[1].text, "bc");
    EXPECT_TRUE(f->getTextFormat(2).bold);
    EXPECT_FALSE(f->getTextFormat(3).bold);
    EXPECT_DOUBLE_EQ(f->textWidth(), 11 + 12 + 12 + 11);
    // Formatting the rest the same way joins the runs.
    f->setTextFormat(bold);
    EXPECT_EQ(f->runs().size(), 1u);
}

TEST_F(TextLayout, WidthOfATextFieldIsItsBox) {
    auto f = field(100, 40, "ab");
    f->setWidth(250);
    EXPECT_DOUBLE_EQ(f->boxWidth(), 250);
    EXPECT_DOUBLE_EQ(f->scaleX, 1);
    EXPECT_DOUBLE_EQ(f->width(), 250);
}

TEST_F(TextLayout, HtmlSubsetBecomesFormattedRuns) {
    struct Case {
        std::string html, text;
    };
    // Paragraphs are separated by a line break with none after the last. A lone < stays text, an
    // unclosed tag runs to the end, unknown tags vanish but keep their content, and unknown
    // entities stay as written.
    const std::vector<Case> cases = {
        {"<b>Via</b> Roma &amp; <font color=\"#FF0000\" size=\"30\">X</font><br>Due", "Via Roma & X\nDue"},
        {"<p>uno</p><p align=\"center\">due</p>", "uno\ndue"},
        {"a < b", "a < b"},
        {"<b>senza fine", "senza fine"},
        {"&lt;&quot;&apos;&#65;&#x42;&bogus;", "<\"'AB&bogus;"},
        {"<unknown>testo</unknown>", "testo"},
    };
    for (const Case& c : cases) {
        auto f = field(300, 40);
        f->setHtmlText(c.html);
        EXPECT_EQ(f->text(), c.text) << c.html;
    }
    auto f = field(300, 40);
    f->setHtmlText(cases[0].html);
    EXPECT_TRUE(f->getTextFormat(0).bold);
    EXPECT_FALSE(f->getTextFormat(4).bold);
    // Index 11 is the X, because the decoded &amp; counts as one character.
    EXPECT_EQ(f->getTextFormat(11).color, 0xFF0000u);
    EXPECT_DOUBLE_EQ(f->getTextFormat(11).size, 30);
    // The html written back reads as the same text.
    auto again = field(300, 40);
    again->setHtmlText(f->htmlText());
    EXPECT_EQ(again->text(), f->text());
    EXPECT_TRUE(again->getTextFormat(0).bold);
}

class TextInput : public TextLayout {
protected:
    void SetUp() override {
        input = field(300, 40);
        input->type = rt::TextFieldType::Input;
        input->addEventListener(rt::EventType::CHANGE, [this](rt::Event&) { ++changes; });
    }
    // Calls handleKey directly, without going through the stage. Editing keys carry only a code;
    // typed characters also carry their text.
    void key(int code, const std::string& text = {}) {
        rt::KeyEvent k(rt::EventType::KEY_DOWN);
        k.keyCode = code;
        k.text = text;
        input->handleKey(k);
    }
    std::shared_ptr<TextField> input;
    int changes = 0;
};

TEST_F(TextInput, EditingAtTheCaret) {
    for (const char* c : {"v", "i", "a"}) key(c[0], c);
    key(rt::Keys::LEFT);
    key(rt::Keys::LEFT);
    key('x', "x");  // v x | i a
    EXPECT_EQ(input->text(), "vxia");
    // The caret stands at 2, so Delete takes the i after it and Backspace then takes the x before
    // it, which leaves the caret at 1.
    key(rt::Keys::DELETE);
    EXPECT_EQ(input->text(), "vxa");
    key(rt::Keys::BACKSPACE);
    EXPECT_EQ(input->text(), "va");
    EXPECT_EQ(input->caretIndex(), 1);
    key(rt::Keys::RIGHT);
    key(rt::Keys::RIGHT);  // stops at the end
    key(rt::Keys::DELETE);  // nothing after the caret
    EXPECT_EQ(input->caretIndex(), 2);
    // Four insertions, one Delete and one Backspace. Caret moves and the Delete at the end of the
    // text raise no CHANGE.
    EXPECT_EQ(changes, 6);
}

TEST_F(TextInput, MultibyteCharactersAreOneCharacter) {
    input->setText("città");
    // The accented letter takes two bytes in UTF-8; Backspace must remove both, or a broken
    // sequence would remain.
    EXPECT_EQ(input->length(), 5);
    key(rt::Keys::BACKSPACE);
    EXPECT_EQ(input->text(), "citt");
}

TEST_F(TextInput, MaxCharsCutsWhatIsTyped) {
    input->maxChars = 3;
    input->insertText("abcd");
    EXPECT_EQ(input->text(), "abc");
    key('z', "z");
    EXPECT_EQ(input->text(), "abc");
    // Only the cut insertion counts. The z refused by a full field raises no CHANGE.
    EXPECT_EQ(changes, 1);
    // Selects "bc". The limit applies to what is left once the selection goes, so one character
    // fits again.
    input->setSelection(1, 3);
    key('z', "z");  // replaces the selection
    EXPECT_EQ(input->text(), "az");
}

TEST_F(TextInput, EnterBreaksOnlyMultilineFields) {
    input->setText("a");
    key(rt::Keys::ENTER);
    EXPECT_EQ(input->text(), "a");
    input->multiline = true;
    // setText left the caret after the "a", so the break lands at the end.
    key(rt::Keys::ENTER);
    EXPECT_EQ(input->text(), "a\n");
}

TEST_F(TextInput, ControlCharactersAndDynamicFieldsTakeNoText) {
    key(1, "\x01");
    EXPECT_EQ(input->text(), "");
    // A field that is not of type Input ignores even printable keys.
    input->type = rt::TextFieldType::Dynamic;
    key('a', "a");
    EXPECT_EQ(input->text(), "");
}

TEST_F(TextInput, PasswordsAreDrawnAsStarsButKeptAsTyped) {
    input->displayAsPassword = true;
    input->setText("segreto");
    EXPECT_EQ(input->text(), "segreto");
    EXPECT_EQ(input->displayText(), "*******");
    // Layout works on the stars too, so line breaks and widths come from the masked text while
    // text() keeps the real one.
    EXPECT_EQ(lineTexts(*input), (std::vector<std::string>{"*******"}));
}

}  // namespace
