// The street popup on the virtual clock, with the fleet proxy scripted.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StreetCardLayout.h"
#include "Tormello.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "platform/headless/HttpClientScripted.h"
#include "platform/headless/TestServices.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/library/ClipLibrary.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/TextMeasure.h"
#include "runtime/ui/TouchList.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/Globals.h"
#include "zz/items/FusionClickedObj.h"

namespace {

using headless::HttpClientScripted;

// Months are written 1 to 12 here and passed on counted from zero, so local(2015, 2, 5, 11, 0)
// hands fromLocal month 1 for February.
rt::Date local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return rt::Date::fromLocal(y, mo - 1, d, h, mi, s, ms);
}

// The record is split at the bars, written here as %7C: index 1 is the street name, 3 the hours
// between passages, 4 the street type and 5 the zone code. Types and names are joined in that
// order for the title, which gives "Via Roma".
const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";
// In service: the stop is empty and an Event is present. This is the report SetUp installs, so a
// test that needs another state calls report() before it taps.
const char* const RUNNING = R"(<lastreport start="2015-02-05 06:00:00" stop=""><Event/></lastreport>)";
// Out of service: a stop time is filled in, and there is no Event.
const char* const STOPPED = R"(<lastreport start="2015-02-04 06:00:00" stop="2015-02-04 20:00:00"/>)";
// Not in service whatever the date: no stop and no event.
const char* const IDLE = R"(<lastreport start="2015-02-04 06:00:00" stop=""/>)";

// The time is spliced into the attribute as it stands, without escaping, so callers must pass text
// free of quotes and markup. Text that is no date, such as "ieri sera", still gives well-formed
// XML.
std::string passageReply(const std::string& serviceEnd) {
    return R"(<search><Event serviceEnd=")" + serviceEnd + R"(" address="Roma, Via" zone="Z3"/></search>)";
}

// The app at 5 February 2015, 11:00 local time, with a map to tap on.
class StreetInfoTest : public ::testing::Test {
protected:
    // The start time has to be in the options before services_ is built, hence the lambda in the
    // initializer. From then on the clock moves only through advance(), so times can be checked to
    // the millisecond.
    StreetInfoTest()
        : services_([] {
              headless::TestServicesOptions o;
              o.wallStartMs = local(2015, 2, 5, 11, 0).time();
              return o;
          }()) {}

    // The order matters: globals are cleared first, the scripted HTTP is in place before the app
    // exists and can send anything, and the clips are loaded and checked before the app is
    // created.
    void SetUp() override {
        Globals::reset();
        services_.setHttp(&http_);
        rt::ClipLibrary::instance().load();
        for (const char* clip : {"popupFusionCallOut", "popupLargeText", "popupLargeTwoBut"})
            ASSERT_TRUE(rt::ClipLibrary::instance().has(clip)) << "clip " << clip << " not in the library";
        app_ = Tormello::create();
        services_.stage().addChild(app_);
        // Advancing by zero runs what is due at the present instant without moving the clock, so
        // the app settles while the time stays 11:00:00.000. What startup opened is then closed.
        services_.advance(0);
        app_->closePopup();
        http_.forgetAll();
        // Startup requests are drained here, otherwise searches() would count them among those a
        // test provokes.
        http_.takeRequests();
        app_->gmap = std::make_shared<Map>();
        report(RUNNING);
    }

    void TearDown() override {
        // The app goes before the scripted HTTP it may still have requests on.
        if (app_) services_.stage().removeChild(app_);
        app_.reset();
        Globals::reset();
    }

    // A failed ASSERT leaves this helper but not the calling test. On unparsable XML the previous
    // report therefore stays in Globals.
    void report(const std::string& xml) {
        auto doc = std::make_shared<pugi::xml_document>();
        ASSERT_TRUE(doc->load_string(xml.c_str()));
        Globals::orvaData = doc;
    }

    // The latency is in virtual milliseconds. Even with 0 the answer is not there right after the
    // tap: tests call advance(0) to have it delivered.
    void answerPassage(const std::string& body, double latencyMs = 0) {
        http_.reply(Globals::proxyOrvaUrl, body, latencyMs);
    }

    // The tapped record travels through the map's field, not in the event, so it must be set
    // before the dispatch. If nothing listens for the event on this map, the handler is called
    // directly, which keeps it from running twice when a listener exists.
    void tapRoad(const std::string& data) {
        app_->gmap->currentClickedLayerData = data;
        rt::Event clicked(MapsEvents::FUSION_LAYER_CLICKED);
        app_->gmap->dispatchEvent(clicked);
        if (!app_->gmap->hasEventListener(MapsEvents::FUSION_LAYER_CLICKED)) app_->fusionClicked(clicked);
    }

    static void click(const rt::DisplayObjectPtr& target) {
        // A null target fails the test and returns from this helper alone; the caller carries on
        // with its next line.
        ASSERT_NE(target, nullptr);
        rt::PointerEvent e(rt::EventType::CLICK, true);
        target->dispatchEvent(e);
    }

    // A closed panel gives nullptr instead of a crash, which textAt and textOf pass along. Callers
    // that dereference the result directly need the panel to be open.
    static rt::DisplayObjectPtr at(const rt::MovieClipPtr& panel, const std::string& path) {
        if (!panel) return nullptr;
        return panel->findByPath(path);
    }
    static rt::TextFieldPtr textAt(const rt::MovieClipPtr& panel, const std::string& path) {
        return std::dynamic_pointer_cast<rt::TextField>(at(panel, path));
    }
    // A field that can't be found yields a marker with its path, so a failed comparison prints
    // which path was wrong rather than an empty string.
    static std::string textOf(const rt::MovieClipPtr& panel, const std::string& path) {
        auto field = textAt(panel, path);
        return field ? field->text() : "<missing " + path + ">";
    }

    // The card's description fields sit inside the scrolling list.
    rt::TextFieldPtr cardText(const std::string& name) const {
        // The card must be open. The raw pointers on the stack stay valid because box keeps the
        // tree alive, and the tree is not changed during the search.
        auto box = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(app_->fusionPopup->getChildByName("cont_mc"));
        std::vector<rt::DisplayObjectContainer*> todo{box.get()};
        while (!todo.empty()) {
            auto* c = todo.back();
            todo.pop_back();
            for (const auto& child : c->children()) {
                // The first child with the name ends the search, even when it is no text field;
                // the cast then gives nullptr.
                if (child->name == name) return std::dynamic_pointer_cast<rt::TextField>(child);
                if (auto* cc = dynamic_cast<rt::DisplayObjectContainer*>(child.get())) todo.push_back(cc);
            }
        }
        return nullptr;
    }

    // Names of the icons in a panel's box, bottom to top.
    static std::vector<std::string> icons(const rt::MovieClipPtr& panel) {
        // Only direct children of the box are looked at, in child order, and a name counts when it
        // starts with the icon prefix. Duplicates are kept, so a test can see that a second icon
        // was added.
        std::vector<std::string> out;
        auto box = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(at(panel, "cont_mc"));
        if (!box) return out;
        for (const auto& child : box->children())
            if (child->name.rfind("icon_tormello_", 0) == 0) out.push_back(child->name);
        return out;
    }

    // Taking the requests empties the log, and those to other addresses are dropped along the way.
    // A second call therefore shows just what was sent since the first.
    std::vector<rt::HttpRequest> searches() {
        std::vector<rt::HttpRequest> out;
        for (auto& r : http_.takeRequests())
            if (r.url == Globals::proxyOrvaUrl) out.push_back(r);
        return out;
    }

    // The spinner object may exist while it is off the display list, so having a parent is what
    // counts as shown.
    bool topSpinnerShown() const { return app_->myspinner && app_->myspinner->parent(); }

    // Declared before http_, whose initializer uses this clock. Members are destroyed in reverse
    // order, so the clock also outlives the scripted client.
    headless::TestServices services_;
    HttpClientScripted http_{services_.clock()};
    std::shared_ptr<Tormello> app_;
};

// ---- The card ----

struct CardCase {
    const char* data;
    const char* title;
    const char* description;
    const char* priority;  // "" for a road without GPS
    // Compared only when priority is not empty; the case without GPS leaves it at 0.
    std::uint32_t colour;
    const char* icon;
    // Lets a failed case print its road record instead of the raw bytes of the struct.
    friend void PrintTo(const CardCase& c, std::ostream* os) { *os << c.data; }
};

class StreetCardTest : public StreetInfoTest, public ::testing::WithParamInterface<CardCase> {};

// The cases pin the priority rule at its edge: 2.99 hours is ALTA and 3 is BASSA. Text that is no
// number, "spesso", is BASSA too. Exactly "0" means a road without GPS, while "0.0" goes through
// the number and comes out ALTA.
TEST_P(StreetCardTest, ShowsTheRoad) {
    const auto& c = GetParam();
    tapRoad(c.data);
    ASSERT_NE(app_->fusionPopup, nullptr);
    EXPECT_EQ(cardText("street_txt")->text(), c.title);
    EXPECT_EQ(cardText("desc_txt")->text(), c.description);
    auto value = cardText("priority_value_txt");
    EXPECT_EQ(value->text(), c.priority);
    // Derived from the expected priority text, so one empty string in a case switches the label,
    // the format checks and the button's visibility together.
    bool gps = std::string(c.priority) != "";
    EXPECT_EQ(cardText("priority_txt")->text(), gps ? "Strada a priorità: " : "");
    if (gps) {
        auto format = value->getTextFormat(0);
        EXPECT_EQ(format.color, c.colour);
        EXPECT_TRUE(format.bold);
        EXPECT_TRUE(format.underline);
        EXPECT_EQ(format.align, rt::TextAlign::Center);
    }
    EXPECT_EQ(at(app_->fusionPopup, "cont_mc/btn_right")->visible, gps);
    // Comparing the whole list also proves that no second icon was added.
    EXPECT_EQ(icons(app_->fusionPopup), std::vector<std::string>{c.icon});
    EXPECT_EQ(textOf(app_->fusionPopup, "cont_mc/ok_btn/label_txt"), "Chiudi");
    // The clock has not moved since the tap, so the last-passage request is still open and its
    // spinner must be up.
    EXPECT_TRUE(topSpinnerShown());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, StreetCardTest,
    ::testing::Values(
        CardCase{ROMA, "Via Roma\n", "Su questa strada il passaggio dello tormello avviene ogni 1.5 ore.\n\n\n",
                 "ALTA", 0xFF0000, "icon_tormello_time"},
        CardCase{"T1%7CPo%7Cx%7C7%7CVia%7CZ3", "Via Po\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        CardCase{"T1|Po|x|3|Via|Z3", "Via Po\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 3 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        CardCase{"T1|Po|x|2.99|Via|Z3", "Via Po\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 2.99 ore.\n\n\n", "ALTA", 0xFF0000,
                 "icon_tormello_time"},
        // "0.0" is not the text "0"
        CardCase{"T1|Po|x|0.0|Via|Z3", "Via Po\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 0.0 ore.\n\n\n", "ALTA", 0xFF0000,
                 "icon_tormello_time"},
        CardCase{"T1|Po|x|spesso|Via|Z3", "Via Po\n",
                 "Su questa strada il passaggio dello tormello avviene ogni spesso ore.\n\n\n", "BASSA",
                 0x0000FF, "icon_tormello_time"},
        CardCase{"T9%7CRoma%7Cx%7C0%7CVia%7CZ3", "Via Roma\n",
                 "questa strada viene pulita da mezzi tormello ed operatori senza GPS.", "", 0,
                 "icon_tormello_nogps"},
        CardCase{"T4%7CRoma%20Nord%7Cx%7C7%7CVia%7CZ3", "Via Roma Nord\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        // both escapes of the page: escape() and encodeURIComponent()
        CardCase{"T5%7CCavour%7Cx%7C7%7CPiazza%u00E8%7CZ3", "Piazzaè Cavour\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        CardCase{"T5%7CCavour%E8%7Cx%7C7%7CVia%7CZ3", "Via Cavourè\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        CardCase{"T5%7CCavour%C3%A8%7Cx%7C7%7CVia%7CZ3", "Via Cavourè\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        CardCase{"T5%7CD'Azeglio%2050%25%7Cx%7C7%7CVia%7CZ3", "Via D'Azeglio 50%\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"},
        // A bar inside a value comes in the other escape; the joining bars
        // come as they are or escaped by the browser.
        CardCase{"T6|Vicolo 1%u007C2 %25|x%u007Cy|7%7CVia%u007cStrada%7cZ3", "Via|Strada Vicolo 1|2 %\n",
                 "Su questa strada il passaggio dello tormello avviene ogni 7 ore.\n\n\n", "BASSA", 0x0000FF,
                 "icon_tormello_time"}),
    [](const auto& info) { return "road" + std::to_string(info.index); });

TEST_F(StreetInfoTest, EveryRoadAsksForItsLastPassage) {
    struct {
        const char* data;
        rt::FormFields form;
    } cases[] = {
        {ROMA, {{"via", "Roma, Via"}}},
        {"T9%7CRoma%7Cx%7C0%7CVia%7CZ3", {{"via", "Roma, Via"}}},
        {"T4%7CRoma%20Nord%7Cx%7C7%7CVia%7CZ3", {{"via", "Roma Nord, Via"}}},
        // a short record still opens the card
        {"T4%7CRoma", {{"via", "Roma, "}}},
        {"T6%7CVicolo%201%u007C2%7Cx%7C7%7CVia%7CZ3", {{"via", "Vicolo 1|2, Via"}}},
    };
    for (const auto& c : cases) {
        answerPassage("<search/>");
        tapRoad(c.data);
        auto sent = searches();
        ASSERT_EQ(sent.size(), 1u) << c.data;
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].fields, c.form) << c.data;
        EXPECT_DOUBLE_EQ(at(app_->fusionPopup, "cont_mc/btn_right")->alpha, 0.5);
        services_.advance(0);
        app_->closePopup();
    }
}

// The icon sits over the close button, against its left.
TEST_F(StreetInfoTest, IconStandsOverTheCloseButton) {
    tapRoad(ROMA);
    auto box = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(at(app_->fusionPopup, "cont_mc"));
    auto ok = box->getChildByName("ok_btn");
    auto icon = box->getChildByName("icon_tormello_time");
    ASSERT_NE(icon, nullptr);
    // The icon's lower edge ends 40 above the top of the button: y is the button's y less the
    // icon's height and that gap.
    EXPECT_DOUBLE_EQ(icon->y, ok->y - (icon->height() + 40));
    EXPECT_DOUBLE_EQ(icon->x, ok->x + 55);
}

TEST_F(StreetInfoTest, RoadWithoutGpsWidensTheCloseButton) {
    tapRoad("T9%7CRoma%7Cx%7C0%7CVia%7CZ3");
    auto ok = at(app_->fusionPopup, "cont_mc/ok_btn");
    double boxWidth = at(app_->fusionPopup, "cont_mc/bg")->width();
    // With the right button hidden, the close button keeps its left margin and repeats it on the
    // right. In a box 500 wide with the button at x 20 it would be 460 wide, and its label, 20
    // narrower, 440.
    EXPECT_DOUBLE_EQ(at(app_->fusionPopup, "cont_mc/ok_btn/bg")->width(), boxWidth - 2 * ok->x);
    EXPECT_DOUBLE_EQ(textAt(app_->fusionPopup, "cont_mc/ok_btn/label_txt")->boxWidth(), boxWidth - 2 * ok->x - 20);
}

TEST_F(StreetInfoTest, TapsThePageReportsUnderAnOpenCardAreIgnored) {
    answerPassage("<search/>");
    tapRoad(ROMA);
    ASSERT_EQ(searches().size(), 1u);
    const auto card = app_->fusionPopup;
    const auto clicked = app_->currentFusionClicked;
    // The map is on its still picture under the card's overlay; a page
    // that reports taps all the same is not heard.
    for (int i = 0; i < 3; ++i) tapRoad("T7|Po|x|7|Via|Z3");
    clicked->currentTormelloPos = "VIA ROMA";
    rt::Event marker(MapsEvents::MARKER_CLICKED);
    app_->markerClicked(marker);
    EXPECT_EQ(app_->popupContainer->numChildren(), 3) << "one card and its two panels";
    EXPECT_EQ(app_->fusionPopup, card);
    EXPECT_EQ(app_->currentFusionClicked, clicked);
    EXPECT_TRUE(searches().empty()) << "no second request";
    services_.advance(0);
    // Closed, the next tap is heard again.
    click(at(app_->fusionPopup, "cont_mc/ok_btn"));
    tapRoad("T7|Po|x|7|Via|Z3");
    ASSERT_NE(app_->fusionPopup, nullptr);
    EXPECT_EQ(app_->currentFusionClicked->street, "Po");
    EXPECT_EQ(searches().size(), 1u);
}

TEST_F(StreetInfoTest, CloseButtonRemovesAllThreePanels) {
    // Starts from the live map, so the tap has to switch to the bitmap and closing has to switch
    // back. Without this step the second check could not tell a restored map from an untouched
    // one.
    app_->gmap->hideMapBitmap();
    tapRoad(ROMA);
    EXPECT_TRUE(app_->gmap->isBitmapMode()) << "the live map would cover the card";
    // The card, the priority explanation and the passage panel are added together on the tap.
    EXPECT_EQ(app_->popupContainer->numChildren(), 3);
    // One card on the screen; its two panels wait beside it.
    EXPECT_EQ(app_->describeState()["popupsOpen"], 1);
    click(at(app_->fusionPopup, "cont_mc/ok_btn"));
    EXPECT_FALSE(app_->gmap->isBitmapMode());
    EXPECT_EQ(app_->popupContainer->numChildren(), 0);
    EXPECT_EQ(app_->fusionPopup, nullptr);
    EXPECT_EQ(app_->fusionDetails, nullptr);
    EXPECT_FALSE(topSpinnerShown());
}

// ---- The last-passage answer ----

struct AnswerCase {
    const char* what;
    const char* report;
    // The text "ieri" is also special to the test: it does not parse, so it is expected to count
    // as a loading error like a failed request.
    std::string reply;  // empty: the request fails
    // Whether the right button must end up fully opaque, with the label that offers the passage
    // details.
    bool usable;
    bool fakeToday = false;  // Globals::useFakeToday, 5 February 2015 00:00
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }
};

class PassageAnswerTest : public StreetInfoTest, public ::testing::WithParamInterface<AnswerCase> {};

// While the service is running, a 13 hour old passage is accepted. Otherwise it must lie within 12
// hours of the moment the answer arrives, 11:00:01: 23:00:01 the day before still passes, 23:00:00
// does not, and a passage 13 hours ahead is refused as well.
TEST_P(PassageAnswerTest, JudgesTheReply) {
    const auto& c = GetParam();
    report(c.report);
    if (c.reply.empty())
        http_.fail(Globals::proxyOrvaUrl, rt::HttpError::Io, "refused", 1000);
    else
        answerPassage(c.reply, 1000);
    Globals::useFakeToday = c.fakeToday;
    tapRoad(ROMA);
    auto right = at(app_->fusionPopup, "cont_mc/btn_right");
    // One millisecond short of the scripted latency: both the top spinner and the one in the
    // button must still be there.
    services_.advance(999);
    EXPECT_TRUE(topSpinnerShown());
    EXPECT_TRUE(at(app_->fusionPopup, "cont_mc/btn_right/spinner_mc")->visible);
    services_.advance(1);
    EXPECT_FALSE(topSpinnerShown()) << c.what;
    EXPECT_FALSE(at(app_->fusionPopup, "cont_mc/btn_right/spinner_mc")->visible) << c.what;
    EXPECT_DOUBLE_EQ(right->alpha, c.usable ? 1.0 : 0.5) << c.what;
    EXPECT_EQ(textOf(app_->fusionPopup, "cont_mc/btn_right/label_txt"),
              c.usable ? "Informazioni sul \n passaggio" : "Informazioni \n non disponibili")
        << c.what;
    // A reply that parses but has no event, no date or one too old is unusable, yet not an error.
    // The flag is for a request that failed or text that is no XML.
    EXPECT_EQ(app_->currentFusionClicked->ultimoPassaggioLoadingError, c.reply.empty() || c.reply == "ieri")
        << c.what;
    if (!c.usable) EXPECT_FALSE(app_->currentFusionClicked->firstPassageEvent()) << c.what;
    // What the card drops is its own copy: the client's reply stays whole.
    pugi::xml_document sent;
    // Skipped for the failed request and for "ieri", where there is no document to compare. For a
    // stale passage the sent text has an Event, so the client's copy must still have it after the
    // card has dropped its own.
    if (app_->ws->currentResult && sent.load_string(c.reply.c_str()))
        EXPECT_EQ(static_cast<bool>(app_->ws->currentResult->document_element().child("Event")),
                  static_cast<bool>(sent.document_element().child("Event")))
            << c.what;
}

// tapped at 2015-02-05 11:00:00
INSTANTIATE_TEST_SUITE_P(
    Replies, PassageAnswerTest,
    ::testing::Values(
        AnswerCase{"recent, running", RUNNING, passageReply("2015-02-05 10:30:00.0"), true},
        AnswerCase{"recent, stopped", STOPPED, passageReply("2015-02-05 10:30:00.0"), true},
        AnswerCase{"13 h old, stopped", STOPPED, passageReply("2015-02-04 22:00:00.0"), false},
        AnswerCase{"13 h old, running", RUNNING, passageReply("2015-02-04 22:00:00.0"), true},
        // the answer comes at 11:00:01
        AnswerCase{"exactly 12 h old, stopped", STOPPED, passageReply("2015-02-04 23:00:01.0"), true},
        AnswerCase{"12 h 1 s old, stopped", STOPPED, passageReply("2015-02-04 23:00:00.0"), false},
        AnswerCase{"13 h ahead, stopped", STOPPED, passageReply("2015-02-06 00:00:00.0"), false},
        AnswerCase{"two events: the first counts", STOPPED,
                   R"(<search><Event serviceEnd="2015-02-04 20:00:00.0"/><Event serviceEnd="2015-02-05 10:30:00.0"/></search>)",
                   false},
        // The 12 hours count from the device clock, not from the fake date.
        AnswerCase{"22 h old by the clock, 11 h by the fake date", IDLE,
                   passageReply("2015-02-04 13:00:00.0"), false, true},
        AnswerCase{"1.5 h ahead by the clock, 12.5 h by the fake date", IDLE,
                   passageReply("2015-02-05 12:30:00.0"), true, true},
        AnswerCase{"no event", RUNNING, "<search/>", false},
        AnswerCase{"no serviceEnd", RUNNING, R"(<search><Event address="Roma, Via"/></search>)", false},
        AnswerCase{"serviceEnd not a date", RUNNING, passageReply("ieri sera"), false},
        AnswerCase{"not XML", RUNNING, "ieri", false},
        AnswerCase{"request failed", RUNNING, "", false}),
    [](const auto& info) { return "reply" + std::to_string(info.index); });

// A failed status request while the card waits is not the street's answer.
TEST_F(StreetInfoTest, StatusFailureDoesNotSpoilTheCard) {
    // The two latencies set the order: the status request fails at 100 ms, while the street's
    // answer is still 400 ms away.
    answerPassage(passageReply("2015-02-05 10:30:00.0"), 500);
    http_.fail(Globals::proxyOrvaLastReportUrl, rt::HttpError::Io, "refused", 100);
    tapRoad(ROMA);
    app_->ws->getLastReportFromProxy();
    services_.advance(100);
    EXPECT_TRUE(topSpinnerShown());
    EXPECT_FALSE(app_->currentFusionClicked->ultimoPassaggioLoadingError);
    services_.advance(400);
    EXPECT_EQ(textOf(app_->fusionPopup, "cont_mc/btn_right/label_txt"), "Informazioni sul \n passaggio");
    EXPECT_DOUBLE_EQ(at(app_->fusionPopup, "cont_mc/btn_right")->alpha, 1.0);
}

TEST_F(StreetInfoTest, AnswerAfterTheCardClosedOnlyRemovesTheSpinner) {
    answerPassage(passageReply("2015-02-05 10:30:00.0"), 500);
    tapRoad(ROMA);
    app_->closePopup();
    // Closing took the spinner away, so it is put back to make its removal by the late answer
    // visible.
    app_->addSpinner();
    services_.advance(500);
    EXPECT_FALSE(topSpinnerShown());
    // The record of the tapped road outlives the card, and the late answer leaves it as it was:
    // still marked loading, with no row.
    EXPECT_TRUE(app_->currentFusionClicked->ultimoPassaggioIsLoading);
    EXPECT_EQ(app_->currentFusionClicked->ultimoPassaggioRow, nullptr);
    EXPECT_EQ(app_->popupContainer->numChildren(), 0);
}

// ---- The passage panel ----

class PassagePanelTest : public StreetInfoTest {
protected:
    // Taps the road at `now`, with a last passage, and opens the panel.
    void openPanel(const std::string& serviceEnd, const std::string& data = ROMA) {
        // Two answers are needed from the same address. The first, for the card, is delivered by
        // advance(0) before the second is scripted; otherwise the card could get the position
        // reply.
        answerPassage(passageReply(serviceEnd));
        tapRoad(data);
        services_.advance(0);
        // Throws away the card's own request, so later calls see only what opening the panel
        // sends.
        searches();
        // The position reply takes 200 ms, which leaves tests a moment to look at the waiting
        // state after the click.
        http_.reply(Globals::proxyOrvaUrl, R"(<search><Event address="ROMA, VIA" idAddress="77"/></search>)", 200);
        click(at(app_->fusionPopup, "cont_mc/btn_right"));
    }
    std::string panelText() { return textOf(app_->popupTormello, "cont_mc/desc_txt"); }
    std::string rightLabel() { return textOf(app_->popupTormello, "cont_mc/btn_right/label_txt"); }
};

// 10:30 plus 1.5 hours is 12:00, later than the current 11:00. A passage still to come is what
// makes the panel offer to locate and send a position request, this time by zone code.
TEST_F(PassagePanelTest, NextPassageKnownAsksWhereTheSnowplowIs) {
    openPanel("2015-02-05 10:30:00.0");
    EXPECT_EQ(panelText(),
              "Via Roma\n\n Ultimo passaggio: \n05/02/2015 ore 10:30\n\nProssimo passaggio: \n05/02/2015 ore 12:00");
    EXPECT_EQ(rightLabel(), "Localizza \n Tormello");
    EXPECT_EQ(icons(app_->popupTormello), std::vector<std::string>{"icon_tormello_gps"});
    auto sent = searches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields, (rt::FormFields{{"zonecod", "Z3"}}));
    auto right = at(app_->popupTormello, "cont_mc/btn_right");
    EXPECT_DOUBLE_EQ(right->alpha, 0.5);
    EXPECT_TRUE(topSpinnerShown());
    EXPECT_TRUE(app_->currentFusionClicked->tormelloPosIsLoading);

    // The scripted 200 ms are up, so the waiting state checked above must be undone in full.
    services_.advance(200);
    EXPECT_DOUBLE_EQ(right->alpha, 1.0);
    EXPECT_FALSE(at(app_->popupTormello, "cont_mc/btn_right/spinner_mc")->visible);
    EXPECT_FALSE(topSpinnerShown());
    EXPECT_FALSE(app_->currentFusionClicked->tormelloPosIsLoading);
    // The address is split at its comma and joined with the id by bars: "ROMA, VIA" with 77
    // becomes ROMA|VIA|77.
    EXPECT_EQ(app_->currentFusionClicked->tormelloPosResponse, "ROMA|VIA|77");
}

// The passage panel slides in over 0.5 s while the card leaves to the left.
TEST_F(PassagePanelTest, SlidesInHalfASecond) {
    openPanel("2015-02-05 10:30:00.0");
    const double w = Globals::containerW;
    // A strong in-out ease: barely off at a quarter of the time (a linear
    // slide would be a quarter of the way), halfway at half the time.
    services_.advance(125);
    EXPECT_GT(app_->popupTormello->x, w * 0.98);
    EXPECT_LT(app_->fusionPopup->x, 0);
    services_.advance(125);
    EXPECT_NEAR(app_->popupTormello->x, w / 2, 1);
    EXPECT_NEAR(app_->fusionPopup->x, -w / 2, 1);
    EXPECT_EQ(app_->describeState()["popupsOpen"], 2) << "both halfway on the screen";
    // 499 ms in total, one short of the end: neither panel may have arrived yet.
    services_.advance(249);
    EXPECT_GT(app_->fusionPopup->x, -w);
    EXPECT_GT(app_->popupTormello->x, 0);
    services_.advance(1);
    EXPECT_DOUBLE_EQ(app_->fusionPopup->x, -w);
    EXPECT_DOUBLE_EQ(app_->popupTormello->x, 0);
    EXPECT_EQ(app_->describeState()["popupsOpen"], 1) << "the card has left the screen";

    // The way back takes the same half second and puts the passage panel at its starting place,
    // one container width to the right.
    click(at(app_->popupTormello, "cont_mc/ok_btn"));
    services_.advance(499);
    EXPECT_LT(app_->fusionPopup->x, 0);
    services_.advance(1);
    EXPECT_DOUBLE_EQ(app_->fusionPopup->x, 0);
    EXPECT_DOUBLE_EQ(app_->popupTormello->x, w);
}

// The next passage's minute is the last passage's plus the frequency's own.
TEST_F(PassagePanelTest, OddFrequencyKeepsItsMinute) {
    // 1.15 hours are 69 minutes, so 10:30 leads to 11:39.
    openPanel("2015-02-05 10:30:00.0", "T12%7CRoma%7Cx%7C1.15%7CVia%7CZ3");
    EXPECT_EQ(panelText(),
              "Via Roma\n\n Ultimo passaggio: \n05/02/2015 ore 10:30\n\nProssimo passaggio: \n05/02/2015 ore 11:39");
}

struct GoneByCase {
    // Has to be installed before the panel opens, since it decides between the two endings of the
    // text when the next passage is already past.
    const char* report;
    const char* tail;
    const char* icon;
};

class PassageGoneByTest : public PassagePanelTest, public ::testing::WithParamInterface<GoneByCase> {};

// At 11:00 a passage at 09:00 with frequency 1.5 was due at 10:30.
TEST_P(PassageGoneByTest, TellsTheServiceState) {
    report(GetParam().report);
    openPanel("2015-02-05 09:00:00.0");
    EXPECT_EQ(panelText(), std::string("Via Roma\n\n Ultimo passaggio: \n05/02/2015 ore 09:00\n\n") + GetParam().tail);
    EXPECT_EQ(rightLabel(), "Mostra \n strada");
    EXPECT_EQ(icons(app_->popupTormello), std::vector<std::string>{GetParam().icon});
    // No position is asked for when the next passage is past; openPanel has already drained the
    // card's request.
    EXPECT_TRUE(searches().empty());
    // An empty string, not a missing value: a failed position request leaves the optional without
    // any value instead.
    EXPECT_EQ(app_->currentFusionClicked->tormelloPosResponse, "");
    EXPECT_FALSE(topSpinnerShown());
}

INSTANTIATE_TEST_SUITE_P(
    States, PassageGoneByTest,
    ::testing::Values(GoneByCase{RUNNING, " Tormello in azione \n Prossimo passaggio: \n Non disponibile\n",
                                 "icon_tormello_gps"},
                      GoneByCase{STOPPED, "Lo tormello non è attualmente in servizio", "icon_tormello_park"}),
    [](const auto& info) { return std::string(info.index ? "stopped" : "running"); });

// A next passage exactly at now is still to come; a millisecond later it is gone.
TEST_F(PassagePanelTest, NextPassageExactlyNowCountsAsKnown) {
    openPanel("2015-02-05 09:30:00.0");  // next at 11:00:00.000, now
    EXPECT_EQ(rightLabel(), "Localizza \n Tormello");
    // The card has to be closed and tapped again, because the panel is filled when it opens.
    // openPanel itself does not move the clock, so this single millisecond is the whole
    // difference.
    app_->closePopup();
    services_.advance(1);
    openPanel("2015-02-05 09:30:00.0");
    EXPECT_EQ(rightLabel(), "Mostra \n strada");
}

// The digit after the point counts as milliseconds: 09:30:00.5 plus 1.5 hours is 11:00:00.005,
// exactly now, and so still known. If the fraction were dropped, the passage would be at
// 11:00:00.000 and already gone.
TEST_F(PassagePanelTest, FractionOfServiceEndIsMilliseconds) {
    services_.advance(5);  // 11:00:00.005
    openPanel("2015-02-05 09:30:00.5");  // next at 11:00:00.005
    EXPECT_EQ(rightLabel(), "Localizza \n Tormello");
    services_.advance(1000);
    app_->closePopup();
    openPanel("2015-02-05 09:30:00.4");  // next at 11:00:00.004, now 11:00:01.005
    EXPECT_EQ(rightLabel(), "Mostra \n strada");
}

TEST_F(PassagePanelTest, FakeTodayIsNowForTheNextPassage) {
    // 23:00 plus 1.5 hours is 00:30, half an hour after the fake midnight. By the device clock, at
    // 11:00, it would be long past and the label would be the other one.
    Globals::useFakeToday = true;  // 5 February 2015, 00:00
    openPanel("2015-02-04 23:00:00.0");  // next 00:30
    EXPECT_EQ(rightLabel(), "Localizza \n Tormello");
}

TEST_F(PassagePanelTest, EachOpeningAsksAgainAndAddsAnIcon) {
    openPanel("2015-02-05 10:30:00.0");
    // 600 ms covers both the 500 ms slide and the 200 ms position reply.
    services_.advance(600);
    click(at(app_->popupTormello, "cont_mc/ok_btn"));
    services_.advance(600);
    click(at(app_->fusionPopup, "cont_mc/btn_right"));
    // One request from the click inside openPanel and one from the second click; the card does not
    // ask for its passage again.
    EXPECT_EQ(searches().size(), 2u);
    EXPECT_EQ(icons(app_->popupTormello), (std::vector<std::string>{"icon_tormello_gps", "icon_tormello_gps"}));
}

TEST_F(PassagePanelTest, LocateShowsTheSnowplowsStreet) {
    openPanel("2015-02-05 10:30:00.0");
    services_.advance(600);
    click(at(app_->popupTormello, "cont_mc/btn_right"));
    EXPECT_EQ(app_->popupContainer->numChildren(), 0);
    // The position reply has the name first, "ROMA, VIA"; for showing, the two parts are swapped
    // and the comma goes.
    EXPECT_EQ(app_->currentFusionClicked->currentTormelloPos, "VIA ROMA");
}

TEST_F(PassagePanelTest, PositionFailureIsKept) {
    // Written out instead of using openPanel, which would script a good position reply before the
    // click.
    answerPassage(passageReply("2015-02-05 10:30:00.0"));
    tapRoad(ROMA);
    services_.advance(0);
    http_.fail(Globals::proxyOrvaUrl, rt::HttpError::Io, "refused", 100);
    click(at(app_->fusionPopup, "cont_mc/btn_right"));
    app_->closePopup();  // the answer is stored all the same
    services_.advance(100);
    EXPECT_TRUE(app_->currentFusionClicked->tormelloPosLoadingError);
    EXPECT_FALSE(app_->currentFusionClicked->tormelloPosIsLoading);
    // No value at all, which keeps a failure apart from the empty string of a panel that had
    // nothing to ask.
    EXPECT_FALSE(app_->currentFusionClicked->tormelloPosResponse.has_value());
}

TEST_F(PassagePanelTest, WhileTheAnswerIsComingNothingHappens) {
    answerPassage(passageReply("2015-02-05 10:30:00.0"), 1000);
    tapRoad(ROMA);
    click(at(app_->fusionPopup, "cont_mc/btn_right"));
    // Longer than the 500 ms slide but shorter than the 1000 ms reply, so a slide started by the
    // click would have finished by now.
    services_.advance(600);
    EXPECT_DOUBLE_EQ(app_->fusionPopup->x, 0);
    EXPECT_DOUBLE_EQ(app_->popupTormello->x, Globals::containerW);
    EXPECT_EQ(app_->popupContainer->numChildren(), 3);
}

TEST_F(PassagePanelTest, NoDataClosesTheCardAndSaysSo) {
    // An answer without an event and one that is no XML must look the same to the user.
    for (const char* reply : {"<search/>", "guasto"}) {
        answerPassage(reply);
        tapRoad(ROMA);
        services_.advance(0);
        click(at(app_->fusionPopup, "cont_mc/btn_right"));
        EXPECT_EQ(app_->fusionPopup, nullptr) << reply;
        // The three panels are gone and the message alone is left in the container, where it is
        // fetched by index.
        ASSERT_EQ(app_->popupContainer->numChildren(), 1) << reply;
        auto popup = std::dynamic_pointer_cast<rt::MovieClip>(app_->popupContainer->getChildAt(0));
        EXPECT_EQ(textOf(popup, "cont_mc/title_txt"), "Lo tormello non è attualmente in servizio su questa zona.");
        EXPECT_EQ(textOf(popup, "cont_mc/ok_btn/label_txt"), "OK");
        app_->closePopup();
    }
}

// ---- The priority explanation ----

TEST_F(StreetInfoTest, PriorityExplanationSlidesInAndOut) {
    tapRoad(ROMA);
    const double w = Globals::containerW;
    EXPECT_DOUBLE_EQ(app_->fusionDetails->x, w);
    // The priority value itself is what the user taps to open the explanation.
    click(cardText("priority_value_txt"));
    EXPECT_TRUE(app_->fusionDetails->visible);
    services_.advance(500);
    EXPECT_DOUBLE_EQ(app_->fusionPopup->x, -w);
    EXPECT_DOUBLE_EQ(app_->fusionDetails->x, 0);

    // The text lies at an unknown depth under the box, so the tree is walked as in cardText, here
    // without stopping at the first match: with several fields of this name the last one visited
    // would be kept.
    std::string shown;
    auto box = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(at(app_->fusionDetails, "cont_mc"));
    std::vector<rt::DisplayObjectContainer*> todo{box.get()};
    while (!todo.empty()) {
        auto* c = todo.back();
        todo.pop_back();
        for (const auto& child : c->children()) {
            if (child->name == "title_txt") shown = std::dynamic_pointer_cast<rt::TextField>(child)->text();
            if (auto* cc = dynamic_cast<rt::DisplayObjectContainer*>(child.get())) todo.push_back(cc);
        }
    }
    EXPECT_EQ(shown.find('\x03'), std::string::npos);
    EXPECT_NE(shown.find("con tempistiche diverse, hanno priorità"), std::string::npos) << shown;
    EXPECT_NE(shown.find("con una salatura antighiaccio"), std::string::npos) << shown;
    // The stored text keeps its three marks while the shown one has none, so they are taken out
    // for display and the source is left unchanged.
    EXPECT_EQ(std::count(app_->fusiondescriptionStrings.begin(), app_->fusiondescriptionStrings.end(), '\x03'), 3);
    EXPECT_EQ(textOf(app_->fusionDetails, "cont_mc/ok_btn/label_txt"), "Chiudi");

    click(at(app_->fusionDetails, "cont_mc/ok_btn"));
    services_.advance(499);
    EXPECT_LT(app_->fusionPopup->x, 0);
    services_.advance(1);
    EXPECT_DOUBLE_EQ(app_->fusionPopup->x, 0);
    EXPECT_DOUBLE_EQ(app_->fusionDetails->x, w);
    // Closing the explanation goes back to the card; the panels stay in the container, ready to
    // slide in again.
    EXPECT_EQ(app_->popupContainer->numChildren(), 3);
}

}  // namespace

namespace {

// ---- How the panels sit on the screen ----

struct Screen {
    const char* name;
    double width, height, scale;
    friend void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }
};

class PanelLayoutTest : public PassagePanelTest, public ::testing::WithParamInterface<Screen> {
protected:
    void SetUp() override {
        PassagePanelTest::SetUp();
        Globals::containerW = GetParam().width;
        Globals::containerH = GetParam().height;
        Globals::scaleFactor = GetParam().scale;
    }

    static std::shared_ptr<rt::DisplayObjectContainer> boxOf(const rt::MovieClipPtr& panel) {
        return std::dynamic_pointer_cast<rt::DisplayObjectContainer>(at(panel, "cont_mc"));
    }

    // The part of a field its shown lines cover, in `space`.
    static rt::Rect ink(const rt::TextFieldPtr& field, const rt::DisplayObject* space) {
        rt::Rect origin = field->getBounds(space);
        double scale = origin.width / field->boxWidth();
        int shown = street_card::shownLines(*field);
        const auto& lines = field->lines();
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (int i = 0; i < shown && i < int(lines.size()); ++i) {
            left = std::min(left, lines[i].x);
            right = std::max(right, lines[i].x + lines[i].width);
            top = std::min(top, lines[i].y);
            bottom = std::max(bottom, lines[i].y + lines[i].height);
        }
        if (shown == 0) return {origin.x, origin.y, 0, 0};
        return {origin.x + left * scale, origin.y + top * scale, (right - left) * scale, (bottom - top) * scale};
    }

    // Each shown line of a field on its own, in `space`: what is put
    // beside a short line does not cover the text.
    static std::vector<std::pair<std::string, rt::Rect>> lineInks(const rt::TextFieldPtr& field,
                                                                  const rt::DisplayObject* space) {
        rt::Rect origin = field->getBounds(space);
        double scale = origin.width / field->boxWidth();
        std::vector<std::pair<std::string, rt::Rect>> out;
        const auto& lines = field->lines();
        for (int i = 0; i < street_card::shownLines(*field) && i < int(lines.size()); ++i) {
            const auto& l = lines[i];
            if (l.width <= 0) continue;
            out.push_back({field->name + " line " + std::to_string(i),
                           {origin.x + l.x * scale, origin.y + l.y * scale, l.width * scale, l.height * scale}});
        }
        return out;
    }

    static bool overlap(const rt::Rect& a, const rt::Rect& b) {
        const double slack = 0.5;
        return a.width > 0 && b.width > 0 && a.x + slack < b.right() && b.x + slack < a.right() &&
               a.y + slack < b.bottom() && b.y + slack < a.bottom();
    }

    // What every panel owes the eye: nothing covers anything, all of it
    // inside the box's face, the face ending under the buttons, the icon
    // beside the column's last lines, and the box centred on the screen.
    void expectReadable(const rt::MovieClipPtr& panel, const std::vector<std::pair<std::string, rt::Rect>>& texts,
                        const rt::Rect& column) {
        auto box = boxOf(panel);
        ASSERT_NE(box, nullptr);
        const rt::DisplayObject* space = box.get();
        std::vector<std::pair<std::string, rt::Rect>> pieces = texts;
        auto ok = box->getChildByName("ok_btn");
        auto right = box->getChildByName("btn_right");
        pieces.push_back({"ok_btn", ok->getBounds(space)});
        if (right->visible) pieces.push_back({"btn_right", right->getBounds(space)});
        rt::DisplayObjectPtr icon;
        for (const auto& child : box->children())
            if (child->name.rfind("icon_tormello_", 0) == 0) icon = child;
        if (icon) pieces.push_back({icon->name, icon->getBounds(space)});
        for (std::size_t i = 0; i < pieces.size(); ++i)
            for (std::size_t j = i + 1; j < pieces.size(); ++j)
                EXPECT_FALSE(overlap(pieces[i].second, pieces[j].second))
                    << pieces[i].first << " covers " << pieces[j].first;

        rt::Rect face = box->getChildByName("bg")->getBounds(space);
        for (const auto& [name, r] : pieces) {
            EXPECT_GE(r.x, face.x) << name;
            EXPECT_LE(r.right(), face.right()) << name;
            EXPECT_GE(r.y, face.y) << name;
            EXPECT_LE(r.bottom(), face.bottom()) << name;
        }
        rt::Rect buttons = ok->getBounds(space);
        const double lift = 40 * Globals::scaleFactor;
        double above = std::max(column.bottom(), icon ? icon->getBounds(space).bottom() : 0.0);
        EXPECT_LE(buttons.y - above, lift + 1) << "room left empty over the buttons";
        EXPECT_LE(face.bottom() - buttons.bottom(), 40) << "room left empty under the buttons";
        if (icon) {
            rt::Rect r = icon->getBounds(space);
            EXPECT_TRUE(r.y < column.bottom() && column.y < r.bottom()) << "the icon floats apart from the text";
            EXPECT_LE(r.right(), column.x) << "the icon stands left of the text";
        }

        rt::Rect onScreen = box->getChildByName("bg")->getBounds(box->parent());
        double top = onScreen.y, bottom = Globals::containerH - onScreen.bottom();
        EXPECT_GE(top, 0);
        EXPECT_GE(bottom, 0);
        EXPECT_NEAR(top, bottom, 1) << "centred on the screen's height";
    }

    rt::TextFieldPtr panelField() { return textAt(app_->popupTormello, "cont_mc/desc_txt"); }
};

TEST_P(PanelLayoutTest, CardReadsAtAGlance) {
    for (const char* road : {ROMA, "T1%7CXX%20Settembre%20della%20Vittoria%20e%20dei%20Caduti%7Cx%7C0%7CVia%7CZ1",
                             "T2%7CEmilia%7Cx%7C7%7CVia%7CZ2"}) {
        SCOPED_TRACE(road);
        app_->closePopup();
        tapRoad(road);
        auto box = boxOf(app_->fusionPopup);
        const rt::DisplayObject* space = box.get();
        std::vector<std::pair<std::string, rt::Rect>> texts;
        rt::Rect column = ink(cardText("desc_txt"), space);
        texts.push_back({"street_txt", ink(cardText("street_txt"), space)});
        texts.push_back({"desc_txt", column});
        if (!cardText("priority_txt")->text().empty()) {
            texts.push_back({"priority_txt", ink(cardText("priority_txt"), space)});
            texts.push_back({"priority_value_txt", ink(cardText("priority_value_txt"), space)});
        }
        expectReadable(app_->fusionPopup, texts, column);
    }
}

TEST_P(PanelLayoutTest, PassagePanelReadsAtAGlance) {
    struct Outcome {
        const char* report;
        const char* serviceEnd;
        const char* road = ROMA;
        // The relative times the panel shows beside or under its dates.
        const char* lastAgo = "";
        const char* nextIn = "";
    };
    const char* const EMILIA = "T2%7CEmilia%7Cx%7C7%7CVia%7CZ2";
    for (Outcome o : {Outcome{RUNNING, "2015-02-05 10:30:00.0", ROMA, "30 min fa", "tra 1 ora"},
                      Outcome{RUNNING, "2015-02-05 09:00:00.0", ROMA, "2 ore fa"},
                      Outcome{STOPPED, "2015-02-05 09:00:00.0", ROMA, "2 ore fa"},
                      Outcome{RUNNING, "2015-02-05 10:59:30.0", ROMA, "adesso", "tra 1 ora"},
                      Outcome{RUNNING, "2015-02-05 10:01:00.0", ROMA, "59 min fa", "tra 30 min"},
                      Outcome{RUNNING, "2015-02-05 09:00:00.0", EMILIA, "2 ore fa", "tra 4 ore"}}) {
        SCOPED_TRACE(std::string(o.serviceEnd) + " " + o.road);
        report(o.report);
        app_->closePopup();
        openPanel(o.serviceEnd, o.road);
        services_.advance(1000);
        auto field = panelField();
        auto box = boxOf(app_->popupTormello);
        auto shown = [&](const char* name) {
            auto relative = textAt(app_->popupTormello, std::string("cont_mc/") + name);
            return relative ? relative->text() : "";
        };
        EXPECT_EQ(shown("relative_last_txt"), o.lastAgo);
        EXPECT_EQ(shown("relative_next_txt"), o.nextIn);
        rt::Rect column = ink(field, box.get());
        // With the lines other parts of the app add under the text: they
        // belong to the column and must not run into anything either.
        std::vector<std::pair<std::string, rt::Rect>> texts = lineInks(field, box.get());
        for (const auto& child : box->children()) {
            auto line = std::dynamic_pointer_cast<rt::TextField>(child);
            if (!line || line == field || line->text().empty()) continue;
            rt::Rect r = ink(line, box.get());
            texts.push_back({line->name, r});
            if (r.y >= column.bottom() - 1) column.height = std::max(column.height, r.bottom() - column.y);
        }
        expectReadable(app_->popupTormello, texts, column);
        // Every line keeps the margin the text wraps to, the relative times
        // beside the headings too.
        rt::Rect wrap = field->getBounds(box.get());
        for (const auto& [name, r] : texts) EXPECT_LE(r.right(), wrap.right() + 0.5) << name << " runs into the margin";

        // The blank that opens " Ultimo passaggio: " (and the lines of a
        // snowplow at work) stays in the text but draws no indent: every
        // line's first letter stands on the same edge.
        std::vector<double> starts;
        for (int i = 0; i < street_card::shownLines(*field); ++i) {
            const auto& line = field->lines()[i];
            double x = line.x;
            bool letter = false;
            for (const auto& run : line.runs) {
                for (std::size_t k = 0; k < run.text.size() && !letter; ++k) {
                    if (run.text[k] != ' ') {
                        letter = true;
                        break;
                    }
                    x += rt::Runtime::textMeasure().width(" ", run.format);
                }
                if (letter) break;
            }
            if (letter) starts.push_back(x);
        }
        ASSERT_GE(starts.size(), 3u);
        for (double x : starts) EXPECT_NEAR(x, starts.front(), 1) << "a line starts indented";
    }
}

// Lines added under a panel's text take their room: the buttons and the
// icon move down, nothing covers them, the box stays centred.
TEST_P(PanelLayoutTest, RoomForMoreUnderTheText) {
    openPanel("2015-02-05 10:30:00.0");
    services_.advance(1000);
    auto box = boxOf(app_->popupTormello);
    double buttonsBefore = box->getChildByName("ok_btn")->y;
    auto more = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(box->getChildByName("more_mc"));
    ASSERT_NE(more, nullptr);
    auto line = std::make_shared<rt::TextField>();
    line->setBoxSize(280, 60);
    more->addChild(line);
    street_card::layOutPassagePanel(box);
    EXPECT_NEAR(box->getChildByName("ok_btn")->y, buttonsBefore + 60 + 8, 1e-6);
    rt::Rect text = ink(panelField(), box.get());
    rt::Rect added = more->getBounds(box.get());
    EXPECT_GE(added.y, text.bottom());
    // Under the lines other parts of the app keep there.
    for (const auto& child : box->children())
        if (auto line = std::dynamic_pointer_cast<rt::TextField>(child);
            line && line->name != "desc_txt" && !line->text().empty() && line->y >= text.y)
            EXPECT_GE(added.y, line->y + line->height()) << line->name;
    rt::Rect column{text.x, text.y, text.width, added.bottom() - text.y};
    expectReadable(app_->popupTormello, {{"desc_txt", text}, {"more_mc", added}}, column);

    // A line put straight into the box, lower than all that, counts as
    // well, and the room for more moves under it.
    auto loose = std::make_shared<rt::TextField>();
    loose->setBoxSize(280, 40);
    loose->setText("una riga in più");
    loose->x = text.x;
    loose->y = added.bottom() + 6;
    box->addChild(loose);
    street_card::layOutPassagePanel(box);
    added = more->getBounds(box.get());
    EXPECT_NEAR(added.y, loose->y + loose->height() + 8, 1e-6);
    column.height = added.bottom() - column.y;
    expectReadable(app_->popupTormello,
                   {{"desc_txt", text}, {"more_mc", added}, {"loose", loose->getBounds(box.get())}}, column);
}

// A name longer than any street stays on the screen: the card's text
// scrolls in its list and the buttons stay in reach.
TEST_P(PanelLayoutTest, EndlessNameScrollsInsideTheScreen) {
    std::string name;
    for (int i = 0; i < 40; ++i) name += "Strada%20Lunghissima%20";
    tapRoad("T9%7C" + name + "%7Cx%7C1.5%7CVia%7CZ3");
    auto box = boxOf(app_->fusionPopup);
    rt::Rect onScreen = box->getChildByName("bg")->getBounds(box->parent());
    EXPECT_GE(onScreen.y, 0);
    EXPECT_LE(onScreen.bottom(), Globals::containerH);
    std::shared_ptr<rt::TouchList> list;
    for (const auto& child : box->children())
        if (auto l = std::dynamic_pointer_cast<rt::TouchList>(child)) list = l;
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->maxScroll(), 0);
    EXPECT_LE(list->y + list->listHeight(), box->getChildByName("ok_btn")->y) << "the list's window runs under the buttons";
    EXPECT_LE(box->getChildByName("ok_btn")->y - (list->y + list->listHeight()), 40 * Globals::scaleFactor + 1)
        << "the list stops short of the room it has";
    rt::Rect face = box->getChildByName("bg")->getBounds(box.get());
    EXPECT_LE(box->getChildByName("ok_btn")->getBounds(box.get()).bottom(), face.bottom());
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelLayoutTest,
                         ::testing::Values(Screen{"480x800", 480, 800, 0.75}, Screen{"640x960", 640, 960, 1},
                                           Screen{"640x1136", 640, 1136, 1},
                                           Screen{"1080x1920", 1080, 1920, 1.6875}),
                         [](const auto& info) { return std::string("s") + std::to_string(int(info.param.width)) + "x" +
                                                       std::to_string(int(info.param.height)); });

}  // namespace
