/*
 * Builds a fixed display tree and writes what reaches it into a FakeAppLog shared with the test.
 * start() adds the tree and its listeners, sets the timer and then, as Setup asks, opens the web
 * view, sends a request and starts a worker thread. It takes its services from rt::Runtime, so
 * those must be in place first. The worker answers through the clock's queue, and
 * busyInBackground() stays true until that answer has been handled.
 */
#pragma once
// A small app for runner tests: a button with a label, an input field,
// texts placed around the screen, a timer that flips a flag at 1000 ms, and
// optionally a map web view that cancels the page's event addresses.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/HostedApp.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Geolocation.h"
#include "runtime/services/HttpClient.h"
#include "runtime/services/KeyValueStore.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/UrlOpener.h"
#include "runtime/services/WebView.h"
#include "runtime/time/Clock.h"

// The members have no lock. Even the worker's answer is appended from a callback posted to the
// clock, not from the thread itself, so keep new writes inside such callbacks too.
struct FakeAppLog {
    int clicks = 0;
    int cardClicks = 0;
    int overlayClicks = 0;
    bool timerFired = false;
    std::vector<std::string> pageEvents;
    std::vector<std::string> completedAt;  // the page's location at each COMPLETE
    std::vector<double> answeredAt;        // clock time of each HTTP completion
    std::vector<double> workerAnsweredAt;  // clock time of the worker's answer
    std::vector<std::string> pointer;      // "down x,y", "move x,y", "up", "click", ...
    std::vector<std::string> keys;         // one entry per key the field heard
    std::vector<std::string> positions;    // "lat lng speed" of each position update
    std::vector<std::string> resizes;      // "WxH" at each RESIZE
};

class FakeApp : public common::HostedApp {
  public:
    // The app keeps its own copy. brokenState is read at every describeState() and requestOnClick
    // at every click; the other switches take effect once, in start().
    struct Setup {
        bool withWebView = true;
        bool sendRequest = false;
        bool brokenState = false;     // describeState throws, as a faulty app might
        int workerMs = 0;             // a worker thread answers after this long (0: none)
        bool requestOnClick = false;  // each click of the button sends a request
    };
    FakeApp(std::shared_ptr<FakeAppLog> log, Setup setup) : log_(std::move(log)), setup_(setup) {}

    // The root must end in a slash, because hostUrl() appends "app-services/" directly to it.
    void setHostRoot(const std::string& url) override { host_ = url; }
    std::string hostUrl() const override { return host_ + "app-services/"; }
    nlohmann::json describeState() const override {
        // Indexing a non-const object by an absent key adds a null, and reading that null as a
        // string throws.
        if (setup_.brokenState) return nlohmann::json::object()["missing"].get<std::string>();
        return {{"currentSection", "mappa"},
                {"timerFired", log_->timerFired},
                {"clicks", log_->clicks}};
    }

    void start(rt::Stage& stage) override {
        root_ = std::make_shared<rt::Sprite>();
        root_->name = "tormello";
        stage.addChild(root_);

        auto button = std::make_shared<rt::Sprite>();
        button->name = "btn";
        button->x = 100;
        button->y = 400;
        button->graphics().beginFill(0x3366CC);
        button->graphics().drawRect(0, 0, 200, 80);
        button->graphics().endFill();
        // Keeps the label inside from becoming the pointer target, so a press on the text counts
        // as one on the button.
        button->mouseChildren = false;
        auto log = log_;
        // Captures the app as well as the log, because sendRequest() is a member; the app must be
        // alive whenever the button is clicked.
        button->addEventListener(rt::EventType::CLICK, [this, log](rt::Event&) {
            ++log->clicks;
            log->pointer.push_back("click");
            if (setup_.requestOnClick) sendRequest();
        });
        // Rounds stage coordinates to whole numbers, so a press at 149.6, 420.2 is logged as "down
        // 150,420".
        auto at = [](const char* what, rt::Event& e) {
            auto& p = static_cast<rt::PointerEvent&>(e);
            return std::string(what) + " " + std::to_string(std::lround(p.stageX)) + "," +
                   std::to_string(std::lround(p.stageY));
        };
        button->addEventListener(rt::EventType::MOUSE_DOWN, [log, at](rt::Event& e) {
            log->pointer.push_back(at("down", e));
        });
        button->addEventListener(rt::EventType::MOUSE_UP,
                                 [log, at](rt::Event& e) { log->pointer.push_back(at("up", e)); });
        button->addEventListener(rt::EventType::ROLL_OUT,
                                 [log](rt::Event&) { log->pointer.push_back("rollOut"); });
        button->addEventListener(rt::EventType::RELEASE_OUTSIDE,
                                 [log](rt::Event&) { log->pointer.push_back("releaseOutside"); });
        stage.addEventListener(rt::EventType::MOUSE_MOVE,
                               [log, at](rt::Event& e) { log->pointer.push_back(at("move", e)); });
        stage.addEventListener(rt::EventType::RESIZE, [log, &stage](rt::Event&) {
            log->resizes.push_back(std::to_string(stage.stageWidth()) + "x" +
                                   std::to_string(stage.stageHeight()));
        });
        rt::Runtime::geolocation().addEventListener(rt::EventType::UPDATE, [log](rt::Event& e) {
            auto& g = static_cast<rt::GeolocationEvent&>(e);
            std::ostringstream o;
            o << g.latitude << " " << g.longitude << " " << g.speed;
            log->positions.push_back(o.str());
        });
        root_->addChild(button);
        button->addChild(text("label", "Avanti", 20, 20));

        // These three are added in an order that differs from their places on screen: "a" is at
        // the top, and "c" stands left of "b" on the row at y 700.
        root_->addChild(text("b", "Basso destra", 300, 700));
        root_->addChild(text("a", "Alto", 300, 10));
        root_->addChild(text("c", "Basso sinistra", 10, 700));
        // Three texts that should not be seen, each for a different reason: not visible, alpha 0,
        // and placed far to the right at x 2000.
        auto hidden = text("h", "Nascosto", 10, 10);
        hidden->visible = false;
        root_->addChild(hidden);
        auto clear = text("z", "Trasparente", 10, 10);
        clear->alpha = 0;
        root_->addChild(clear);
        root_->addChild(text("o", "Fuori", 2000, 10));

        // A clip whose label lies on its own background button.
        auto card = std::make_shared<rt::Sprite>();
        card->name = "card";
        card->x = 350;
        card->y = 300;
        auto bg = std::make_shared<rt::Sprite>();
        bg->name = "bg";
        bg->graphics().beginFill(0xEEEEEE);
        bg->graphics().drawRect(0, 0, 250, 60);
        bg->graphics().endFill();
        // A click here also reaches two services, the URL opener and the preferences. The title on
        // top ignores the mouse, so clicking its text lands on this background.
        bg->addEventListener(rt::EventType::CLICK, [log](rt::Event&) {
            ++log->cardClicks;
            rt::Runtime::urls().open("tel:800112112");
            rt::Runtime::prefs().put("legendaVisualizzata", true);
        });
        card->addChild(bg);
        card->addChild(text("title", "Scheda", 10, 10));
        root_->addChild(card);

        // Covered only if the web view is made: the text spans y 150 to 190 and the view's port y
        // 100 to 250.
        root_->addChild(text("map", "Sotto la mappa", 10, 150));
        // An opaque strip and a text above it, a text below it.
        root_->addChild(text("buried", "Sepolto", 10, 500));
        // Later children are drawn above earlier ones, so the order of these calls matters. The
        // strip spans y 490 to 550 and hides "buried" at y 500 to 540, while "onStrip", added
        // after it, stays on top.
        auto strip = std::make_shared<rt::Sprite>();
        strip->graphics().beginFill(0x222222);
        strip->graphics().drawRect(0, 490, 640, 60);
        strip->graphics().endFill();
        root_->addChild(strip);
        root_->addChild(text("onStrip", "Sopra", 300, 500));

        // A text under an overlay drawn above it.
        root_->addChild(text("under", "Coperto", 10, 820));
        auto overlay = std::make_shared<rt::Sprite>();
        overlay->name = "overlay";
        overlay->y = 800;
        // Half transparent, unlike the strip: the text at y 820 to 860 shows through, yet a click
        // there goes to the overlay, which spans y 800 to 900.
        overlay->graphics().beginFill(0x000000, 0.5);
        overlay->graphics().drawRect(0, 0, 640, 100);
        overlay->graphics().endFill();
        overlay->addEventListener(rt::EventType::CLICK,
                                  [log](rt::Event&) { ++log->overlayClicks; });
        root_->addChild(overlay);

        auto field = std::make_shared<rt::TextField>();
        field->name = "field";
        field->type = rt::TextFieldType::Input;
        field->x = 50;
        field->y = 600;
        field->setBoxSize(300, 40);
        root_->addChild(field);
        field->addEventListener(rt::EventType::KEY_DOWN, [log](rt::Event& e) {
            auto& k = static_cast<rt::KeyEvent&>(e);
            // A key with a code is logged by number, so code 13 gives "#13"; with code 0 the typed
            // text is logged instead.
            log->keys.push_back(k.keyCode ? "#" + std::to_string(k.keyCode) : k.text);
        });

        // Styled texts, kept out of sight: one style, and HTML in two.
        auto styled = text("styled", "Rosso", 10, 10);
        rt::TextFormat red;
        red.color = 0xCC0000;
        red.size = 30;
        red.bold = true;
        styled->setDefaultTextFormat(red);
        // Set again because text() had already set it before the red format became the default.
        styled->setText("Rosso");
        styled->visible = false;
        root_->addChild(styled);
        auto mixed = text("mixed", "", 10, 10);
        mixed->setHtmlText("<b>Via</b> <u>Roma</u>");
        mixed->visible = false;
        root_->addChild(mixed);

        rt::Runtime::clock().callLater(1000, [log] { log->timerFired = true; });

        if (setup_.withWebView) {
            web_ = rt::Runtime::webViews().createWebView();
            web_->setViewPort({0, 100, 640, 150});  // above "Sotto la mappa"
            web_->setStage(&stage);
            // Added before the first loadURL so that no address change is missed. Addresses
            // containing "_event_" are logged and cancelled, which keeps the page where it is;
            // others go ahead unlogged.
            web_->addEventListener(rt::EventType::LOCATION_CHANGING, [log](rt::Event& e) {
                auto& change = static_cast<rt::LocationChangeEvent&>(e);
                if (change.location.find("_event_") != std::string::npos) {
                    e.preventDefault();
                    log->pageEvents.push_back(change.location);
                }
            });
            // A raw pointer, because a listener holding the shared pointer to its own view would
            // form a cycle and the view would never be freed.
            auto web = web_.get();
            web_->addEventListener(rt::EventType::COMPLETE, [log, web](rt::Event&) {
                log->completedAt.push_back(web->location());
            });
            web_->loadURL("http://127.0.0.1:1/app-services/mappa-11.php");
            web_->loadURL("javascript:setZoom(11)");
        }
        if (setup_.sendRequest) sendRequest();
        if (setup_.workerMs > 0) {
            // Set before the thread starts, so the app already counts as busy when start()
            // returns.
            busy_ = std::make_shared<std::atomic<bool>>(true);
            rt::Clock* clock = &rt::Runtime::clock();
            worker_ = std::thread([clock, log, busy = busy_, ms = setup_.workerMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                // The flag is cleared here, after the answer is logged, and not when the sleep
                // ends. With workerMs at 50 the app stays busy past 50 ms until the clock runs
                // this callback.
                clock->post([clock, log, busy] {
                    log->workerAnsweredAt.push_back(clock->now());
                    *busy = false;
                });
            });
        }
    }
    // Without a worker busy_ is null and the answer is false.
    bool busyInBackground() const override { return busy_ && *busy_; }
    ~FakeApp() override {
        // Destroying a thread that is still joinable ends the program, so this waits out whatever
        // is left of the sleep. It also means the thread has finished using the clock, which must
        // therefore outlive the app.
        if (worker_.joinable()) worker_.join();
    }

  private:
    void sendRequest() {
        rt::HttpRequest r;
        r.method = "POST";
        r.url = hostUrl() + "register.xml";
        r.fields = {{"nome", "Anna"}, {"provincia", "1"}};
        auto log = log_;
        // The response is not looked at, so failed and successful answers are logged alike. Only
        // the log is captured, which lets an answer arrive after the app is gone.
        rt::Runtime::http().send(r, [log](const rt::HttpResponse&) {
            log->answeredAt.push_back(rt::Runtime::clock().now());
        });
    }

    // Returns a 250 x 40 field that ignores the mouse, so clicks pass to what lies beneath. It has
    // no parent until the caller adds it.
    static std::shared_ptr<rt::TextField> text(const std::string& name, const std::string& t,
                                               double x, double y) {
        auto f = std::make_shared<rt::TextField>();
        f->name = name;
        f->setText(t);
        f->x = x;
        f->y = y;
        f->setBoxSize(250, 40);
        f->mouseEnabled = false;
        return f;
    }

    std::shared_ptr<FakeAppLog> log_;
    Setup setup_;
    // Used until setHostRoot() replaces it.
    std::string host_ = "http://127.0.0.1:1/";
    std::shared_ptr<rt::Sprite> root_;
    std::shared_ptr<rt::WebView> web_;
    // Shared with the worker and its posted callback, so the flag is still valid if that callback
    // runs after the app is destroyed.
    std::shared_ptr<std::atomic<bool>> busy_;
    std::thread worker_;
};
