// The section switch: tabs and keys, the tab frames, the clean-up of the
// content layer, the slides of pages laid over the screen they came from,
// the navigation bar's fades and the menu-close delay.
#include <cmath>
#include <functional>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "runtime/tween/Ease.h"
#include "zz/SearchBar.h"
#include "zz/SectionScreens.h"

namespace {

// Drives the root object from outside, through goSection(), taps on the tab clips and
// doSlidingTween(), and checks what the content layer holds afterwards. The tests begin with
// mainScreen(), then switch section and read back currentSection, currentTab, the tab frames and
// whether the web view is on a stage. Time moves through advance(), so a slide or fade can be
// checked one millisecond before its end and again at its end. A screen counts as shown when its
// parent is the content layer, because a field of the root may be null or hold a page that has
// been removed. The fixture's zoomRequests counts the map's zoom events from the end of
// mainScreen() on.
class SectionsTest : public AppFixture {
  protected:
    // The main screen with the map live and the bars faded in.
    void mainScreen() {
        // The order matters: signUp() comes before checkFacebook() because without a stored
        // province the check opens the wizard instead of the main screen.
        startApp();
        signUp();
        root->checkFacebook();
        // The main screen comes up with the loading popup open and the map as a picture, so both
        // have to go before the map is live.
        root->closePopup();
        root->gmap->hideMapBitmap();
        // 500 ms of delay plus 1000 ms of fade bring the bars to full alpha.
        advance(1500);
        // The listener is added last, so zoom events fired during start-up are not counted.
        root->gmap->addEventListener(MapsEvents::ZOOM_CHANGED,
                                     [this](rt::Event&) { ++zoomRequests; });
    }
    rt::MovieClipPtr tab(const std::string& name) {
        return clip("navbarContainer/navbar/bottom/" + name);
    }
    std::shared_ptr<headless::WebViewFake> view() { return services().webViews().last(); }
    // Null gives false, and so does an object nested deeper: a direct child of the content layer
    // is what counts.
    bool inContent(const rt::DisplayObjectPtr& object) {
        return object && object->parent() == root->contentContainer.get();
    }
    // The screens of the section fields that are in the content layer.
    int screensShown() {
        // The map is left out of the list on purpose of the count, since it stays in the content
        // layer under the screens. On the map section the result is therefore 0.
        int n = 0;
        for (const rt::DisplayObjectPtr& s :
             {rt::DisplayObjectPtr(root->screenMeteo), rt::DisplayObjectPtr(root->screenContatti),
              rt::DisplayObjectPtr(root->screenContattiFaq), rt::DisplayObjectPtr(root->screenInfo),
              rt::DisplayObjectPtr(root->screenSignUp), rt::DisplayObjectPtr(root->screenScopoApp),
              rt::DisplayObjectPtr(root->screenCredits),
              rt::DisplayObjectPtr(root->screenDirittiDoveri)})
            n += inContent(s);
        return n;
    }
    // A page's header, wherever its frame keeps it.
    static rt::DisplayObjectPtr headerOf(const rt::DisplayObjectPtr& page) {
        // A depth-first search that returns the first child named "header". It is a std::function,
        // not a plain lambda, because the body has to call itself by name.
        std::function<rt::DisplayObjectPtr(const rt::DisplayObjectPtr&)> find =
            [&](const rt::DisplayObjectPtr& o) -> rt::DisplayObjectPtr {
            // An object that is no container has no children to look through, which ends the
            // recursion on that branch.
            auto box = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(o);
            if (!box) return nullptr;
            for (int i = 0; i < box->numChildren(); ++i) {
                auto c = box->getChildAt(i);
                if (c->name == "header") return c;
                if (auto deeper = find(c)) return deeper;
            }
            return nullptr;
        };
        return find(page);
    }
    static bool headerShown(const rt::DisplayObjectPtr& page) {
        auto header = headerOf(page);
        // A page in which no header is found reads as not shown. The flag is the header's own; the
        // visibility of its parents is not looked at.
        return header && header->visible;
    }
    int zoomRequests = 0;
};

TEST_F(SectionsTest, EveryKeyBuildsItsScreenAndNamesItsSection) {
    mainScreen();
    struct Case {
        const char* key;
        const char* section;
        std::function<rt::DisplayObjectPtr(Tormello&)> screen;
        const char* currentTab;   // "" for none
        const char* tabAtFrame2;  // "" for none
    };
    const Case cases[] = {
        {"meteo", "meteo", [](Tormello& r) { return r.screenMeteo; }, "btn_2", "btn_2"},
        {"contatti", "contatti", [](Tormello& r) { return r.screenContatti; }, "btn_3", "btn_3"},
        {"contattifaq", "faq", [](Tormello& r) { return r.screenContattiFaq; }, "", "btn_3"},
        {"info", "Info", [](Tormello& r) { return r.screenInfo; }, "btn_4", "btn_4"},
        {"screen_signup", "screen_signup", [](Tormello& r) { return r.screenSignUp; }, "", ""},
        {"screen_scopo_app", "Scopo app", [](Tormello& r) { return r.screenScopoApp; }, "", ""},
        {"screen_credits", "credits", [](Tormello& r) { return r.screenCredits; }, "", ""},
        {"screen_diritti_doveri", "DirittiDoveri",
         [](Tormello& r) { return r.screenDirittiDoveri; }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        root->goSection(nullptr, "mappa");
        // A key leaves the tab that "contattifaq" marked as it is.
        for (const char* name : {"btn_2", "btn_3", "btn_4"}) tab(name)->gotoAndStop(1);
        root->goSection(nullptr, c.key);
        EXPECT_EQ(root->currentSection, c.section);
        auto screen = c.screen(*root);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(inContent(screen));
        EXPECT_DOUBLE_EQ(screen->x, 0);
        EXPECT_TRUE(headerShown(screen));
        EXPECT_EQ(screensShown(), 1);
        EXPECT_FALSE(root->toolbar->visible);
        EXPECT_EQ(root->currentTab ? root->currentTab->name : std::string(), c.currentTab);
        for (const char* name : {"btn_0", "btn_2", "btn_3", "btn_4"})
            EXPECT_EQ(tab(name)->currentFrame(), std::string(name) == c.tabAtFrame2 ? 2 : 1)
                << name << " after " << c.key;
        EXPECT_EQ(view()->stage(), nullptr) << "the web view is detached";
        // Another tab takes the screen off the content layer.
        tap(tab("btn_2"));
        EXPECT_FALSE(inContent(screen)) << "still under the weather screen";
        EXPECT_TRUE(inContent(root->screenMeteo));
        EXPECT_EQ(screensShown(), 1);
    }
}

TEST_F(SectionsTest, WeatherTabReplacesTheScreenAndStopsFollowing) {
    mainScreen();
    root->goSection(nullptr, "info");
    // The pointer is kept before the tap, so the old screen can still be examined after the
    // switch.
    auto info = root->screenInfo;
    // Following is turned on while a screen is open, so the next switch has to clear both the flag
    // and the position source.
    root->toggleFollowMe();
    ASSERT_TRUE(root->isFollowing);
    tap(tab("btn_2"));
    EXPECT_FALSE(inContent(info)) << "the previous screen is removed";
    EXPECT_TRUE(inContent(root->screenMeteo));
    EXPECT_TRUE(inContent(root->gmap)) << "the map stays in the content layer";
    EXPECT_FALSE(root->isFollowing);
    EXPECT_FALSE(services().geolocation().started());
    EXPECT_FALSE(root->toolbar->visible);
    EXPECT_EQ(tab("btn_2")->currentFrame(), 2);
    EXPECT_EQ(tab("btn_0")->currentFrame(), 1);
    EXPECT_EQ(tab("btn_4")->currentFrame(), 1);
    EXPECT_EQ(root->currentSection, "meteo");
    EXPECT_EQ(root->currentTab, tab("btn_2"));
    // The bar keeps its own reference to the selected tab, which has to agree with the root's
    // currentTab.
    EXPECT_EQ(root->navbar->prop<rt::MovieClipPtr>("currentBottomMc"), tab("btn_2"));
    EXPECT_EQ(view()->stage(), nullptr);
}

// The same tap is made twice from different places. From the map it resets the search field and
// selects the tab; from a screen it also asks for a zoom and redraws the road layer.
TEST_F(SectionsTest, MapTabFromAScreenZoomsAndRedrawsButNotWhenAlreadyOnTheMap) {
    mainScreen();
    root->toolbar->setSearchfromMapInteraction("Via Roma");
    tap(tab("btn_0"));
    EXPECT_EQ(root->toolbar->label(), SearchBar::default_srcTxt) << "the field is reset";
    EXPECT_FALSE(root->toolbar->searchToolbar->getChildByName("btn_cross")->visible);
    EXPECT_FALSE(root->gmap->isBitmapMode()) << "the map is live";
    EXPECT_EQ(view()->stage(), &stage());
    EXPECT_EQ(zoomRequests, 0) << "already on the map: no zoom request";
    EXPECT_TRUE(services().webViews().takeStatements().empty())
        << "and no redraw of the road layer";
    EXPECT_EQ(root->currentTab, tab("btn_0"));
    EXPECT_EQ(tab("btn_0")->currentFrame(), 2);

    tap(tab("btn_2"));
    // Following is switched on while the weather screen is open, so the flag checked below has to
    // survive the switch to the map. A switch to a screen tab clears it.
    root->toggleFollowMe();
    tap(tab("btn_0"));
    EXPECT_EQ(zoomRequests, 1) << "back from a screen: zoom 14";
    const auto redraw = services().webViews().takeStatements();
    ASSERT_EQ(redraw.size(), 1u);
    EXPECT_NE(redraw[0].find("FusionTablesLayer"), std::string::npos);
    EXPECT_TRUE(root->gmap->isShowingFullCiclabili);
    EXPECT_TRUE(root->toolbar->visible);
    EXPECT_FALSE(root->gmap->isBitmapMode());
    EXPECT_EQ(root->currentSection, "mappa");
    EXPECT_TRUE(root->isFollowing) << "the map section keeps following";
    EXPECT_EQ(screensShown(), 0);
}

// Follows one page through both directions of the slide, with the time split so that the ends fall
// exactly at 400 ms.
TEST_F(SectionsTest, SlidPageLiesOverTheScreenItCameFromAndUncoversItOnItsWayOut) {
    mainScreen();
    tap(tab("btn_4"));
    auto info = root->screenInfo;
    // A sliding page starts one container width to the right, just outside the view, and ends at x
    // = 0.
    const double w = Globals::containerW;
    // The last argument asks for the slide. It makes the switch keep the old screen in place,
    // which the page then covers.
    root->goSection(nullptr, "screen_credits", nullptr, "", true);
    auto credits = root->screenCredits;
    ASSERT_TRUE(credits);
    EXPECT_TRUE(inContent(info)) << "no clean-up when sliding in";
    // A higher child index is drawn later, so this proves that the page lies on top.
    EXPECT_GT(root->contentContainer->getChildIndex(credits.get()),
              root->contentContainer->getChildIndex(info.get()));
    EXPECT_DOUBLE_EQ(credits->x, w);
    EXPECT_FALSE(headerShown(credits));
    EXPECT_EQ(tab("btn_4")->currentFrame(), 1);
    EXPECT_FALSE(root->currentTab);
    EXPECT_EQ(root->currentSection, "credits");
    // 200 of 400 ms is a progress of 0.5, so x is the width times the part the ease has not yet
    // covered.
    advance(200);
    EXPECT_NEAR(credits->x, w * (1 - rt::Ease::strongOut(0.5)), 1e-6) << "a strong ease-out";
    advance(199);
    EXPECT_GT(credits->x, 0);
    EXPECT_FALSE(headerShown(credits)) << "no header until the slide has ended";
    advance(1);
    EXPECT_DOUBLE_EQ(credits->x, 0);
    EXPECT_TRUE(headerShown(credits));

    // With false the page slides out, and with no end callback it is removed from the content
    // layer once it arrives.
    root->doSlidingTween(credits, false);
    EXPECT_FALSE(headerShown(credits)) << "the header goes at once";
    advance(399);
    EXPECT_TRUE(inContent(credits));
    EXPECT_LT(credits->x, w);
    advance(1);
    EXPECT_FALSE(inContent(credits)) << "removed at the end of the slide";
    EXPECT_DOUBLE_EQ(credits->x, w);
    EXPECT_TRUE(inContent(info)) << "the information screen is uncovered";
    EXPECT_EQ(tab("btn_4")->currentFrame(), 1);
    EXPECT_EQ(root->currentSection, "credits") << "a slide-out restores nothing";
}

// The third argument replaces the default end of a slide-out. The page then stays in the content
// layer, so taking it out is up to the callback.
TEST_F(SectionsTest, SlideOutCallsTheGivenEndInsteadOfRemoving) {
    mainScreen();
    root->goSection(nullptr, "contattifaq", nullptr, "", true);
    advance(400);
    std::shared_ptr<PageGen> ended;
    root->doSlidingTween(root->screenContattiFaq, false,
                         [&](const std::shared_ptr<PageGen>& p) { ended = p; });
    advance(400);
    EXPECT_EQ(ended, root->screenContattiFaq);
    EXPECT_TRUE(inContent(root->screenContattiFaq));
}

TEST_F(SectionsTest, ANewSectionDuringASlideRemovesTheSlidingPage) {
    mainScreen();
    tap(tab("btn_4"));
    root->goSection(nullptr, "screen_scopo_app", nullptr, "", true);
    auto page = root->screenScopoApp;
    // Stops a quarter of the way through the 400 ms slide, so its tween is still running when the
    // tab is tapped.
    advance(100);
    tap(tab("btn_3"));
    EXPECT_FALSE(inContent(page));
    EXPECT_FALSE(inContent(root->screenInfo));
    // This passes the moment at which the old slide would have ended. That end must not put the
    // page back or disturb the contacts screen.
    advance(400);
    EXPECT_FALSE(inContent(page)) << "its tween ends on a page no longer shown";
    EXPECT_EQ(screensShown(), 1);
    EXPECT_EQ(root->currentSection, "contatti");
}

// Compare with the sliding case: here the contacts screen is cleaned away, yet its tab stays
// marked because the questions page belongs under it.
TEST_F(SectionsTest, ContactsFaqWithoutSlideMarksTheContactsTabWithoutMakingItCurrent) {
    mainScreen();
    tap(tab("btn_3"));
    auto contacts = root->screenContatti;
    root->goSection(nullptr, "contattifaq");
    EXPECT_FALSE(inContent(contacts));
    EXPECT_TRUE(inContent(root->screenContattiFaq));
    EXPECT_EQ(tab("btn_3")->currentFrame(), 2);
    EXPECT_FALSE(root->currentTab);
    EXPECT_EQ(root->currentSection, "faq");
}

TEST_F(SectionsTest, UnmatchedKeyLeavesAnEmptyContentAreaWithTheBarShown) {
    mainScreen();
    root->goSection(nullptr, "screen_signup");
    // Opening the sign-up screen fades the bar out, and it counts as hidden after these 400 ms.
    // The assertion makes sure there is something to fade back in.
    advance(400);
    ASSERT_FALSE(root->navbar->visible);
    root->openOneButtonPopup("Ciao");
    // The common part of the switch runs for an unknown key too: screens and popups go, the web
    // view is detached and the bar returns. What stays is the old section name.
    root->goSection(nullptr, "nessuna");
    EXPECT_EQ(screensShown(), 0);
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_EQ(view()->stage(), nullptr);
    EXPECT_FALSE(root->currentTab);
    EXPECT_EQ(root->currentSection, "screen_signup") << "no branch ran";
    EXPECT_TRUE(root->navbar->visible) << "the fade in starts at once";
    advance(399);
    EXPECT_LT(root->navbar->alpha, 1);
    advance(1);
    EXPECT_DOUBLE_EQ(root->navbar->alpha, 1);
    EXPECT_TRUE(root->navbar->visible);
}

TEST_F(SectionsTest, TabFromAnUnmatchedKeyStillSwitches) {
    mainScreen();
    tap(tab("btn_2"));
    // After this no tab is current, so the tap that follows has to work without a previous tab to
    // reset.
    root->goSection(nullptr, "nessuna");
    EXPECT_EQ(tab("btn_2")->currentFrame(), 1) << "the current tab shows frame 1";
    tap(tab("btn_4"));
    EXPECT_EQ(root->currentSection, "Info");
    EXPECT_EQ(tab("btn_4")->currentFrame(), 2);
}

TEST_F(SectionsTest, APopupOpenedOnTheLiveMapDoesNotBringTheWebViewBackOverAScreen) {
    mainScreen();
    root->openOneButtonPopup("Attenzione");
    // The flag records that the map was live when the popup opened. Closing the popup during the
    // switch must not act on it while a screen is being opened.
    ASSERT_TRUE(root->mapVisibleWhenOpenedPopup);
    root->goSection(nullptr, "meteo");  // the popup's overlay takes taps
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_EQ(view()->stage(), nullptr) << "the weather screen is not covered by the map";
    tap(tab("btn_0"));
    EXPECT_EQ(view()->stage(), &stage());
}

TEST_F(SectionsTest, OtherTabsHideTheMapPictureTheMapTabDoesNot) {
    mainScreen();
    // Puts a still picture in place of the live map, which gives the test a webViewBitmap whose
    // visibility it can follow.
    root->gmap->showMapBitmap();
    ASSERT_TRUE(root->gmap->webViewBitmap);
    root->goSection(nullptr, "meteo");
    EXPECT_TRUE(root->gmap->webViewBitmap->visible) << "a key hides no picture";
    tap(tab("btn_3"));
    EXPECT_FALSE(root->gmap->webViewBitmap->visible);
}

// The callback runs inside the call until the map section has been visited through its tab. From
// then on it is put off, and opening another screen does not undo that.
TEST_F(SectionsTest, MenuCloseRunsAtOnceThenAfterThreeHundredMilliseconds) {
    mainScreen();
    int calls = 0;
    root->checkAndCloseMenu([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    root->checkAndCloseMenu();  // without a callback: nothing to run
    tap(tab("btn_2"));
    root->checkAndCloseMenu([&] { ++calls; });
    EXPECT_EQ(calls, 2) << "a screen tab is no visit of the map section";
    tap(tab("btn_0"));
    root->checkAndCloseMenu([&] { ++calls; });
    // The delay has to be exceeded: at 300 ms the count is still 2, and at 301 ms it becomes 3.
    advance(300);
    EXPECT_EQ(calls, 2);
    advance(1);
    EXPECT_EQ(calls, 3);
    tap(tab("btn_2"));
    root->checkAndCloseMenu([&] { ++calls; });
    EXPECT_EQ(calls, 3) << "nothing sets the bar back to closed";
}

}  // namespace
