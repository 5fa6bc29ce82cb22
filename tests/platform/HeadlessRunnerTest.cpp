#include "platform/headless/HeadlessRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "FakeApp.h"
#include "platform/common/ScreenSize.h"
#include "platform/headless/HttpClientScripted.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"

using common::RunnerOptions;
using headless::HeadlessRunner;
using nlohmann::json;

namespace {

// A test first adjusts options if it needs to, then calls make(), then run(). The runner is null
// until make() has been called. The log is shared with the application, so a test can read what
// happened there without going through a command.
class RunnerTest : public ::testing::Test {
  protected:
    // Builds and starts the runner. Without a factory the runner gets a null http part.
    // networkWaitMs is the real time the runner may spend waiting for outstanding work; the tests
    // with slow threads raise it, the others leave it at 0. Options are handed over here, so
    // changes to them belong before this call.
    void make(FakeApp::Setup setup = {}, HeadlessRunner::HttpFactory http = nullptr,
              long networkWaitMs = 0) {
        HeadlessRunner::Parts parts;
        parts.app = std::make_unique<FakeApp>(log, setup);
        parts.http = std::move(http);
        parts.networkWaitMs = networkWaitMs;
        // This is 2015-02-05T09:30:00Z, fixed so that runs do not depend on today's date.
        options.wallStartMs = 1423128600000;
        runner = std::make_unique<HeadlessRunner>(options, std::move(parts));
        runner->start();
    }
    json run(const std::string& line) { return runner->execute(line); }

    // A scripted network whose answers take latencyMs of virtual time.
    static HeadlessRunner::HttpFactory scripted(double latencyMs) {
        // The client is built on the clock the runner passes in, so latencyMs is measured in the
        // same time that wait advances. Only the register.xml address has an answer.
        return [latencyMs](rt::Clock& clock) {
            auto c = std::make_unique<headless::HttpClientScripted>(clock);
            c->reply("http://127.0.0.1:1/app-services/register.xml", "<ok/>", latencyMs);
            return c;
        };
    }

    RunnerOptions options;
    std::shared_ptr<FakeAppLog> log = std::make_shared<FakeAppLog>();
    std::unique_ptr<HeadlessRunner> runner;
};

// Each line's reply must refuse with a reason that contains errorPart.
struct Refusal {
    const char* line;
    // A fragment of the message, so the rest of the wording can change without breaking the tests.
    const char* errorPart;
};

void expectRefusals(const std::function<json(const std::string&)>& run,
                    std::initializer_list<Refusal> cases) {
    for (const auto& c : cases) {
        json reply = run(c.line);
        // json::value throws on anything that is not an object, so the helper stops here first.
        // The ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(reply.is_object()) << c.line;
        EXPECT_EQ(reply["ok"], false) << c.line;
        EXPECT_NE(reply.value("error", "").find(c.errorPart), std::string::npos)
            << c.line << " -> " << reply.dump();
    }
}

TEST_F(RunnerTest, BadCommandsAnswerWithAnErrorAndTheRunGoesOn) {
    make();
    expectRefusals([this](const std::string& l) { return run(l); },
                   {
                       {"jump 3", "unknown command"},
                       {"WAIT 10", "unknown command"},
                       {"wait", "milliseconds"},
                       {"wait abc", "milliseconds"},
                       {"wait -5", "milliseconds"},
                       {"wait 10ms", "milliseconds"},
                       {"tap", "PATH"},
                       {"tap nosuch/child", "no object"},
                       {"tap \"Nessun testo\"", "no tappable text"},
                       {"tap \"Avanti", "quotes"},
                       {"tap \"Nascosto\"", "no tappable text"},
                       {"type", "PATH"},
                       {"type tormello/btn ciao", "no text field"},
                       {"type tormello/label ciao", "no text field"},
                       {"page", "EVENT"},
                       {"page layer_clicked_event_ due parole", "percent-encoded"},
                       {"texts now", "no argument"},
                       {"tree nosuch", "no object"},
                       {"screenshot", "FILE"},
                       {"screenshot /tmp/x.png", "not available"},
                   });
    // The refused lines must leave the runner usable, so a plain command has to succeed after
    // them.
    EXPECT_EQ(run("wait 10")["ok"], true);
}

TEST_F(RunnerTest, ActivateAndDeactivateReachTheStage) {
    make();
    // The stage is published in the runtime services once the runner has started, so this lookup
    // must follow make().
    rt::Stage* stage = rt::Runtime::services().stage;
    ASSERT_NE(stage, nullptr);
    std::vector<std::string> heard;
    stage->addEventListener(rt::EventType::ACTIVATE,
                            [&](rt::Event&) { heard.push_back("activate"); });
    stage->addEventListener(rt::EventType::DEACTIVATE,
                            [&](rt::Event&) { heard.push_back("deactivate"); });
    EXPECT_EQ(run("deactivate")["ok"], true);
    EXPECT_EQ(run("activate")["ok"], true);
    json bad = run("activate now");
    EXPECT_EQ(bad["ok"], false);
    EXPECT_NE(bad.value("error", "").find("no argument"), std::string::npos) << bad.dump();
    // The refused "activate now" must not have sent an event: two entries, not three.
    EXPECT_EQ(heard, (std::vector<std::string>{"deactivate", "activate"}));
}

TEST_F(RunnerTest, AFaultInTheAppIsAnsweredAndTheRunGoesOn) {
    // The application is set up so that asking for its state goes wrong; the runner has to turn
    // that into a reply instead of ending the run.
    make({.brokenState = true});
    json reply = run("state");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find("failed"), std::string::npos);
    // The clock still stands at 0 after the fault, so one millisecond brings it to exactly 1.
    EXPECT_EQ(run("wait 1")["now"], 1);
}

TEST_F(RunnerTest, ScriptGivesOneReplyPerCommandSkippingBlanksAndComments) {
    make();
    // Seven lines, of which the comment, the empty one and the one with only spaces give no reply.
    // That leaves four: wait, bogus, tap and state, in that order.
    std::istringstream in("# a comment\n\nwait 5\nbogus\n   \ntap \"Avanti\"\nstate\n");
    std::ostringstream out;
    runner->run(in, out);
    std::istringstream lines(out.str());
    std::vector<json> replies;
    // A reply must fit on one line, since each line is parsed as a complete JSON document.
    for (std::string l; std::getline(lines, l);) replies.push_back(json::parse(l));
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0]["now"], 5);
    EXPECT_EQ(replies[1]["ok"], false);
    EXPECT_EQ(replies[2]["ok"], true);
    EXPECT_EQ(replies[3]["state"]["clicks"], 1);
}

TEST_F(RunnerTest, WaitMovesTheVirtualClockExactly) {
    make();
    // The timer is due at 1000 ms, so the first wait stops one millisecond short of it and the
    // second lands on it. A clock that rounded to whole frames would fail one of the two.
    EXPECT_EQ(run("wait 999")["now"], 999);
    EXPECT_FALSE(log->timerFired);
    EXPECT_EQ(run("wait 1")["now"], 1000);
    EXPECT_TRUE(log->timerFired);
    EXPECT_EQ(run("state")["state"]["timerFired"], true);
    // Frames ran on the way: 1000 ms hold 60 of them.
    EXPECT_EQ(runner->services().clock().frameCount(), 60u);
}

TEST_F(RunnerTest, TapsByPathAndByText) {
    make();
    // Five ways to the same button: full path, bare name, its text, part of its text ("vant" in
    // "Avanti"), and the label inside it. Each must add one click.
    for (const char* line :
         {"tap tormello/btn", "tap btn", "tap \"Avanti\"", "tap \"vant\"", "tap btn/label"}) {
        json reply = run(line);
        EXPECT_EQ(reply["ok"], true) << line << " " << reply.dump();
    }
    EXPECT_EQ(log->clicks, 5);
    // The centre of the button with its label: x 100..370, y 400..480.
    json reply = run("tap btn");
    // Halfway along each side: (100 + 370) / 2 = 235 and (400 + 480) / 2 = 440.
    EXPECT_EQ(reply["x"], 235);
    EXPECT_EQ(reply["y"], 440);
    EXPECT_EQ(reply["hit"], "tormello/btn");
}

TEST_F(RunnerTest, TapByTextReachesTheLabelsOwnClipButNotAnOverlayAboveIt) {
    make();
    json reply = run("tap \"Scheda\"");
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["hit"], "tormello/card/bg");
    EXPECT_EQ(log->cardClicks, 1);
    // "Coperto" can be seen through its overlay, but a tap there would land on the overlay. The
    // command refuses instead of tapping the wrong object, and the overlay's own count stays 0 at
    // the end.
    EXPECT_EQ(run("tap \"Coperto\"")["ok"], false);
    // Artwork that takes no tap, over nothing that does.
    auto deco = std::make_shared<rt::Sprite>();
    deco->name = "deco";
    // Drawn and visible, but not a target for the pointer. Placed at the bottom of the stage, it
    // has nothing tappable behind it, so the path is found and the refusal comes from the hit
    // test.
    deco->mouseEnabled = false;
    deco->graphics().beginFill(0x999999);
    deco->graphics().drawRect(0, 0, 50, 50);
    deco->graphics().endFill();
    deco->x = 600;
    deco->y = 910;
    runner->services().stage().addChildAt(deco, 0);
    json bare = run("tap deco");
    EXPECT_EQ(bare["ok"], false) << bare.dump();
    EXPECT_NE(bare["error"].get<std::string>().find("nothing takes a tap"), std::string::npos);
    EXPECT_EQ(log->overlayClicks, 0);
}

TEST_F(RunnerTest, TapOnAHiddenObjectIsRefused) {
    make();
    run("tap btn");
    // Set directly on the object, so the next tap has to look at the current state and not at what
    // the earlier tap found.
    runner->services().stage().findByPath("tormello/btn")->visible = false;
    EXPECT_EQ(run("tap btn")["ok"], false);
    EXPECT_EQ(run("tap \"Avanti\"")["ok"], false);
    EXPECT_EQ(log->clicks, 1);
}

TEST_F(RunnerTest, TypeReplacesTheFieldsText) {
    make();
    EXPECT_EQ(run("type field Via Roma")["text"], "Via Roma");
    // After C++ unescaping the line reads type tormello/field "Città \"alta\"". The outer quotes
    // delimit the text and the escaped ones become part of it.
    EXPECT_EQ(run("type tormello/field \"Città \\\"alta\\\"\"")["text"], "Città \"alta\"");
    // Leaving out the text is valid and empties the field.
    EXPECT_EQ(run("type field")["text"], "");
}

TEST_F(RunnerTest, TextsAreTheVisibleOnesTopToBottomThenLeftToRight) {
    make();
    // Not listed: hidden, transparent, off the screen, under the web view,
    // under an opaque strip. Under a half-transparent overlay is seen.
    json reply = run("texts");
    EXPECT_EQ(reply, json({{"texts",
                            {"Alto", "Scheda", "Avanti", "Sopra", "Basso sinistra", "Basso destra",
                             "Coperto"}}}));
    // Text that is covered cannot be tapped either, so a script cannot act on something a user
    // would not see.
    EXPECT_EQ(run("tap \"Sotto la mappa\"")["ok"], false);
    EXPECT_EQ(run("tap \"Sepolto\"")["ok"], false);
}

TEST_F(RunnerTest, PageReportsAnEventThroughTheWebView) {
    make();
    json reply = run("page layer_clicked_event_ T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3");
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["cancelled"], true);
    // The event name and its argument are joined and resolved against the application's base
    // address. The %7C sequences stay encoded all the way to the application.
    std::string expected =
        "http://127.0.0.1:1/app-services/layer_clicked_event_T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";
    EXPECT_EQ(reply["url"], expected);
    ASSERT_EQ(log->pageEvents.size(), 1u);
    EXPECT_EQ(log->pageEvents[0], expected);
    // The page the app loaded completed on its own; a cancelled address
    // loads nothing.
    EXPECT_EQ(log->completedAt,
              std::vector<std::string>{"http://127.0.0.1:1/app-services/mappa-11.php"});
    // An address the app lets through moves the page, which then completes.
    EXPECT_EQ(run("page mappa.html#map_js_loaded_event")["cancelled"], false);
    EXPECT_EQ(log->completedAt.back(),
              "http://127.0.0.1:1/app-services/mappa.html#map_js_loaded_event");
    EXPECT_EQ(log->completedAt.size(), 2u);
}

TEST_F(RunnerTest, PageWithoutAWebViewIsAnError) {
    make({.withWebView = false});
    json reply = run("page map_ready_event");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "no web view");
}

TEST_F(RunnerTest, StatementsAndRequestsAreThoseSinceTheLastCall) {
    headless::HttpClientScripted* scripted = nullptr;
    make({.sendRequest = true}, [&](rt::Clock& clock) {
        auto c = std::make_unique<headless::HttpClientScripted>(clock);
        // The runner owns the client; this pointer only shows, at the end of the test, that the
        // factory was called. No answer is scripted, and the request is recorded all the same.
        scripted = c.get();
        return c;
    });
    EXPECT_EQ(run("statements"), json({{"statements", {"javascript:setZoom(11)"}}}));
    // Reading empties the list, so the second call returns an empty array. The requests command
    // below works the same way.
    EXPECT_EQ(run("statements"), json({{"statements", json::array()}}));
    json requests = run("requests")["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["url"], "http://127.0.0.1:1/app-services/register.xml");
    EXPECT_EQ(requests[0]["form"], json({{"nome", "Anna"}, {"provincia", "1"}}));
    EXPECT_EQ(run("requests")["requests"], json::array());
    ASSERT_NE(scripted, nullptr);
}

// Answers every request from another thread after a real delay, as a
// network would.
class SlowClient : public rt::HttpClient {
  public:
    // posted, when given, counts the answers handed to the clock.
    SlowClient(rt::Clock& clock, int delayMs, std::atomic<int>* posted = nullptr)
        : clock_(clock), delayMs_(delayMs), posted_(posted) {}
    // Joins every worker before the members go away, because the threads still use clock_ and
    // posted_. The clock must therefore outlive this client.
    ~SlowClient() override {
        for (auto& t : threads_) t.join();
    }
    // Ignores what is asked and numbers requests from 1. The count of requests in flight rises at
    // once and falls only when the clock runs the posted answer, so an answer that has arrived but
    // was not delivered still counts as out.
    rt::HttpRequestId send(rt::HttpRequest, rt::HttpCompletion done) override {
        ++inFlight_;
        rt::HttpRequestId id = ++next_;
        // The request stays counted for good, which is what makes it look hung to the runner.
        if (delayMs_ < 0) return id;  // never answers
        threads_.emplace_back([this, done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            // The worker never calls done itself. It hands the completion to the clock, so the
            // application hears the answer when the clock runs its posted work.
            clock_.post([this, done] {
                --inFlight_;
                done(rt::HttpResponse{rt::HttpError::None, 200, "ok", {}});
            });
            // Raised after post() has returned, so a test that sees n here knows that n answers
            // are already with the clock.
            if (posted_) ++*posted_;
        });
        return id;
    }
    void cancel(rt::HttpRequestId) override {}
    int inFlight() const override { return inFlight_; }

  private:
    rt::Clock& clock_;
    // Real milliseconds, not virtual ones; a negative value means no answer at all.
    int delayMs_;
    std::atomic<int>* posted_;
    // Atomic because the count may be read while other threads are handing over answers.
    std::atomic<int> inFlight_{0};
    rt::HttpRequestId next_ = 0;
    std::vector<std::thread> threads_;
};

TEST_F(RunnerTest, NetworkCostsNoVirtualTime) {
    make(
        {.sendRequest = true},
        [](rt::Clock& clock) { return std::make_unique<SlowClient>(clock, 30); }, 10000);
    run("wait 1");
    ASSERT_EQ(log->answeredAt.size(), 1u);
    // The answer takes 30 real milliseconds, yet arrives at virtual time 0: the runner stands
    // still for it before moving the clock, well within its bound of 10000.
    EXPECT_EQ(log->answeredAt[0], 0);
}

TEST_F(RunnerTest, AHungRequestHoldsTheRunOnlyForTheBound) {
    make(
        {.sendRequest = true},
        [](rt::Clock& clock) { return std::make_unique<SlowClient>(clock, -1); }, 50);
    // The runner gives up after 50 real milliseconds and lets virtual time run on, so the wait
    // still ends at exactly 100 with the request unanswered.
    EXPECT_EQ(run("wait 100")["now"], 100);
    EXPECT_TRUE(log->answeredAt.empty());
    EXPECT_EQ(run("wait 100")["now"], 200);
}

// However soon the network answers, the app hears it only when time passes
// next: a command between two waits must see the same on any machine.
TEST_F(RunnerTest, AnAnswerBetweenWaitsWaitsForTheNextWait) {
    std::atomic<int> posted{0};
    make(
        {.requestOnClick = true},
        [&posted](rt::Clock& clock) { return std::make_unique<SlowClient>(clock, 0, &posted); },
        10000);
    // The answer may reach the clock while the tap itself settles or after:
    // either way it must wait at the gate.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Spins until n answers are with the clock. The deadline is real time, so a lost answer fails
    // the test instead of hanging it.
    auto answered = [&](int n) {
        while (posted < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return posted >= n;
    };
    run("wait 100");
    run("tap btn");
    ASSERT_TRUE(answered(1)) << "the network never answered";
    // A command that lets the app finish what was handed to it.
    run("tap field");
    EXPECT_TRUE(log->answeredAt.empty()) << "in before any time passed";
    // Posted by its thread but not yet delivered, so the client still counts it.
    EXPECT_EQ(rt::Runtime::http().inFlight(), 1) << "still out, for the app";
    run("wait 1");
    ASSERT_EQ(log->answeredAt.size(), 1u);
    // The first wait ended at 100 and the taps took no time. The answer is let in before the clock
    // moves, hence 100 and not 101.
    EXPECT_EQ(log->answeredAt[0], 100) << "as the wait begins";

    // An answer at the gate when the hold begins is held with the others.
    run("tap btn");
    ASSERT_TRUE(answered(2)) << "the network never answered";
    run("tap field");
    run("hold on");
    run("wait 10");
    EXPECT_EQ(log->answeredAt.size(), 1u);
    EXPECT_EQ(run("hold off")["released"], 1);
    ASSERT_EQ(log->answeredAt.size(), 2u);
    // 100 + 1 + 10 = 111: the held answer is delivered by "hold off" at the current time, without
    // another wait.
    EXPECT_EQ(log->answeredAt[1], 111);
}

TEST_F(RunnerTest, TheAppsOwnWorkersCostNoVirtualTimeEither) {
    // The same 30 real milliseconds as in the network test, but spent in a worker of the
    // application and with no network client supplied. The runner must wait for such work too.
    make({.workerMs = 30}, nullptr, 10000);
    run("wait 1");
    ASSERT_EQ(log->workerAnsweredAt.size(), 1u);
    EXPECT_EQ(log->workerAnsweredAt[0], 0);
}

TEST_F(RunnerTest, TreeShowsNamesFramesAndTexts) {
    make();
    json tree = run("tree btn")["tree"];
    EXPECT_EQ(tree["name"], "btn");
    EXPECT_EQ(tree["type"], "Sprite");
    EXPECT_EQ(tree["x"], 100);
    // Left, top, width and height: x runs from 100 to 370, so the width is 270, and y from 400 to
    // 480 gives 80.
    EXPECT_EQ(tree["bounds"], json({100, 400, 270, 80}));  // on the stage, with its label
    ASSERT_EQ(tree["children"].size(), 1u);
    EXPECT_EQ(tree["children"][0]["text"], "Avanti");
    EXPECT_EQ(run("tree")["tree"]["type"], "Stage");
}

TEST_F(RunnerTest, PressMoveAndReleaseAreSeparateSteps) {
    make();
    using V = std::vector<std::string>;
    json pressed = run("press btn");
    EXPECT_EQ(pressed, json({{"ok", true}, {"x", 235}, {"y", 440}, {"hit", "tormello/btn"}}));
    // Pressed and held: the pressed look, no click yet.
    EXPECT_EQ(log->pointer, V{"down 235,440"});
    EXPECT_EQ(run("move 240 450.5")["ok"], true);
    EXPECT_EQ(run("release"), json({{"ok", true}, {"x", 240}, {"y", 450.5}}));
    // The reply keeps the half pixel, 450.5, while the log shows it rounded to 451. The click
    // comes after the up, and only because the pointer is still over the button.
    EXPECT_EQ(log->pointer, (V{"down 235,440", "move 240,451", "up 240,451", "click"}));
    EXPECT_EQ(log->clicks, 1);

    // Dragged off the button and let go elsewhere: no click.
    log->pointer.clear();
    // Pressing by text aims at the label, so x is 245 here, not the 235 of the whole button.
    run("press \"Avanti\"");
    run("move 50 900");
    run("release");
    // The point 50,900 lies left of and below the button, so leaving it gives rollOut and letting
    // go gives releaseOutside in place of up and click.
    EXPECT_EQ(log->pointer, (V{"down 245,440", "move 50,900", "rollOut", "releaseOutside"}));
    EXPECT_EQ(log->clicks, 1);
}

TEST_F(RunnerTest, PointerStepsOutOfOrderAreRefused) {
    make();
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"move 10 10", "press first"},
                    {"release", "press first"},
                    {"press", "PATH"},
                    {"press nosuch", "no object"},
                    {"press \"Nascosto\"", "no tappable text"}});
    // From here a press is open, so a second press and a tap are both refused until it is
    // released.
    run("press btn");
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"press btn", "release it first"},
                    {"tap btn", "release it first"},
                    {"move 10", "X Y"},
                    {"move a b", "X Y"},
                    {"release now", "no argument"}});
    EXPECT_EQ(run("release")["ok"], true);
    // The refused commands neither ended the press nor clicked: the one click comes from the
    // release above.
    EXPECT_EQ(log->clicks, 1);
}

TEST_F(RunnerTest, KeysGoToTheFocusedFieldOneByOne) {
    make();
    // Nothing has focus yet, so a key has nowhere to go. The tap on the field below provides it.
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"key a", "focus"}, {"key", "TEXT"}});
    ASSERT_EQ(run("tap field")["ok"], true);
    using V = std::vector<std::string>;
    // A letter of two bytes is one key.
    EXPECT_EQ(run("key caffè")["text"], "caffè");
    EXPECT_EQ(log->keys, (V{"c", "a", "f", "f", "è"}));
    // The runner receives a backslash and a b, its notation for backspace. It removes the whole
    // "è", not just one of its two bytes.
    EXPECT_EQ(run("key \\b")["text"], "caff");
    EXPECT_EQ(log->keys.back(), "#8");
    // The quotes keep the trailing space, which the next line's result depends on.
    EXPECT_EQ(run("key \"e latte \"")["text"], "caffe latte ");
    // The runner reads x, an escaped backslash, y and two backspaces. These remove the y and then
    // the backslash, leaving only the x.
    EXPECT_EQ(run("key x\\\\y\\b\\b")["text"], "caffe latte x");
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"key \\q", "unknown escape"}, {"key ab\\", "lone"}});
    // A refused line types nothing at all.
    EXPECT_EQ(run("tree field")["tree"]["text"], "caffe latte x");
}

TEST_F(RunnerTest, PositionReportsOneUpdate) {
    make();
    using V = std::vector<std::string>;
    EXPECT_EQ(run("position 44.7 10.6 3.5")["ok"], true);
    // NaN is accepted for either of the first two numbers, in upper or lower case. A third number
    // left out is reported as 0, but NaN in its place is refused below.
    EXPECT_EQ(run("position NaN 10.6")["ok"], true);
    EXPECT_EQ(run("position 44.7 nan 1")["ok"], true);
    EXPECT_EQ(log->positions, (V{"44.7 10.6 3.5", "nan 10.6 0", "44.7 nan 1"}));
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"position", "LAT LNG"},
                    {"position 44.7", "LAT LNG"},
                    {"position a 10.6", "LAT LNG"},
                    {"position 44.7 10.6 fast", "LAT LNG"},
                    {"position 44.7 10.6 NaN", "LAT LNG"},
                    {"position 44.7 10.6 1 2", "LAT LNG"}});
    EXPECT_EQ(log->positions.size(), 3u);
}

TEST_F(RunnerTest, ADeviceWithoutAPositionSourceReportsNone) {
    // Has to come before make(), which hands the options to the runner.
    options.positionSource = false;
    make();
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"position 44.7 10.6", "no position source"}});
    EXPECT_TRUE(log->positions.empty());
    EXPECT_FALSE(rt::Runtime::geolocation().isSupported());
}

TEST_F(RunnerTest, HoldKeepsAnswersBackAcrossWaits) {
    make({.requestOnClick = true}, scripted(100));
    EXPECT_EQ(run("hold on"), json({{"ok", true}, {"holding", true}}));
    run("tap btn");
    run("wait 500");
    EXPECT_TRUE(log->answeredAt.empty());
    EXPECT_EQ(rt::Runtime::http().inFlight(), 1);  // still out, for the app
    EXPECT_EQ(run("hold off"), json({{"ok", true}, {"holding", false}, {"released", 1}}));
    ASSERT_EQ(log->answeredAt.size(), 1u);
    // The answer was due at 100 but held, and the clock stands at 500 when the hold ends.
    // Releasing it needs no further wait.
    EXPECT_NEAR(log->answeredAt[0], 500, 1e-6);
    EXPECT_EQ(run("hold off")["released"], 0);
    // Without the hold an answer comes after its latency: 99 ms not yet, 100 ms in.
    run("tap btn");
    run("wait 99");
    EXPECT_EQ(log->answeredAt.size(), 1u);
    run("wait 1");
    ASSERT_EQ(log->answeredAt.size(), 2u);
    // The second tap happens at 500, so with a latency of 100 the answer is due at 600.
    EXPECT_NEAR(log->answeredAt[1], 600, 1e-6);
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"hold", "on or off"}, {"hold maybe", "on or off"}});
}

TEST_F(RunnerTest, OpenedAndPrefsShowWhatTheAppHandedOutAndStored) {
    make();
    EXPECT_EQ(run("opened"), json({{"opened", json::array()}}));
    EXPECT_EQ(run("prefs"), json({{"prefs", json::object()}}));
    ASSERT_EQ(run("tap \"Scheda\"")["ok"], true);
    // A tap on the card hands out a telephone link and stores a preference. Reading the opened
    // links clears them, as the next line shows.
    EXPECT_EQ(run("opened"), json({{"opened", {"tel:800112112"}}}));
    EXPECT_EQ(run("opened"), json({{"opened", json::array()}}));
    EXPECT_EQ(run("prefs"), json({{"prefs", {{"legendaVisualizzata", true}}}}));
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"opened now", "no argument"}, {"prefs all", "no argument"}});
}

TEST_F(RunnerTest, ResizeGivesTheStageItsResizeEvent) {
    make();
    EXPECT_EQ(run("resize 960x640"), json({{"ok", true}, {"width", 960}, {"height", 640}}));
    EXPECT_EQ(log->resizes, std::vector<std::string>{"960x640"});
    EXPECT_EQ(rt::Runtime::services().stage->stageWidth(), 960);
    expectRefusals([this](const std::string& l) { return run(l); },
                   {{"resize", "WIDTHxHEIGHT"},
                    {"resize 960", "WIDTHxHEIGHT"},
                    {"resize 0x640", "WIDTHxHEIGHT"}});
    // Refused sizes, a width of zero among them, must not reach the stage as resize events.
    EXPECT_EQ(log->resizes.size(), 1u);
}

TEST_F(RunnerTest, TreeGivesTextStyles) {
    make();
    json styled = run("tree styled")["tree"];
    EXPECT_EQ(styled["color"], "#CC0000");
    EXPECT_EQ(styled["size"], 30);
    EXPECT_EQ(styled["bold"], true);
    EXPECT_EQ(styled["underline"], false);
    // A single style is given on the object itself; runs appear only when styles differ.
    EXPECT_FALSE(styled.contains("runs"));
    // Text in more than one style lists its runs.
    json mixed = run("tree mixed")["tree"];
    ASSERT_TRUE(mixed.contains("runs")) << mixed.dump();
    // Joining the matching runs makes the check independent of how finely the text is split.
    std::string bold, underlined;
    for (const auto& r : mixed["runs"]) {
        if (r["bold"] == true) bold += r["text"].get<std::string>();
        if (r["underline"] == true) underlined += r["text"].get<std::string>();
    }
    EXPECT_EQ(bold, "Via");
    EXPECT_EQ(underlined, "Roma");
    EXPECT_EQ(mixed["bold"], true);  // the first letter's style
}

TEST(RunnerOptionsTest, ParsesTheCommandLine) {
    std::string error;
    auto o = RunnerOptions::parse({"--headless", "--host", "http://127.0.0.1:8200/", "--storage",
                                   "/tmp/s", "--device", "iPhone OS 7.0.4 iPhone5,2", "--screen",
                                   "768x1024", "--dpi", "264", "--script", "tour.txt"},
                                  error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->host, "http://127.0.0.1:8200/");
    EXPECT_EQ(o->storageDir, "/tmp/s");
    EXPECT_EQ(o->script, "tour.txt");
    EXPECT_EQ(o->device.os, "iPhone OS 7.0.4 iPhone5,2");
    // No processor was given on the command line; it follows from the device description.
    EXPECT_EQ(o->device.cpuArchitecture, "ARM");
    EXPECT_EQ(o->device.screenResolutionX, 768);
    EXPECT_EQ(o->device.screenResolutionY, 1024);
    EXPECT_EQ(o->device.dpi, 264);
}

TEST(RunnerOptionsTest, SettingsAndThePositionSource) {
    std::string error;
    auto o = RunnerOptions::parse({"--set", "useFakeToday=true", "--set", "fakeToday=01/02/2015",
                                   "--set", "txt_InServizio=a=b", "--no-position-source"},
                                  error);
    ASSERT_TRUE(o) << error;
    using P = std::pair<std::string, std::string>;
    // Each setting is split at its first equals sign, so "txt_InServizio=a=b" keeps "a=b" as its
    // value. The order of the command line is kept.
    EXPECT_EQ(o->settings, (std::vector<P>{{"useFakeToday", "true"},
                                           {"fakeToday", "01/02/2015"},
                                           {"txt_InServizio", "a=b"}}));
    EXPECT_FALSE(o->positionSource);
    auto plain = RunnerOptions::parse({}, error);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->positionSource);
    EXPECT_TRUE(plain->settings.empty());
}

TEST(RunnerOptionsTest, RefusesBadOptions) {
    // Covers malformed and zero sizes, a month 13, options with their value missing, an unknown
    // option, and settings without an equals sign or without a name.
    const std::vector<std::vector<std::string>> cases = {
        {"--screen", "640"},
        {"--screen", "ax960"},
        {"--screen", "0x960"},
        {"--dpi", "0"},
        {"--dpi", "many"},
        {"--now", "yesterday"},
        {"--now", "2015-13-01T10:00"},
        {"--host"},
        {"--loud"},
        {"--set"},
        {"--set", "useFakeToday"},
        {"--set", "=1"},
    };
    for (const auto& args : cases) {
        // Declared inside the loop so that a message from an earlier case cannot satisfy the check
        // for this one.
        std::string error;
        EXPECT_FALSE(RunnerOptions::parse(args, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// Without --dpi the screen has a phone's density for its short side, the
// default screen (640x960) too.
TEST(RunnerOptionsTest, TheDensityOfAPhoneOfThatSize) {
    struct Case {
        std::vector<std::string> args;
        int dpi;
    } cases[] = {
        {{}, 326},
        {{"--device", "Linux 6.1"}, 326},
        {{"--screen", "480x800"}, 240},
        {{"--screen", "800x480"}, 240},
        {{"--screen", "640x960"}, 326},
        {{"--screen", "640x1136"}, 326},
        {{"--screen", "1080x1920"}, 420},
        {{"--screen", "320x480"}, 163},
        {{"--screen", "240x320"}, 163},
        {{"--screen", "1440x2560"}, 515},
        {{"--screen", "2160x3840"}, 515},
        // Between two phones, in proportion: 560 is half way from 480 to 640.
        {{"--screen", "560x900"}, 283},
        {{"--screen", "860x1500"}, 373},
        {{"--device", "iPhone OS 7.0.4 iPhone5,2"}, 326},
        {{"--device", "Android 4.4", "--screen", "1080x1920"}, 420},
        // Said outright, it holds whatever the screen.
        {{"--screen", "1080x1920", "--dpi", "96"}, 96},
        {{"--dpi", "300", "--screen", "480x800"}, 300},
        {{"--device", "iPhone OS 7.0.4 iPhone5,2", "--dpi", "160"}, 160},
    };
    for (const Case& c : cases) {
        std::string error, trace;
        for (const auto& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        auto o = RunnerOptions::parse(c.args, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->device.dpi, c.dpi);
    }
}

// The app leaves a desktop's bar free (the usable height is the screen's
// minus 20 off ARM): the stage is only what it draws on, so no strip stays
// under the tab bar.
TEST(RunnerOptionsTest, TheStageIsWhatTheAppDrawsOn) {
    struct Case {
        const char* os;
        const char* arch;
        int w, h, stageW, stageH;
    } cases[] = {
        {"", "", 640, 960, 640, 940},
        {"", "", 1080, 1920, 1080, 1900},
        {"Android 4.4", "", 480, 800, 480, 800},
        {"iPhone OS 7.0.4 iPhone5,2", "", 640, 1136, 640, 1136},
        {"Linux 3.4", "ARM", 640, 960, 640, 960},
        {"Android 2.3.6", "x86", 480, 800, 480, 780},
        {"", "", 320, 10, 320, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + "/" + c.arch + " " + std::to_string(c.h));
        const auto size = common::stageSizeFor(common::deviceFacts(c.os, c.arch, c.w, c.h, 96));
        EXPECT_EQ(size.width, c.stageW);
        EXPECT_EQ(size.height, c.stageH);
    }
}

// Every option the help names is one the command line takes, and every
// option it takes is in the help.
TEST(RunnerOptionsTest, TheHelpNamesEveryOption) {
    const std::string help = common::helpText();
    std::set<std::string> named;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        named.insert(help.substr(at, end - at));
    }
    const std::set<std::string> windowOnly = {"--screenshot", "--quit-after",
                                              "--first-frame-exit"};
    const std::set<std::string> program = {"--help", "--version", "--headless"};
    const std::map<std::string, std::string> sample = {
        {"--host", "http://127.0.0.1:1/"}, {"--storage", "/tmp/s"},  {"--assets", "/tmp/a"},
        {"--device", "Android 4.4"},       {"--arch", "ARM"},        {"--screen", "480x800"},
        {"--dpi", "240"},                  {"--now", "2015-02-05T10:30"},
        {"--set", "useFakeToday=true"},    {"--script", "-"},
    };
    for (const auto& option : named) {
        SCOPED_TRACE(option);
        if (windowOnly.count(option) || program.count(option)) continue;
        std::vector<std::string> args = {option};
        if (auto v = sample.find(option); v != sample.end()) args.push_back(v->second);
        std::string error;
        EXPECT_TRUE(RunnerOptions::parse(args, error)) << error;
    }
    for (const auto& [option, value] : sample) EXPECT_TRUE(named.count(option)) << option;
    for (const char* option : {"--no-position-source", "--arch", "--screenshot", "--quit-after",
                               "--first-frame-exit", "--headless", "--help"})
        EXPECT_TRUE(named.count(option)) << option;
    // The densities a screen gets without --dpi are stated.
    for (const char* figure : {"240 at 480", "326 at 640", "420 at 1080"})
        EXPECT_NE(help.find(figure), std::string::npos) << figure;
}

TEST(RunnerOptionsTest, DeviceDescriptionsChooseTheProcessor) {
    struct Case {
        const char* os;
        // A processor named here wins over the description: "Android 2.3.6" with "x86" gives x86.
        // Left empty, iPhone and Android descriptions give ARM, while Linux and an empty
        // description give x86.
        const char* arch;
        const char* expected;
    } cases[] = {
        {"iPhone OS 7.0.4 iPhone5,2", "", "ARM"},
        {"Android 4.0.4", "", "ARM"},
        {"Linux 6.1", "", "x86"},
        {"Linux 3.4", "ARM", "ARM"},
        {"Android 2.3.6", "x86", "x86"},
        {"", "", "x86"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::deviceFacts(c.os, c.arch, 640, 960, 326).cpuArchitecture, c.expected)
            << c.os;
}

TEST(ParseIsoDateTimeTest, ReadsLocalAndUtcTimes) {
    // The suite runs with TZ=Europe/Rome: winter is UTC+1, summer UTC+2.
    const std::int64_t utc0930 = 1423128600000;  // 2015-02-05T09:30:00Z
    struct Case {
        const char* text;
        // No value means the text must be refused, such as an hour without minutes, trailing
        // characters, or 29 February 1900, a century year not divisible by 400.
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"2015-02-05T10:30:00", utc0930},
        {"2015-02-05T10:30", utc0930},
        {"2015-02-05 10:30:00", utc0930},
        {"2015-02-05T09:30:00Z", utc0930},
        {"2015-07-05T10:30:00", 1436085000000},
        {"2015-02-05", utc0930 - (9 * 60 + 30) * 60000 - 3600000},
        {"2015-02-05T10", std::nullopt},
        {"2015-02-05T25:00", std::nullopt},
        {"2015-02-05T10:30:00x", std::nullopt},
        {"soon", std::nullopt},
        // Days the month has, leap years included; others are refused.
        {"2016-02-29T10:00", 1456736400000},
        {"2000-02-29", 951778800000},
        {"2015-12-31T23:59", 1451602740000},
        {"2015-02-29T10:00", std::nullopt},
        {"2015-02-30T10:00", std::nullopt},
        {"2015-04-31T10:00", std::nullopt},
        {"1900-02-29", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(common::parseIsoDateTime(c.text), c.ms) << c.text;
}

}  // namespace
