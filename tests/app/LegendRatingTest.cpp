// The first-run legend over the map and the rating form.
#include <map>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "zz/ClipUtils.h"
#include "zz/LegendaMenu.h"
#include "zz/RatingPopup.h"
#include "zz/SearchBar.h"

namespace {

// Serves both the legend and the rating form. mainScreen() has to run before either is opened,
// since both are placed in the popup container of root. The lookup helpers give null or a marker
// text when something is not found.
class LegendRatingTest : public AppFixture {
  protected:
    // The user is signed up before checkFacebook(), which gives the main screen to a registered
    // user. Closing the popup afterwards lets the tests count popups from zero.
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        root->closePopup();
    }
    // Looks at child 0 of the container, so no other popup may be open. The legend is not that
    // child itself but sits inside it under the name "LegendaMenu".
    std::shared_ptr<LegendaMenu> openLegend() {
        root->showStaticMapBackground();
        root->showLegenda();
        auto popup = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(
            root->popupContainer->getChildAt(0));
        return popup ? std::dynamic_pointer_cast<LegendaMenu>(popup->getChildByName("LegendaMenu"))
                     : nullptr;
    }
    // Adds the form straight to the container, where popupCount() counts it. The returned pointer
    // keeps the form alive after it has been closed.
    std::shared_ptr<RatingPopup> openRating() {
        auto rating = std::make_shared<RatingPopup>();
        root->popupContainer->addChild(rating);
        return rating;
    }
    static rt::MovieClipPtr in(const rt::DisplayObjectPtr& from, const std::string& path) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        return c ? std::dynamic_pointer_cast<rt::MovieClip>(c->findByPath(path)) : nullptr;
    }
    // The marker includes the path, so a failed comparison names the field that was not found.
    static std::string textIn(const rt::DisplayObjectPtr& from, const std::string& path) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        auto t = c ? std::dynamic_pointer_cast<rt::TextField>(c->findByPath(path)) : nullptr;
        return t ? t->text() : "<no field " + path + ">";
    }
    // Later requests overwrite earlier ones, so the result is the last form sent, or an empty map
    // if there was none. A map makes the order of the fields irrelevant.
    std::map<std::string, std::string> lastFeedback() {
        std::map<std::string, std::string> form;
        for (const auto& r : http().requests())
            if (r.url == Globals::feedbackUrl) {
                EXPECT_EQ(r.method, "GET");
                form = std::map<std::string, std::string>(r.fields.begin(), r.fields.end());
            }
        return form;
    }
};

TEST_F(LegendRatingTest, LegendShowsFourEntriesAndRecordsThatItWasSeen) {
    mainScreen();
    // Set to false first, so that true below can come from opening the legend alone.
    root->sqlDb->writePrefsValue("legendaVisualizzata", false);
    auto legend = openLegend();
    ASSERT_TRUE(legend);
    EXPECT_EQ(root->sqlDb->readPrefsValue("legendaVisualizzata"), true);
    struct Row {
        const char* text;
        const char* bg;
        const char* icon;
    };
    const Row rows[] = {{"Copertura del servizio", "yellow", "map2"},
                        {"Previsioni Meteo", "blue", "meteo"},
                        {"Contattaci", "orange", "contatti"},
                        {"Informazioni e settaggi", "red", "info"}};
    const double h = legend->getChildByName("btn_1")->height();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(rows[k].text);
        auto button = in(legend, "btn_" + std::to_string(k + 1));
        EXPECT_TRUE(button->visible);
        // The first button stands at 90 and the next ones follow with a gap of 10. For a height of
        // 40 the third one (k = 2) is at 90 + 2 * 50 = 190.
        EXPECT_NEAR(button->y, 90 + k * (h + 10), 1e-9);
        EXPECT_EQ(textIn(button, "label_txt"), rows[k].text);
        EXPECT_EQ(in(button, "bg")->currentLabel(), rows[k].bg);
        EXPECT_EQ(in(button, "icon_set")->currentLabel(), rows[k].icon);
    }
    EXPECT_FALSE(legend->getChildByName("btn_5")->visible);
    EXPECT_FALSE(legend->getChildByName("btn_6")->visible);
    // The two spare buttons are hidden and also left out of the layout, so they stay at 0.
    EXPECT_EQ(legend->getChildByName("btn_5")->y, 0);
    // The background is five and a half buttons high, for example 220 for a height of 40.
    EXPECT_NEAR(legend->getChildByName("bg")->height(), h * 5.5, 1e-9);
}

TEST_F(LegendRatingTest, AnEntryClosesTheLegendAndOpensItsSection) {
    struct Case {
        int button;
        const char* section;  // currentSection afterwards
    };
    // Button 1 is left out because it leads back to the map; the next test covers it.
    for (const Case c : {Case{2, "meteo"}, Case{3, "contatti"}, Case{4, "Info"}}) {
        SCOPED_TRACE(c.section);
        // A new app for each entry, so that the section found afterwards cannot stem from the
        // entry before.
        TearDown();
        SetUp();
        mainScreen();
        auto legend = openLegend();
        tap(in(legend, "btn_" + std::to_string(c.button)));
        EXPECT_EQ(root->popupCount(), 0);
        EXPECT_FALSE(root->mapStaticBackground) << "the picture under the legend goes";
        EXPECT_EQ(root->currentSection, c.section);
    }
}

TEST_F(LegendRatingTest, CoverageEntryOnlyShowsTheMap) {
    mainScreen();
    // The map is put into picture mode and the toolbar hidden beforehand, so that the checks below
    // can pass just by what the tap does.
    root->gmap->showMapBitmap();
    root->toolbar->visible = false;
    auto legend = openLegend();
    tap(in(legend, "btn_1"));
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_FALSE(root->mapStaticBackground);
    EXPECT_FALSE(root->gmap->isBitmapMode()) << "the map is live";
    EXPECT_TRUE(root->toolbar->visible);
    EXPECT_EQ(root->currentSection, "mappa");
}

TEST_F(LegendRatingTest, RatingFormLaidOut) {
    mainScreen();
    auto rating = openRating();
    auto cont = in(rating, "cont");
    EXPECT_EQ(cont->currentFrame(), 1);
    EXPECT_DOUBLE_EQ(rating->scaleX, Globals::scaleFactor);
    // The form as a whole is scaled, so the background's own width times the scale has to fill the
    // container.
    EXPECT_NEAR(rating->getChildByName("bg")->width() * rating->scaleX, Globals::containerW, 1e-9);
    EXPECT_NEAR(rating->getChildByName("bg")->height() * rating->scaleY, Globals::containerH, 1e-9);
    // Centred in the form's own unscaled units. With a container of 640, a scale of 2 and a
    // content width of 200 this is (320 - 200) / 2 = 60. The vertical position is a quarter of the
    // content's height instead.
    EXPECT_NEAR(cont->x, (Globals::containerW / Globals::scaleFactor - cont->width()) / 2, 1e-9);
    EXPECT_NEAR(cont->y, cont->height() / 4, 1e-9);
    EXPECT_EQ(textIn(cont, "btn_ok/label_txt"), "OK");
    EXPECT_EQ(textIn(cont, "btn_annulla/label_txt"), "Annulla");
    EXPECT_EQ(textIn(cont, "label3_txt"), "");
    EXPECT_EQ(rating->vote(), 0);
    tap(in(cont, "btn_annulla"));
    EXPECT_EQ(root->popupCount(), 0);
    // Closing removed the first form, so the second way out needs a new one.
    rating = openRating();
    tap(in(rating, "cont/close_mc"));
    EXPECT_EQ(root->popupCount(), 0);
}

TEST_F(LegendRatingTest, StarsLightUpToTheOneTapped) {
    mainScreen();
    auto rating = openRating();
    // One digit per star, from left to right: 2 is a lit star, 1 an unlit one. A tap on the fourth
    // gives "22221".
    auto frames = [&] {
        std::string lit;
        for (int k = 1; k <= 5; ++k)
            lit += std::to_string(in(rating, "cont/star" + std::to_string(k))->currentFrame());
        return lit;
    };
    EXPECT_EQ(frames(), "11111");
    tap(in(rating, "cont/star4"));
    EXPECT_EQ(frames(), "22221");
    // Tapping a lower star also puts out those above it, here the third and fourth.
    tap(in(rating, "cont/star2"));
    EXPECT_EQ(frames(), "22111");
    EXPECT_EQ(rating->vote(), 2);
    tap(in(rating, "cont/star5"));
    EXPECT_EQ(frames(), "22222");
    tap(in(rating, "cont/star1"));
    EXPECT_EQ(frames(), "21111");
}

TEST_F(LegendRatingTest, SendsEveryFieldAndThanks) {
    mainScreen();
    Globals::user_id = "901";
    // The delay of 100 leaves time to see frame 2, shown while sending. Frame 1 is the form and
    // frame 3 the outcome.
    http().reply(Globals::feedbackUrl, R"({"result":"ok"})", 100);
    auto rating = openRating();
    tap(in(rating, "cont/star4"));
    // The second tap replaces the first, so the vote sent is 2, not 4.
    tap(in(rating, "cont/star2"));
    ClipUtils::textAt(rating, "cont/label3_txt")->setText("Utile & chiara");
    tap(in(rating, "cont/btn_ok"));
    auto cont = in(rating, "cont");
    EXPECT_EQ(cont->currentFrame(), 2);
    EXPECT_EQ(textIn(cont, "label4_txt"), "Invio in corso...");
    // Compared as a whole, so an extra field fails the test just as a missing one does. The "&"
    // must arrive as typed, since the fields are recorded as plain text.
    const std::map<std::string, std::string> expected = {
        {"vote", "2"},        {"descrizione", "Utile & chiara"},
        {"from_app", "true"}, {"userid", "901"},
        {"version", "4.8.0"}, {"device_type", "android"},
        {"nome", "NULL"},     {"email", RatingPopup::placeholderEmail}};
    EXPECT_EQ(lastFeedback(), expected);
    advance(100);
    EXPECT_EQ(cont->currentFrame(), 3);
    EXPECT_EQ(textIn(cont, "label4_txt"), "Valutazione inviata correttamente");
    EXPECT_EQ(textIn(cont, "btn_inviato/label_txt"), "OK");
    tap(in(cont, "btn_inviato"));
    EXPECT_EQ(root->popupCount(), 0);
}

TEST_F(LegendRatingTest, NoStarSendsZeroAndAnUnregisteredUserNoId) {
    mainScreen();
    http().reply(Globals::feedbackUrl, R"({"result":"ok"})");
    auto rating = openRating();
    tap(in(rating, "cont/btn_ok"));
    auto form = lastFeedback();
    EXPECT_EQ(form["vote"], "0");
    // An absent field and an empty one count alike here, because operator[] creates an empty
    // string for a missing name.
    EXPECT_EQ(form["userid"], "");
}

TEST_F(LegendRatingTest, DeviceTypeFromTheSystemsDescription) {
    // Upper and lower case make no difference, and a system that is not an iPhone is reported as
    // "android", even Windows 7.
    const std::pair<const char*, const char*> cases[] = {{"iPhone OS 7.0.4 iPhone5,2", "ios"},
                                                         {"IPHONE os 6", "ios"},
                                                         {"Linux 3.4", "android"},
                                                         {"Windows 7", "android"}};
    mainScreen();
    for (const auto& [os, type] : cases) {
        // The description is changed between calls without opening a form, so deviceType() has to
        // read it afresh on each call.
        services().device().os = os;
        EXPECT_EQ(RatingPopup::deviceType(), type) << os;
    }
}

TEST_F(LegendRatingTest, AnyOtherAnswerClosesTheFormSilently) {
    // None of these is an object whose result is "ok": the array merely contains the word, and the
    // last object has no result at all.
    for (const char* body :
         {R"({"result":"error","message":"voto"})", "not json", R"(["ok"])", "{}"}) {
        SCOPED_TRACE(body);
        TearDown();
        SetUp();
        mainScreen();
        http().reply(Globals::feedbackUrl, body);
        auto rating = openRating();
        tap(in(rating, "cont/btn_ok"));
        advance(1);
        // The form is gone without a tap, so no outcome was left on screen to confirm.
        EXPECT_EQ(root->popupCount(), 0);
    }
}

TEST_F(LegendRatingTest, NetworkFailureOffersToTryAgain) {
    mainScreen();
    http().fail(Globals::feedbackUrl, rt::HttpError::Io);
    auto rating = openRating();
    tap(in(rating, "cont/star3"));
    tap(in(rating, "cont/btn_ok"));
    advance(1);
    auto cont = in(rating, "cont");
    EXPECT_EQ(cont->currentFrame(), 3);
    EXPECT_EQ(textIn(cont, "label4_txt"), "Errore durante l'invio.");
    // The same button that closes the form after a success leads back to frame 1 after a failure.
    tap(in(cont, "btn_inviato"));
    EXPECT_EQ(cont->currentFrame(), 1) << "back to the form";
    EXPECT_EQ(root->popupCount(), 1);
    // The chosen stars survive the failed attempt, so the user can send again without voting anew.
    EXPECT_EQ(rating->vote(), 3);
    // Replaces the scripted failure, so the second attempt succeeds; the count of 2 below is one
    // failed request and one repeated.
    http().reply(Globals::feedbackUrl, R"({"result":"ok"})");
    tap(in(cont, "btn_ok"));
    advance(1);
    EXPECT_EQ(textIn(cont, "label4_txt"), "Valutazione inviata correttamente");
    EXPECT_EQ(http().countRequests(Globals::feedbackUrl), 2);
}

}  // namespace
