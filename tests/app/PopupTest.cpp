// The popup manager: the map guard, stacking, wholesale closing, the
// loading popup's reuse, the generic and the large popups.
#include <algorithm>
#include <functional>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "runtime/library/ClipLibrary.h"
#include "runtime/ui/TouchList.h"
#include "zz/SearchBar.h"

namespace {

// Opens the root's popups on a started app, taps their buttons by path and checks what is left in
// popupContainer, on the root and on the map. All tests but one begin with mapScreen(), which
// gives a live map and an empty container. Two pieces of shared state are watched: the map's
// bitmap mode and root->mapVisibleWhenOpenedPopup, which is true when a guarded popup found the
// map live. Child 0 of the container is the oldest popup, so the index given to the helpers counts
// from the bottom of the stack.
class PopupTest : public AppFixture {
protected:
    // The main screen with the map live and no popup.
    void mapScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        // Takes away what start-up leaves on the screen; the test of closing with nothing open
        // shows the splash and the spinner going this way.
        root->closePopup();
        root->gmap->hideMapBitmap();
        // A failed ASSERT leaves only this helper, not the test that called it, so later failures
        // in a test may have their cause here.
        ASSERT_FALSE(root->gmap->isBitmapMode());
        ASSERT_EQ(root->popupCount(), 0);
    }
    rt::MovieClipPtr popup(int index) const {
        return std::dynamic_pointer_cast<rt::MovieClip>(root->popupContainer->getChildAt(index));
    }
    // A missing popup gives null instead of a crash. Some tests read that null as proof that a
    // part is absent, so a result that gets dereferenced must belong to a popup known to be open.
    rt::DisplayObjectPtr in(int index, const std::string& path) const {
        auto p = popup(index);
        return p ? p->findByPath(path) : nullptr;
    }
    std::string textIn(int index, const std::string& path) const {
        auto field = std::dynamic_pointer_cast<rt::TextField>(in(index, path));
        return field ? field->text() : "<none>";
    }
    // Counts by name among the root's direct children, because root->myspinner can point to one
    // spinner only and would not reveal a second one left behind.
    int spinnersOnRoot() const {
        return static_cast<int>(std::count_if(root->children().begin(), root->children().end(),
                                              [](const auto& c) { return c->name == "spinner"; }));
    }
};

TEST_F(PopupTest, OneButtonRunsTheHandlerThenClosesEverything) {
    mapScreen();
    std::vector<std::string> order;
    // The handler notes how many popups are up while it runs: 1 means that it is called before the
    // closing, 0 that the popup had already gone.
    root->openOneButtonPopup("Primo messaggio", std::string("Chiudi"), false, [&](rt::Event&) {
        order.push_back(root->popupCount() == 1 ? "handler, popup still up" : "handler late");
    });
    EXPECT_TRUE(root->gmap->isBitmapMode()) << "the live map gives way to its picture";
    EXPECT_TRUE(root->mapVisibleWhenOpenedPopup);
    EXPECT_EQ(textIn(0, "cont_mc/title_txt"), "Primo messaggio");
    EXPECT_EQ(textIn(0, "cont_mc/ok_btn/label_txt"), "Chiudi");
    EXPECT_FALSE(in(0, "cont_mc/icon")->visible);

    tap(in(0, "cont_mc/ok_btn"));
    EXPECT_EQ(order, std::vector<std::string>{"handler, popup still up"});
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_FALSE(root->gmap->isBitmapMode()) << "live again";
    EXPECT_FALSE(root->mapVisibleWhenOpenedPopup);
}

// Every popup that guards the map: over the live map, the map gives way
// to its picture and the flag is set; closing brings the map back.
TEST_F(PopupTest, EachGuardedPopupPutsTheLiveMapInBitmapMode) {
    // Each case carries its own opening call, since the methods take different arguments, and the
    // name of the clip that must then be found in the container.
    struct Case {
        const char* name;
        std::function<void(Tormello&)> open;
        const char* clip;
    };
    const Case cases[] = {
        {"one button", [](Tormello& r) { r.openOneButtonPopup("uno"); }, "popupOneButton"},
        {"two buttons", [](Tormello& r) { r.openTwoButtonPopup("due", [](rt::Event&) {}); },
         "popupTwoButton"},
        {"large", [](Tormello& r) { r.openLargePopup("testo lungo"); }, "popupLargeText"},
        {"street", [](Tormello& r) { r.openFusionPopup("Via Roma"); }, "popupFusionCallOut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh app. The first TearDown() undoes the framework's own SetUp(),
        // and the last SetUp() here is undone by the framework after the test, so the calls stay
        // paired.
        TearDown();
        SetUp();
        mapScreen();
        c.open(*root);
        ASSERT_GE(root->popupCount(), 1);
        EXPECT_TRUE(root->popupContainer->getChildByName(c.clip));
        EXPECT_TRUE(root->gmap->isBitmapMode());
        EXPECT_TRUE(root->mapVisibleWhenOpenedPopup);
        root->closePopup();
        EXPECT_FALSE(root->gmap->isBitmapMode());
        EXPECT_FALSE(root->mapVisibleWhenOpenedPopup);
    }
}

TEST_F(PopupTest, DefaultLabelAndIcon) {
    mapScreen();
    root->openOneButtonPopup("Attenzione", std::string("OK"), true);
    EXPECT_EQ(textIn(0, "cont_mc/ok_btn/label_txt"), "OK");
    EXPECT_TRUE(in(0, "cont_mc/icon")->visible);
    // No label given: the clip's own stays.
    root->openTwoButtonPopup("Chiamare?", [](rt::Event&) {});
    // The expected label is read from an untouched copy of the clip, so the test holds whatever
    // text the clip carries. The popup itself is at index 1, because the one-button popup is still
    // open beneath it.
    auto fresh = rt::ClipLibrary::instance().create("popupTwoButton");
    EXPECT_EQ(textIn(1, "cont_mc/ok_btn/label_txt"),
              std::dynamic_pointer_cast<rt::TextField>(fresh->findByPath("cont_mc/ok_btn/label_txt"))->text());
}

TEST_F(PopupTest, PopupsStackAndOneOkClosesThemAll) {
    mapScreen();
    root->openOneButtonPopup("uno");
    root->openOneButtonPopup("due");
    ASSERT_EQ(root->popupCount(), 2);
    EXPECT_EQ(textIn(1, "cont_mc/title_txt"), "due") << "the newest on top";
    tap(in(1, "cont_mc/ok_btn"));
    EXPECT_EQ(root->popupCount(), 0);
    // The second popup found the map already in bitmap mode, yet the live map returns. Opening it
    // must therefore not have cleared the flag that the first one set.
    EXPECT_FALSE(root->gmap->isBitmapMode());
}

TEST_F(PopupTest, MapAlreadyInBitmapModeStaysSoAfterClosing) {
    mapScreen();
    // With the picture shown beforehand, the popup has nothing to switch. The flag stays false,
    // and closing must not bring up a live map that was not there before.
    root->gmap->showMapBitmap();
    root->openOneButtonPopup("messaggio");
    EXPECT_FALSE(root->mapVisibleWhenOpenedPopup);
    root->closePopup();
    EXPECT_TRUE(root->gmap->isBitmapMode());
}

TEST_F(PopupTest, TwoButtonsWithKeepOpen) {
    mapScreen();
    int oks = 0, cancels = 0;
    // After the text come the OK handler, the cancel handler, their two labels and the keep-open
    // flag. The flag holds back the closing on OK only: cancel still closes the popup below.
    root->openTwoButtonPopup("Chiamare il call center?", [&](rt::Event&) { ++oks; },
                             [&](rt::Event&) { ++cancels; }, std::string("Chiama"), std::string("Annulla"),
                             true);
    EXPECT_EQ(textIn(0, "cont_mc/ok_btn/label_txt"), "Chiama");
    EXPECT_EQ(textIn(0, "cont_mc/annulla_btn/label_txt"), "Annulla");
    tap(in(0, "cont_mc/ok_btn"));
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(root->popupCount(), 1) << "kept open";
    tap(in(0, "cont_mc/annulla_btn"));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_FALSE(root->gmap->isBitmapMode());
}

TEST_F(PopupTest, TwoButtonsCloseOnOkAndCancelWithoutHandler) {
    mapScreen();
    int oks = 0;
    root->openTwoButtonPopup("?", [&](rt::Event&) { ++oks; });
    tap(in(0, "cont_mc/ok_btn"));
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(root->popupCount(), 0);
    // The same counter is used again, so a cancel that wrongly ran the OK handler would raise it
    // to 2.
    root->openTwoButtonPopup("?", [&](rt::Event&) { ++oks; });
    tap(in(0, "cont_mc/annulla_btn"));
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(root->popupCount(), 0);
}

TEST_F(PopupTest, ButtonsShowTheirPressedLookWhileHeld) {
    mapScreen();
    root->openOneButtonPopup("messaggio");
    auto ok = std::dynamic_pointer_cast<rt::MovieClip>(in(0, "cont_mc/ok_btn"));
    // Bounds taken against nullptr are in stage coordinates, the ones the pointer calls expect.
    const rt::Rect r = ok->getBounds(nullptr);
    stage().pointerDown(r.x + r.width / 2, r.y + r.height / 2);
    EXPECT_EQ(ok->currentFrame(), 2);
    // The pointer leaves the button before it is released, so the release happens outside and must
    // not count as a click.
    stage().pointerMove(1, 1);
    stage().pointerUp(1, 1);
    EXPECT_EQ(ok->currentFrame(), 1) << "released outside: back to normal";
    EXPECT_EQ(root->popupCount(), 1) << "no click";
}

TEST_F(PopupTest, BoxIsScaledAndCentred) {
    // The screen size has to be set before mapScreen(), which starts the app.
    screenW = 480;
    screenH = 800;
    mapScreen();
    root->openOneButtonPopup("messaggio");
    auto overlay = in(0, "overlay_mc");
    auto box = in(0, "cont_mc");
    EXPECT_DOUBLE_EQ(overlay->width(), stage().stageWidth());
    EXPECT_DOUBLE_EQ(overlay->height(), Globals::containerH);
    EXPECT_DOUBLE_EQ(box->scaleX, 0.75);
    EXPECT_NEAR(box->x, (stage().stageWidth() - box->width()) / 2, 1e-9);
    EXPECT_NEAR(box->y, (Globals::containerH - box->height()) / 2, 1e-9);
}

TEST_F(PopupTest, LoadingPopupIsReusedWhenItIsTheFirstChild) {
    mapScreen();
    root->openLoadingPopup(0.5, true);
    // The second call finds the loading popup as child 0 and changes it in place: the overlay goes
    // from 0.5 to 0.8, the label is hidden and the count stays at 1.
    root->openLoadingPopup(0.8, false);
    ASSERT_EQ(root->popupCount(), 1);
    EXPECT_DOUBLE_EQ(in(0, "overlay_mc")->alpha, 0.8);
    EXPECT_FALSE(in(0, "label_txt")->visible);
    EXPECT_TRUE(root->gmap->isBitmapMode() == false) << "the loading popup leaves the map alone";

    // Not the first child: a new one goes on top.
    root->closePopup();
    root->openOneButtonPopup("sotto");
    root->openLoadingPopup();
    EXPECT_EQ(root->popupCount(), 2);
    EXPECT_EQ(popup(1)->name, "popupLoading");
    // The top one is not looked at: the loading popup on top is not the
    // first child, so another comes.
    root->openLoadingPopup();
    EXPECT_EQ(root->popupCount(), 3);
    EXPECT_EQ(popup(2)->name, "popupLoading");

    // The first child is reused even under another popup.
    root->closePopup();
    root->openLoadingPopup(0.5, true);
    // Kept to compare the object itself later: the same count could also come from a popup that
    // was taken away and made again.
    auto first = popup(0);
    root->openOneButtonPopup("sopra");
    root->openLoadingPopup(0.3, true);
    EXPECT_EQ(root->popupCount(), 2);
    EXPECT_EQ(popup(0), first);
    EXPECT_DOUBLE_EQ(in(0, "overlay_mc")->alpha, 0.3);
}

TEST_F(PopupTest, LoadingPopupSpinnerReplacesTheTopSpinner) {
    mapScreen();
    // A spinner is already up before the popup asks for its own with the third argument, so a
    // count of 1 afterwards shows that the old one was replaced.
    root->addSpinner();
    root->openLoadingPopup(1, true, true);
    EXPECT_EQ(spinnersOnRoot(), 1);
    ASSERT_TRUE(root->myspinner);
    EXPECT_EQ(root->getChildIndex(root->myspinner.get()), root->numChildren() - 1) << "above every layer";
    EXPECT_NEAR(root->myspinner->y, Globals::containerH - 2 * root->myspinner->height(), 1e-9);
    root->closePopup();
    EXPECT_EQ(spinnersOnRoot(), 0) << "closing takes the spinner too";
}

TEST_F(PopupTest, GenericPopupReplacesTheStackAndLeavesTheMap) {
    mapScreen();
    root->openOneButtonPopup("uno");
    root->openTwoButtonPopup("due", [](rt::Event&) {});
    root->addSpinner();
    ASSERT_TRUE(root->gmap->isBitmapMode());
    auto content = std::make_shared<rt::Sprite>();
    // The name is what lets in() find the content by path once it has taken the place of cont_mc.
    content->name = "legenda";
    content->graphics().beginFill(0xFFFFFF);
    // The drawn rectangle gives the sprite its size, and the centring below depends on it: 400
    // wide, 300 high.
    content->graphics().drawRect(0, 0, 400, 300);
    root->openGenericPopup(content);
    ASSERT_EQ(root->popupCount(), 1);
    EXPECT_FALSE(in(0, "cont_mc")) << "the box gives its place to the content";
    EXPECT_EQ(in(0, "legenda"), content);
    EXPECT_TRUE(in(0, "overlay_mc"));
    EXPECT_FALSE(root->myspinner);
    // An ordinary closePopup() would bring the live map back at this point; replacing the stack
    // must not.
    EXPECT_TRUE(root->gmap->isBitmapMode()) << "left as it was";
    EXPECT_NEAR(content->x, (stage().stageWidth() - 400) / 2.0, 1e-9);
    EXPECT_NEAR(content->y, (Globals::containerH - 300) / 2.0, 1e-9);
}

TEST_F(PopupTest, GenericPopupDoesNotTouchALiveMap) {
    mapScreen();
    root->openGenericPopup(std::make_shared<rt::Sprite>());
    EXPECT_FALSE(root->gmap->isBitmapMode());
    EXPECT_FALSE(root->mapVisibleWhenOpenedPopup);
}

TEST_F(PopupTest, LargePopupScrollsItsTextAndPlacesThePicture) {
    mapScreen();
    // Position and size come from an untouched copy of the clip, because in the opened popup the
    // text sits inside a list and its field has grown.
    auto fieldBefore = std::dynamic_pointer_cast<rt::TextField>(
        rt::ClipLibrary::instance().create("popupLargeText")->findByPath("cont_mc/title_txt"));
    const double fieldX = fieldBefore->x, fieldY = fieldBefore->y;
    const double fieldW = fieldBefore->boxWidth(), fieldH = fieldBefore->boxHeight();

    auto picture = std::make_shared<rt::Sprite>();
    picture->graphics().beginFill(0);
    picture->graphics().drawRect(0, 0, 200, 100);
    std::string longText;
    // The sentence has 48 characters with its blank, so the text runs to 3840, enough to be taller
    // than the list and leave something to scroll.
    for (int i = 0; i < 80; ++i) longText += "Informativa sul trattamento dei dati personali. ";
    root->openLargePopup(longText, std::string("Ho capito"), picture);

    EXPECT_TRUE(root->gmap->isBitmapMode());
    EXPECT_EQ(textIn(0, "cont_mc/ok_btn/label_txt"), "Ho capito");
    auto list = std::dynamic_pointer_cast<rt::TouchList>(in(0, "cont_mc/text_list"));
    ASSERT_TRUE(list);
    EXPECT_DOUBLE_EQ(list->x, fieldX);
    EXPECT_DOUBLE_EQ(list->y, fieldY);
    EXPECT_DOUBLE_EQ(list->listWidth(), fieldW + 10);
    // The list gives up the picture's 100 pixels of height, and the picture starts exactly where
    // the list ends, at fieldY + fieldH - 100.
    EXPECT_DOUBLE_EQ(list->listHeight(), fieldH - 100);
    auto field = std::dynamic_pointer_cast<rt::TextField>(list->content());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), longText);
    EXPECT_FALSE(field->mouseEnabled);
    EXPECT_GT(field->height(), list->listHeight()) << "grown to the whole text";
    EXPECT_GT(list->maxScroll(), 0);
    EXPECT_DOUBLE_EQ(picture->y, fieldY + fieldH - 100);
    auto box = in(0, "cont_mc");
    EXPECT_NEAR(picture->x, (box->width() - 200 * Globals::scaleFactor) / 2, 1e-9);
    EXPECT_EQ(picture->parent(), box.get());

    tap(in(0, "cont_mc/ok_btn"));
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_FALSE(root->gmap->isBitmapMode());
}

TEST_F(PopupTest, ClosingWithNothingOpenOnlyTakesSpinnerAndSplash) {
    // There is no sign-up here, so the splash and the start-up spinner are still showing and
    // closing has something to take.
    startApp();
    ASSERT_TRUE(root->splash);
    ASSERT_TRUE(root->myspinner);
    root->closePopup();
    EXPECT_FALSE(root->splash);
    EXPECT_FALSE(root->myspinner);
    // Four children stay on the root after splash and spinner have gone; a layer added to the root
    // or dropped from it changes this number.
    EXPECT_EQ(root->numChildren(), 4);
    EXPECT_FALSE(root->mapVisibleWhenOpenedPopup);
}

TEST_F(PopupTest, AnOkHandlerThatOpensAPopupSeesItClosedBySameClick) {
    mapScreen();
    // Closing comes after the handler and empties the whole stack, so the count goes from 1 to 2
    // in the handler and then to 0. A popup meant to last can't be opened from here.
    root->openOneButtonPopup("offline", std::string("OK"), false,
                             [&](rt::Event&) { root->openLoadingPopup(1, false); });
    tap(in(0, "cont_mc/ok_btn"));
    EXPECT_EQ(root->popupCount(), 0);
}

TEST_F(PopupTest, ClosingForgetsTheStreetPopupPanels) {
    mapScreen();
    // Bare clips that are never put in the container, so what is checked is that closing resets
    // the two fields, not that it removes children.
    root->fusionPopup = std::make_shared<rt::MovieClip>();
    root->fusionDetails = std::make_shared<rt::MovieClip>();
    root->closePopup();
    EXPECT_FALSE(root->fusionPopup);
    EXPECT_FALSE(root->fusionDetails);
}

}  // namespace
