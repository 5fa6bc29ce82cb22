// The street search over the map: the field's focus rules, the three
// matching rules, pages of twenty rows, choosing, clearing, going back, the
// map's still picture under the list and the kinetic list.
#include <cmath>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "runtime/events/EventTypes.h"
#include "runtime/ui/TouchList.h"
#include "zz/SearchBar.h"
#include "zz/StreetIndex.h"

namespace {

// Types into the toolbar's search field key by key and checks the list that opens, the map's mode,
// and the script statements and requests that go out. Most tests start with mainScreen(), which
// also empties both recorders so that a test sees only its own traffic. They then set
// Globals::streetNamesList, type, and read the result with rows(). A search ends by tapping a row,
// the lente clip or btn_cross, or by leaving an empty field. The StreetIndexTest cases at the end
// need no app and check the matching alone.
class SearchBarTest : public AppFixture {
  protected:
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        root->closePopup();
        root->gmap->hideMapBitmap();
        // Start-up has timed work of its own, such as fading the bars in, and it should be over
        // before the recorders below are emptied.
        advance(1500);
        // Clearing the search asks for a zoom while choosing and going back don't, so this count
        // tells the ways out of a search apart.
        root->gmap->addEventListener(MapsEvents::ZOOM_CHANGED,
                                     [this](rt::Event&) { ++zoomRequests; });
        services().webViews().takeStatements();
        http().takeRequests();
    }
    SearchBar& bar() { return *root->toolbar; }
    rt::TextFieldPtr field() { return bar().field(); }
    rt::MovieClipPtr part(const std::string& name) {
        return bar().searchToolbar->child<rt::MovieClip>(name);
    }
    bool crossShown() { return bar().searchToolbar->getChildByName("btn_cross")->visible; }

    // Focus on the field and type, key by key (the focus may empty it first).
    void typeKeys(const std::string& text) {
        stage().setFocus(field().get());
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 1;
            // In UTF-8 the bytes after the first of a character have 10 as their top bits, which
            // the mask 0xC0 picks out. "À" is two bytes, so n becomes 2 and the letter goes in as
            // one key.
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
                ++n;
            stage().keyDown(0, text.substr(i, n));
            i += n;
        }
    }
    void backspace() { stage().keyDown(rt::Keys::BACKSPACE); }
    void blur() { stage().setFocus(nullptr); }

    // n streets "Via Test 1" ... "Via Test n", around others that do not match.
    static void testStreets(int n) {
        Globals::streetNamesList = {{"Piazza", "Grande"}};
        // Neither of the two outer streets holds "test", so a search for it numbers the rows from
        // zero in this order: row_0 is "Test 1" and row_33 is "Test 34".
        for (int i = 1; i <= n; ++i)
            Globals::streetNamesList.push_back({"Via", "Test " + std::to_string(i)});
        Globals::streetNamesList.push_back({"Viale", "Mare"});
    }

    // The street names of the rows shown, top to bottom ("+" for the loading row).
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // No list and an open list without matches both give an empty result, so tests that care
        // about the difference look at autocompList as well.
        if (!bar().autocompList) return out;
        auto box = bar().autoCompContainer;
        for (int i = 0; i < box->numChildren(); ++i) {
            auto row = std::dynamic_pointer_cast<rt::MovieClip>(box->getChildAt(i));
            // Passes over the spacer at the end of the rows, which is in the container but
            // invisible.
            if (!row || !row->visible) continue;
            const std::string name = row->child<rt::TextField>("label2_txt")->text();
            out.push_back(name == SearchBar::txt_loadMore ? "+" : name);
        }
        return out;
    }
    // Looks a row up by its child name, "row_" and a number from zero, or "loadMore". It needs
    // autoCompContainer, so a list must have been opened before.
    rt::MovieClipPtr row(const std::string& name) {
        return std::dynamic_pointer_cast<rt::MovieClip>(
            bar().autoCompContainer->getChildByName(name));
    }
    // Scrolls the list to its end and taps "Carica altri risultati".
    void tapLoadMore() {
        ASSERT_TRUE(bar().autocompList && row("loadMore"));
        // The loading row lies below twenty or more streets and has to be scrolled into view
        // before a tap can land on it.
        bar().autocompList->setScrollPosition(bar().autocompList->maxScroll());
        tap(row("loadMore"));
    }
    // Taking also empties the recorder, so each call returns only what was sent since the last
    // one; some calls are made just for that.
    std::vector<std::string> statements() { return services().webViews().takeStatements(); }

    int zoomRequests = 0;
};

TEST_F(SearchBarTest, IdleBarShowsThePlaceholderAndHidesTheClearControl) {
    mainScreen();
    EXPECT_EQ(bar().label(), "Ricerca Strada");
    EXPECT_FALSE(crossShown());
    EXPECT_EQ(part("lente")->currentFrame(), 1);
    EXPECT_EQ(part("followme_btn")->currentFrame(), 2);
    EXPECT_FALSE(part("spacer_header")->visible) << "no iOS 7 strip on this device";
    EXPECT_DOUBLE_EQ(bar().searchToolbar->width(), stage().fullScreenWidth());
    EXPECT_FALSE(bar().autocompList);
}

TEST_F(SearchBarTest, OneCharacterShowsNoListTheSecondOpensItAndBackspaceHidesIt) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Porta Roma"}, {"Via", "Emilia"}};
    typeKeys("r");
    EXPECT_EQ(bar().label(), "r") << "the focus emptied the placeholder";
    EXPECT_TRUE(root->gmap->isBitmapMode()) << "the map's picture while typing";
    EXPECT_FALSE(bar().autocompList);
    EXPECT_EQ(part("lente")->currentFrame(), 1);
    // Focus is set again here, but "r" is not the placeholder, so it stays and the field becomes
    // "ro". "Porta Roma" holds that and "Emilia" does not.
    typeKeys("o");
    ASSERT_TRUE(bar().autocompList);
    EXPECT_TRUE(bar().autocompList->visible);
    EXPECT_EQ(rows(), std::vector<std::string>{"Porta Roma"});
    EXPECT_EQ(part("lente")->currentFrame(), 2);
    ASSERT_TRUE(bar().searchBg);
    EXPECT_TRUE(bar().searchBg->visible);
    backspace();
    // The list is hidden, not destroyed, and the next key shows the same one again. Going back, in
    // contrast, leaves autocompList null.
    ASSERT_TRUE(bar().autocompList);
    EXPECT_FALSE(bar().autocompList->visible) << "one character hides the open list";
    EXPECT_TRUE(root->gmap->isBitmapMode());
    typeKeys("e");
    EXPECT_EQ(bar().label(), "re");
    EXPECT_TRUE(bar().autocompList->visible);
    // Neither label holds "re", so two characters open the list even when there is nothing to put
    // in it.
    EXPECT_TRUE(rows().empty());
}

TEST_F(SearchBarTest, ListLiesUnderTheBarOverTheMapPicture) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Porta Roma"}};
    typeKeys("roma");
    auto list = bar().autocompList;
    ASSERT_TRUE(list);
    const double barBottom = bar().searchToolbar->getBounds(nullptr).bottom();
    EXPECT_DOUBLE_EQ(list->listWidth(), stage().fullScreenWidth());
    EXPECT_DOUBLE_EQ(list->listHeight(), Globals::containerH - barBottom);
    // The list starts 2 pixels above the bar's bottom edge, so the bar has to be drawn later to
    // cover the overlap. With the bar ending at 100 and a container of 800, the list is 700 high
    // and runs from 98 to 798.
    EXPECT_DOUBLE_EQ(list->y, barBottom - 2);
    EXPECT_LT(bar().getChildIndex(list.get()), bar().getChildIndex(bar().searchToolbar.get()))
        << "the bar is drawn over the list's top edge";
    auto bg = bar().searchBg;
    EXPECT_DOUBLE_EQ(bg->y, root->gmap->viewport().y) << "at the web view's top";
    EXPECT_DOUBLE_EQ(bg->width(), stage().fullScreenWidth());
    EXPECT_DOUBLE_EQ(bg->height(), Globals::containerH);
    EXPECT_EQ(root->toolbarContainer->getChildIndex(root->toolbar.get()), 0);
    EXPECT_GT(root->getChildIndex(root->toolbarContainer.get()),
              root->getChildIndex(root->navbarContainer.get()))
        << "the list covers the navigation bar";
}

TEST_F(SearchBarTest, MatchingRulesInListOrder) {
    mainScreen();
    // Results come in the order of this list, neither sorted nor grouped by the rule that matched,
    // so the order of the entries is part of the test.
    Globals::streetNamesList = {
        {"Via", "Porta Roma"},   {"Corso", "Garibaldi"},  {"Via", "Roma"},
        {"Piazza", "Roma"},      {"Viale", "dell'Unità"}, {"Strada", "Viazza"},
        {"Via", "Emilia Ovest"},
    };
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // For "via roma", the label "via porta roma" does not hold the text, but its type is "via" and
    // the rest, " roma", is in the name. The rest keeps its blank, so for "viale unità" the search
    // is for " unità", which "dell'unità" lacks because an apostrophe comes before the word.
    const Case cases[] = {
        {"roma", {"Porta Roma", "Roma", "Roma"}},  // the name holds the text
        {"via porta", {"Porta Roma"}},             // the label holds it
        {"via roma", {"Porta Roma", "Roma"}},      // type, then the rest in the name
        {"VIA PORTA", {"Porta Roma"}},             // case-blind
        {"corso roma", {}},                        // the type is not the street's
        {"piazza roma", {"Roma"}},
        {"via", {"Porta Roma", "Roma", "dell'Unità", "Viazza", "Emilia Ovest"}},
        {"UNITÀ", {"dell'Unità"}},  // accented capitals too
        {"via ovest", {"Emilia Ovest"}},
        {"viale unità", {}},                        // the rest keeps its blank
        {" roma", {"Porta Roma", "Roma", "Roma"}},  // a leading blank: the first two rules
        {"a r", {"Porta Roma", "Roma", "Roma"}},
        {"via  roma", {}},
        {"xx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // typeKeys() adds to what is in the field, so the text of the case before has to go first.
        field()->setText("");
        typeKeys(c.text);
        EXPECT_EQ(rows(), c.names);
    }
}

TEST_F(SearchBarTest, PagesOfTwentyWithTheLoadingRow) {
    struct Case {
        int matches;
        std::vector<int> rowsAfterEachTap;  // street rows; the loading row while more remain
    };
    // 39: the second page holds the last 19 and must stop at the list's end.
    const Case cases[] = {{45, {20, 40, 45}}, {40, {20, 40}}, {39, {20, 39}},
                          {20, {20}},         {21, {20, 21}}, {3, {3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matches);
        TearDown();
        SetUp();
        mainScreen();
        testStreets(c.matches);
        typeKeys("test");
        for (std::size_t step = 0; step < c.rowsAfterEachTap.size(); ++step) {
            SCOPED_TRACE(step);
            const int shown = c.rowsAfterEachTap[step];
            const bool more = step + 1 < c.rowsAfterEachTap.size();
            std::vector<std::string> expected;
            for (int i = 1; i <= shown; ++i) expected.push_back("Test " + std::to_string(i));
            if (more) expected.push_back("+");
            EXPECT_EQ(rows(), expected);
            EXPECT_EQ(bar().currentResultLimit, step == 0 ? 20 : shown);
            if (!more) {
                EXPECT_FALSE(row("loadMore") && row("loadMore")->parent()) << "no loading row";
                break;
            }
            auto loading = row("loadMore");
            ASSERT_TRUE(loading);
            EXPECT_EQ(loading->child<rt::TextField>("label_txt")->text(), "");
            tapLoadMore();
        }
    }
}

TEST_F(SearchBarTest, RowsOverlapByOnePixelAndEndWithAnInvisibleSpacer) {
    mainScreen();
    testStreets(25);
    typeKeys("test");
    auto box = bar().autoCompContainer;
    auto first = row("row_0"), second = row("row_1"), last = row("row_19");
    ASSERT_TRUE(first && second && last);
    // Rows are spaced by h - 1. With a height of 50, row_1 is at 49, row_19 at 931, the loading
    // row at 980 and the spacer at 1029.
    const double h = first->height();
    EXPECT_DOUBLE_EQ(first->y, 0);
    EXPECT_DOUBLE_EQ(second->y, h - 1);
    EXPECT_DOUBLE_EQ(last->y, 19 * (h - 1));
    EXPECT_DOUBLE_EQ(first->scaleX, bar().searchToolbar->scaleX) << "rows take the bar's scale";
    EXPECT_FALSE(first->getChildByName("lista_btn")->visible);
    EXPECT_EQ(first->child<rt::TextField>("label_txt")->text(), "Via");
    EXPECT_DOUBLE_EQ(row("loadMore")->y, 20 * (h - 1));
    auto spacer = box->getChildAt(box->numChildren() - 1);
    EXPECT_EQ(spacer->name, "spacer");
    EXPECT_FALSE(spacer->visible);
    EXPECT_DOUBLE_EQ(spacer->scaleX, 1) << "the spacer keeps the row's own size";
    EXPECT_DOUBLE_EQ(spacer->y, 21 * (h - 1));
    tapLoadMore();
    // Fetched again, because the added rows have changed the children. The five new streets take
    // the loading row's place and push the spacer to 25 * (h - 1).
    spacer = box->getChildAt(box->numChildren() - 1);
    EXPECT_EQ(spacer->name, "spacer") << "the spacer moves to the end";
    EXPECT_DOUBLE_EQ(spacer->y, 25 * (h - 1));
    // The spacer counts towards the scroll length although it is invisible, which leaves free room
    // below the last street.
    EXPECT_DOUBLE_EQ(bar().autocompList->contentExtent(), spacer->y + spacer->height());
}

TEST_F(SearchBarTest, EveryKeystrokeStartsAgainFromTheFirstPage) {
    mainScreen();
    testStreets(45);
    typeKeys("tes");
    tapLoadMore();
    // Forty streets and the loading row. After one more key the same 45 streets still match, but
    // the list is back to twenty and the loading row, scrolled to the top.
    ASSERT_EQ(rows().size(), 41u);
    typeKeys("t");
    EXPECT_EQ(rows().size(), 21u);
    EXPECT_EQ(bar().currentResultLimit, 20);
    EXPECT_DOUBLE_EQ(bar().autocompList->scrollPosition(), 0);
}

TEST_F(SearchBarTest, NoMatchShowsAnEmptyListThatBackCloses) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Emilia"}};
    root->gmap->setZoom(16);
    // Setting the zoom may itself fire the counted event, so the count starts again after it.
    zoomRequests = 0;
    typeKeys("zz");
    ASSERT_TRUE(bar().autocompList);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(part("lente")->currentFrame(), 2);
    EXPECT_TRUE(root->gmap->isBitmapMode());
    // At frame 2 the magnifier acts as the back button. It closes the list and brings the
    // placeholder back, but unlike btn_cross it asks for no zoom and sends no statement.
    tap(part("lente"));
    EXPECT_FALSE(bar().autocompList);
    EXPECT_FALSE(bar().searchBg->visible);
    EXPECT_EQ(part("lente")->currentFrame(), 1);
    EXPECT_EQ(bar().label(), "Ricerca Strada");
    EXPECT_FALSE(root->gmap->isBitmapMode()) << "the live map is back";
    EXPECT_EQ(zoomRequests, 0) << "back leaves the map as it was";
    EXPECT_TRUE(statements().empty()) << "and its drawings";
    tap(part("lente"));
    EXPECT_EQ(part("lente")->currentFrame(), 1) << "the plain magnifier does nothing";
}

TEST_F(SearchBarTest, WithoutAStreetListTheListStaysEmpty) {
    mainScreen();
    // Emptied after start-up, so that whatever list the app has by then is gone before the typing.
    Globals::streetNamesList.clear();
    typeKeys("roma");
    ASSERT_TRUE(bar().autocompList);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(bar().currentResultArray.empty());
}

TEST_F(SearchBarTest, FocusEmptiesOnlyThePlaceholderWhateverItsCase) {
    mainScreen();
    for (const char* shown : {"Ricerca Strada", "RICERCA strada", "ricerca STRADA"}) {
        SCOPED_TRACE(shown);
        // Focus must leave first, so that setFocus() below is a real change. The text is set after
        // that, because leaving an empty field writes the placeholder back and would overwrite it.
        blur();
        field()->setText(shown);
        stage().setFocus(field().get());
        EXPECT_EQ(bar().label(), "");
    }
    blur();
    bar().setSearchfromMapInteraction("Via Emilia");
    stage().setFocus(field().get());
    EXPECT_EQ(bar().label(), "Via Emilia");
    // One letter away from the placeholder, so it counts as the user's text and survives the
    // focus.
    field()->setText("Ricerca Strade");
    blur();
    stage().setFocus(field().get());
    EXPECT_EQ(bar().label(), "Ricerca Strade");
}

TEST_F(SearchBarTest, ChoosingARowHighlightsTheStreetByNameAndWritesItsLabel) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Porta Roma"}, {"Piazza", "Roma"}};
    typeKeys("roma");
    // Both streets match "roma", and row_1 is the second of them. The field gets type and name
    // together, while the map gets the name alone.
    tap(row("row_1"));
    EXPECT_FALSE(bar().autocompList);
    EXPECT_FALSE(bar().searchBg->visible);
    EXPECT_FALSE(root->gmap->isBitmapMode());
    EXPECT_EQ(bar().label(), "Piazza Roma");
    EXPECT_TRUE(crossShown());
    EXPECT_EQ(part("lente")->currentFrame(), 1);
    EXPECT_EQ(zoomRequests, 0);
    // Only the name goes to the map: the highlighted layer and the fit query.
    const auto s = statements();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(s[0].find("FusionTablesLayer"), std::string::npos);
    EXPECT_NE(s[0].find("street like 'Roma'"), std::string::npos) << s[0];
    EXPECT_EQ(s[0].find("Piazza"), std::string::npos);
    const auto requests = http().takeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // Blanks are percent-encoded in the address while the quotes around the name stay as they are.
    EXPECT_NE(requests[0].url.find("where%20street%20like%20'Roma'"), std::string::npos)
        << requests[0].url;
}

TEST_F(SearchBarTest, ARowWithAnEmptyStreetNameChangesNothing) {
    mainScreen();
    Globals::streetNamesList = {{"Via", ""}, {"Via", "Roma"}};
    typeKeys("via");
    ASSERT_EQ(rows(), (std::vector<std::string>{"", "Roma"}));
    tap(row("row_0"));
    EXPECT_TRUE(bar().autocompList) << "the list stays open";
    EXPECT_EQ(rows(), (std::vector<std::string>{"", "Roma"}));
    EXPECT_EQ(bar().label(), "via");
    EXPECT_FALSE(crossShown());
    EXPECT_EQ(part("lente")->currentFrame(), 2);
    EXPECT_TRUE(root->gmap->isBitmapMode()) << "the map stays on its picture";
    EXPECT_TRUE(statements().empty());
    EXPECT_TRUE(http().takeRequests().empty());
}

TEST_F(SearchBarTest, ARowOfTheSecondPageChoosesLikeOneOfTheFirst) {
    mainScreen();
    testStreets(45);
    typeKeys("test");
    // row_33 does not exist until the second page has been loaded.
    tapLoadMore();
    auto list = bar().autocompList;
    auto target = row("row_33");
    // Brings the row to about 100 pixels below the top of the list, where the tap can reach it.
    list->setScrollPosition(target->y - 100);
    tap(target);
    EXPECT_EQ(bar().label(), "Via Test 34");
    EXPECT_TRUE(crossShown());
    EXPECT_FALSE(bar().autocompList);
}

TEST_F(SearchBarTest, ClearRestoresTheMapAndThePlaceholder) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Porta Roma"}};
    typeKeys("roma");
    tap(row("row_0"));
    // Drops the statement sent by choosing the street, so that only those of the clearing are
    // counted below.
    statements();
    tap(bar().searchToolbar->getChildByName("btn_cross"));
    EXPECT_EQ(bar().label(), "Ricerca Strada");
    EXPECT_FALSE(crossShown());
    EXPECT_FALSE(root->gmap->isBitmapMode());
    EXPECT_EQ(zoomRequests, 1);
    const auto s = statements();
    ASSERT_EQ(s.size(), 2u);
    // The order matters: clearing the map after the road network had been drawn would wipe the
    // network away again.
    EXPECT_EQ(s[0], "javascript:clearMap();");
    EXPECT_NE(s[1].find("FusionTablesLayer"), std::string::npos) << "the road network again";
    EXPECT_TRUE(root->gmap->isShowingFullCiclabili);
}

TEST_F(SearchBarTest, LeavingAnEmptyFieldClearsLeavingAFilledOneClosesPopupsOnly) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Porta Roma"}};
    typeKeys("ro");
    root->openOneButtonPopup("Attenzione");
    blur();
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_EQ(zoomRequests, 0);
    // The field still holds "ro", so leaving it closes the popup but neither ends the search nor
    // touches the zoom.
    EXPECT_TRUE(bar().autocompList) << "the list stays while the text does";
    // Typing nothing only puts the focus back. The text is not the placeholder, so it stays, and
    // two backspaces are needed to empty it.
    typeKeys("");
    backspace();
    backspace();
    blur();
    EXPECT_EQ(bar().label(), "Ricerca Strada");
    // Leaving the emptied field has the same effect as btn_cross: a zoom request, the placeholder
    // back, the list closed and the live map shown.
    EXPECT_EQ(zoomRequests, 1);
    EXPECT_FALSE(bar().autocompList);
    EXPECT_FALSE(root->gmap->isBitmapMode());
}

TEST_F(SearchBarTest, ResetWhileListingClosesTheListAndBringsTheMapBack) {
    mainScreen();
    Globals::streetNamesList = {{"Via", "Porta Roma"}};
    typeKeys("roma");
    // Going to the map section in the middle of a search has to undo all of it: list, background,
    // magnifier, text and the map's picture.
    root->goSection(nullptr, "mappa");
    EXPECT_FALSE(bar().autocompList);
    EXPECT_FALSE(bar().searchBg->visible);
    EXPECT_EQ(part("lente")->currentFrame(), 1);
    EXPECT_EQ(bar().label(), "Ricerca Strada");
    EXPECT_FALSE(root->gmap->isBitmapMode());
}

TEST_F(SearchBarTest, AStreetTappedOnTheMapFillsTheField) {
    mainScreen();
    bar().setSearchfromMapInteraction("Via Emilia");
    EXPECT_EQ(bar().label(), "Via Emilia");
    EXPECT_TRUE(crossShown());
    bar().resetLabelAndList();
    EXPECT_EQ(bar().label(), "Ricerca Strada");
    EXPECT_FALSE(crossShown());
}

TEST_F(SearchBarTest, Ios7MovesTheBarDownUnderAStrip) {
    // Device and screen are set before startApp(), because the bar's position is settled while the
    // app starts.
    device.os = "iPhone OS 7.0.4 iPhone5,2";
    device.cpuArchitecture = "ARM";
    screenW = 640;
    screenH = 1136;
    startApp();
    signUp();
    root->checkFacebook();
    auto spacer = part("spacer_header");
    EXPECT_DOUBLE_EQ(Globals::ios7Ygap, 40);
    EXPECT_DOUBLE_EQ(bar().searchToolbar->y, 40);
    EXPECT_TRUE(spacer->visible);
    EXPECT_EQ(spacer->currentFrame(), spacer->frameOfLabel("map"));
    // The strip is a child of the bar, which itself sits at 40, so it must reach up out of the bar
    // to start at the top of the screen.
    EXPECT_DOUBLE_EQ(spacer->getBounds(nullptr).y, 0)
        << "the strip fills the 40 pixels above the bar";
    Globals::streetNamesList = {{"Via", "Porta Roma"}};
    typeKeys("roma");
    // On the other device the background starts at the top of the map's viewport instead.
    EXPECT_DOUBLE_EQ(bar().searchBg->y, bar().searchToolbar->getBounds(nullptr).bottom())
        << "on iOS, at the bar's bottom";
}

TEST_F(SearchBarTest, ADragScrollsTheListWithoutChoosingAShortMoveChooses) {
    mainScreen();
    testStreets(20);
    typeKeys("test");
    auto list = bar().autocompList;
    auto first = row("row_2");
    // Taken before the drag; the pointer then follows fixed stage points while the row moves away
    // underneath.
    const rt::Rect r = first->getBounds(nullptr);
    const double x = r.x + r.width / 2, y = r.y + r.height / 2;
    stage().pointerDown(x, y);
    stage().pointerMove(x, y - 30);
    // By now the pointer is 120 pixels from where it went down, which makes it a drag, so the
    // release must not choose the row it began on.
    stage().pointerMove(x, y - 120);
    stage().pointerUp(x, y - 120);
    EXPECT_TRUE(bar().autocompList) << "a drag chooses nothing";
    EXPECT_GT(list->scrollPosition(), 0);
    const double afterDrag = list->scrollPosition();
    advance(500);
    // Not strictly greater, since the list may already have reached its end and then has nowhere
    // left to go.
    EXPECT_GE(list->scrollPosition(), afterDrag) << "it coasts on";

    auto target = row("row_10");
    list->setScrollPosition(target->y - 50);
    // Read after the scrolling, which has moved the row on the stage.
    const rt::Rect t = target->getBounds(nullptr);
    stage().pointerDown(t.x + 100, t.y + t.height / 2);
    // A finger rarely stays quite still, so 20 pixels must still count as a tap. Rows count from
    // zero, so row_10 is "Via Test 11".
    stage().pointerMove(t.x + 100, t.y + t.height / 2 - 20);
    stage().pointerUp(t.x + 100, t.y + t.height / 2 - 20);
    EXPECT_EQ(bar().label(), "Via Test 11") << "a short move is a tap";
}

TEST(StreetIndexTest, LowerCaseKeepsTheBytesAndFoldsLatinOneCapitals) {
    // Capital and small Latin-1 letters both take two bytes in UTF-8, so folding keeps the length:
    // "À" is C3 80 and "à" is C3 A0. The sign "×" lies among the capitals by its code but is no
    // letter, and must not turn into "÷".
    EXPECT_EQ(StreetIndex::lower("VIA Dell'UNITÀ ÈÒÙ ×"), "via dell'unità èòù ×");
    EXPECT_EQ(StreetIndex::lower("Ĳ"), "Ĳ") << "beyond Latin-1 nothing changes";
}

TEST(StreetIndexTest, ABrokenListAndLineBreaksInNamesStillMatch) {
    StreetIndex index;
    // A type or a name may be empty and either may hold a line break, which has to count as an
    // ordinary character and not as the end of a street. Positions in the result are those of this
    // list, from zero.
    index.build({{"Via", "Roma\nNord"}, {"", "Roma"}, {"Via", ""}, {"Via\n", "Po"}});
    EXPECT_EQ(index.matches("roma"), (std::vector<int>{0, 1}));
    EXPECT_EQ(index.matches("a\nn"), (std::vector<int>{0}));
    // The blank between type and name is there even when the name is empty, so "via " finds entry
    // 2. Entry 3 is "via\n po", where a line break follows the type, and it does not match.
    EXPECT_EQ(index.matches("via "), (std::vector<int>{0, 2}));
    EXPECT_EQ(index.matches("\n po"), (std::vector<int>{3}));
}

TEST(StreetIndexTest, AgreesWithAPlainScanWhereverTheTextFalls) {
    // Short and long labels, so that hits fall inside, across and after the
    // sixteen-byte blocks, and at the very end of the list.
    std::vector<StreetData> streets;
    // A fixed seed gives the same streets on every run, so a failure can be repeated.
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so they are shifted out
        // before the remainder is taken. The unsigned arithmetic may wrap around without harm.
        return (seed >> 8) % n;
    };
    const char* letters = "abrmoAOR ";
    for (int i = 0; i < 400; ++i) {
        StreetData s{next(3) ? "Via" : "", ""};
        // Every seventh name has up to 39 letters and the others up to 5, and a length of 0 is
        // possible in both cases.
        const unsigned length = next(i % 7 == 0 ? 40 : 6);
        for (unsigned c = 0; c < length; ++c) s.name += letters[next(9)];
        streets.push_back(s);
    }
    StreetIndex index;
    index.build(streets);
    // The texts go from one to six characters and some hold a blank, which is where the rule on
    // type and rest comes into play.
    for (const char* text : {"a", "ab", "bra", "ram", "amor", "abramo", "via", "a a", "o", "ro", "r r", "mmmmmm"}) {
        SCOPED_TRACE(text);
        std::vector<int> plain;
        for (int i = 0; i < static_cast<int>(streets.size()); ++i) {
            const std::string label = StreetIndex::lower(streets[i].type + " " + streets[i].name);
            const std::string t = StreetIndex::lower(text);
            const std::size_t blank = t.find(' ');
            // A blank at position 0 would leave an empty type, and streets without a type would
            // then match by mistake, hence blank > 0. The rest is cut at the blank and not after
            // it, so the blank is part of what is searched.
            const bool byType = blank != std::string::npos && blank > 0 &&
                                t.substr(0, blank) == StreetIndex::lower(streets[i].type) &&
                                StreetIndex::lower(streets[i].name).find(t.substr(blank)) != std::string::npos;
            if (label.find(t) != std::string::npos || byType) plain.push_back(i);
        }
        // The scan adds positions from low to high, so the index has to agree on the order as well
        // as on the streets, with no position given twice.
        EXPECT_EQ(index.matches(text), plain);
    }
}

TEST(StreetIndexTest, RebuiltOnlyForAnotherList) {
    // The contents are equal but the vectors are not the same one, so the index must tell lists
    // apart by identity and not by comparing streets.
    std::vector<StreetData> one = {{"Via", "Roma"}}, two = {{"Via", "Roma"}};
    StreetIndex index;
    index.build(one);
    EXPECT_TRUE(index.builtFrom(one));
    EXPECT_FALSE(index.builtFrom(two));
    // The same vector with one more street also counts as another list: its length has changed,
    // and its storage may have moved.
    one.push_back({"Via", "Po"});
    EXPECT_FALSE(index.builtFrom(one));
}

}  // namespace
