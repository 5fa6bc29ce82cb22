#include "platform/qt/WebViewQt.h"

#include <gtest/gtest.h>

#include <QWebEngineView>

#include "WebPages.h"
#include "runtime/display/BitmapData.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"

namespace {

// The page the tests load: one global to show the page was not reloaded,
// red above blue for pictures.
constexpr const char* MAP_PAGE = R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%}
#top{background:#ff0000;height:50%}#bottom{background:#0000ff;height:50%}
</style></head><body><div id="top"></div><div id="bottom"></div>
<script>var pageToken = 'first';</script></body></html>)";

class WebViewQtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        url = pages.page("mappa.html", MAP_PAGE);
        pages.page("other.html", "<html><body>other</body></html>");
        view = std::make_unique<qtfront::WebViewQt>(
            qtfront::WebSurfaceQt::Placement{&pages.window, 0.5, 1});
        // Given in stage pixels; the placement's 0.5 halves it in the window.
        view->setViewPort({10, 50, 200, 100});
        view->addEventListener(rt::EventType::LOCATION_CHANGING, [this](rt::Event& e) {
            auto& change = static_cast<rt::LocationChangeEvent&>(e);
            changing.push_back(change.location);
            // The tests' own convention: an address containing this word is refused, any other
            // goes ahead.
            if (change.location.find("cancel_me") != std::string::npos) e.preventDefault();
        });
        view->addEventListener(rt::EventType::LOCATION_CHANGE, [this](rt::Event& e) {
            changed.push_back(static_cast<rt::LocationChangeEvent&>(e).location);
        });
        view->addEventListener(rt::EventType::COMPLETE, [this](rt::Event&) { ++completes; });
        view->addEventListener(rt::EventType::ERROR, [this](rt::Event&) { ++errors; });
    }

    // Waits for exactly one completion, so it serves only as the first load of a test.
    void loadPage() {
        view->loadURL(url);
        ASSERT_TRUE(WebPages::waitUntil([&] { return completes == 1; }));
    }
    std::string eval(const std::string& js) {
        // Asks the surface directly instead of going through loadURL. It needs a live surface, so
        // it cannot be used after dispose. The result comes back as text whatever its script type.
        return view->surface()->evaluate(QString::fromStdString(js), 5000).toString().toStdString();
    }

    // Declared before the view and therefore destroyed after it: the view is placed in this
    // object's window, and the stage it may be attached to must outlast it as well.
    WebPages pages;
    rt::Stage stage{640, 960};
    std::string url;
    std::unique_ptr<qtfront::WebViewQt> view;
    std::vector<std::string> changing, changed;
    int completes = 0, errors = 0;
};

TEST_F(WebViewQtTest, JavaScriptAddressesRunInThePageAsWritten) {
    loadPage();
    EXPECT_EQ(view->location(), url);
    // No percent decoding: the text reaches the page as the app wrote it.
    view->loadURL("javascript: document.title = 'Via 100%25 ' + (40 + 2);");
    // The 42 shows that the text ran as script. With percent decoding the title would read "Via
    // 100% 42".
    EXPECT_TRUE(WebPages::waitUntil([&] { return eval("document.title") == "Via 100%25 42"; }));
    // Statements run in the order sent, without waiting for each other.
    view->loadURL("javascript: var seen = []; seen.push(1);");
    view->loadURL("javascript: seen.push(2);");
    view->loadURL("javascript: seen.push(3);");
    EXPECT_TRUE(WebPages::waitUntil([&] { return eval("seen.join(',')") == "1,2,3"; }));
    // Statements are not navigations.
    EXPECT_TRUE(changing.empty());
    EXPECT_EQ(completes, 1);
}

// A statement sent while a new page is on its way is meant for that page:
// run at once, it would land in the page being left and be lost with it.
TEST_F(WebViewQtTest, AStatementSentDuringALoadReachesTheNewPage) {
    loadPage();
    const std::string next =
        pages.heldPage("<html><body><script>var pageToken = 'second';</script></body></html>");
    view->loadURL(next);
    view->loadURL("javascript: var seenToken = pageToken;");
    view->loadURL("javascript: seenToken += '+';");
    // The old page is still there while the new one is held.
    WebPages::waitUntil([] { return false; }, 300);
    EXPECT_EQ(eval("pageToken"), "first");
    pages.releaseHeld();
    ASSERT_TRUE(WebPages::waitUntil([&] { return completes == 2; }));
    EXPECT_EQ(eval("typeof seenToken === 'undefined' ? 'lost' : seenToken"), "second+");
    // Once the page is in, statements run at once again.
    view->loadURL("javascript: seenToken = 'now';");
    EXPECT_TRUE(WebPages::waitUntil([&] { return eval("seenToken") == "now"; }));
}

// Statements asked before a new load were for the page it replaces.
TEST_F(WebViewQtTest, AStatementForAPageThatNeverCameGoesWithIt) {
    loadPage();
    view->loadURL(pages.heldPage("<html><body><script>var pageToken = 'held';</script></body></html>"));
    view->loadURL("javascript: var stale = 1;");
    view->loadURL(url);
    pages.releaseHeld();
    ASSERT_TRUE(WebPages::waitUntil([&] { return eval("pageToken") == "first" && completes >= 2; }));
    EXPECT_EQ(eval("typeof stale"), "undefined");
}

TEST_F(WebViewQtTest, PageNavigationsAreAnnouncedAndCancelledOrLetThrough) {
    loadPage();
    // The app's own load is not put to the listener.
    EXPECT_TRUE(changing.empty());
    // A page event: announced percent-encoded, resolved against the page,
    // and kept from happening.
    view->loadURL("javascript: window.location.href = 'cancel_me_12|Via Roma|è';");
    ASSERT_TRUE(WebPages::waitUntil([&] { return changing.size() == 1; }));
    // The bar becomes %7C, the space %20, and è its two UTF-8 bytes %C3%A8.
    EXPECT_EQ(changing[0], pages.base() + "cancel_me_12%7CVia%20Roma%7C%C3%A8");
    // The token is still there, so the old page was neither left nor reloaded.
    EXPECT_EQ(eval("pageToken"), "first");
    EXPECT_EQ(view->location(), url);
    // Any other address goes ahead.
    view->loadURL("javascript: window.location.href = 'other.html';");
    // The second completion belongs to other.html; the cancelled navigation before it must not
    // have added one.
    ASSERT_TRUE(WebPages::waitUntil([&] { return completes == 2; }));
    ASSERT_EQ(changing.size(), 2u);
    EXPECT_EQ(changing[1], pages.base() + "other.html");
    EXPECT_EQ(view->location(), pages.base() + "other.html");
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), pages.base() + "other.html");
    // The second page never defines the token, so this proves that the document itself was
    // replaced, not just the reported address.
    EXPECT_EQ(eval("typeof pageToken"), "undefined");
    // The cancelled navigation was no failed load.
    EXPECT_EQ(errors, 0);
}

TEST_F(WebViewQtTest, ANewWindowOpensInTheViewAfterTheSameCheck) {
    loadPage();
    // A link for a new window: a phone's view has one window only.
    view->loadURL("javascript: window.open('cancel_me_too');");
    ASSERT_TRUE(WebPages::waitUntil([&] { return changing.size() == 1; }));
    EXPECT_EQ(changing[0], pages.base() + "cancel_me_too");
    EXPECT_EQ(eval("pageToken"), "first");
    view->loadURL("javascript: window.open('other.html', '_blank');");
    ASSERT_TRUE(WebPages::waitUntil([&] { return completes == 2; }));
    EXPECT_EQ(changing.back(), pages.base() + "other.html");
    EXPECT_EQ(view->location(), pages.base() + "other.html");
}

TEST_F(WebViewQtTest, AFailedLoadIsAnErrorNotACompletion) {
    // Loopback needs no network, and with no server on the port the connection is refused.
    view->loadURL("http://127.0.0.1:9/nothing-listens-here");
    ASSERT_TRUE(WebPages::waitUntil([&] { return errors == 1; }));
    EXPECT_EQ(completes, 0);
}

TEST_F(WebViewQtTest, ThePictureIsTheViewPortAtItsStageSize) {
    loadPage();
    // A view starts detached and hidden; attaching it shows it before its picture is taken.
    view->setStage(&stage);
    // Half-size window: the stage's (10, 50, 200x100) is the window's
    // (5, 25, 100x50).
    EXPECT_EQ(view->surface()->view()->geometry(), QRect(5, 25, 100, 50));
    rt::BitmapData picture;
    auto colours = [&] {
        view->drawViewPortToBitmapData(picture);
        // The picture is 100 rows high and the page changes colour at row 50. Rows 10 and 90 lie
        // well inside the red and blue halves, away from any blending at the border.
        return std::pair{picture.pixel(100, 10), picture.pixel(100, 90)};
    };
    // A completed load does not mean the page has been painted, so the picture is taken again
    // until both colours appear.
    ASSERT_TRUE(WebPages::waitUntil([&] {
        return colours() == std::pair<std::uint32_t, std::uint32_t>{0xFFFF0000, 0xFF0000FF};
    }));
    // The picture has the view port's stage size, twice the widget's 100x50.
    EXPECT_EQ(picture.width(), 200);
    EXPECT_EQ(picture.height(), 100);
}

TEST_F(WebViewQtTest, DetachingHidesTheViewAndAttachingKeepsThePage) {
    loadPage();
    EXPECT_FALSE(view->surface()->view()->isVisible());  // made detached
    view->setStage(&stage);
    EXPECT_TRUE(view->surface()->view()->isVisible());
    // A reload would run the page's script again and set the token back to 'first', so the changed
    // value shows that the page survived detaching.
    view->loadURL("javascript: pageToken = 'kept';");
    ASSERT_TRUE(WebPages::waitUntil([&] { return eval("pageToken") == "kept"; }));
    view->setStage(nullptr);
    EXPECT_EQ(view->stage(), nullptr);
    EXPECT_FALSE(view->surface()->view()->isVisible());
    view->setStage(&stage);
    EXPECT_TRUE(view->surface()->view()->isVisible());
    EXPECT_EQ(eval("pageToken"), "kept");
    EXPECT_EQ(completes, 1);
}

TEST_F(WebViewQtTest, DisposingFromAListenerInsideTheEngineIsSafe) {
    loadPage();
    // This listener joins the fixture's own. It disposes of the view while the engine is still
    // waiting for the answer to its navigation request.
    view->addEventListener(rt::EventType::LOCATION_CHANGING,
                           [this](rt::Event&) { view->dispose(); });
    view->loadURL("javascript: window.location.href = 'cancel_me';");
    ASSERT_TRUE(WebPages::waitUntil([&] { return view->surface() == nullptr; }));
    // From here on the view has no surface; these calls must do nothing, and the location reads as
    // empty.
    view->loadURL("javascript: 1;");
    view->setStage(&stage);
    EXPECT_EQ(view->location(), "");
    // Runs what the engine still has queued while the fixture is alive, so late events meet the
    // disposed view inside this test.
    QCoreApplication::processEvents();
}

}  // namespace

namespace {

// Held engines: a view made before the window's first frame keeps what it
// is asked until its engine comes, then does it all in order.
TEST_F(WebViewQtTest, AViewMadeWhileEnginesAreHeldLoadsAndShowsOnRelease) {
    qtfront::WebSurfaceQt::holdEngines();
    auto held = std::make_unique<qtfront::WebViewQt>(
        qtfront::WebSurfaceQt::Placement{&pages.window, 0.5, 1});
    int loaded = 0;
    held->addEventListener(rt::EventType::COMPLETE, [&](rt::Event&) { ++loaded; });
    held->setViewPort({10, 50, 200, 100});
    held->setStage(&stage);
    held->loadURL(pages.page("other.html", "<html><body>other</body></html>"));
    held->loadURL(url);
    EXPECT_FALSE(held->surface()->hasEngine());
    EXPECT_EQ(held->surface()->view(), nullptr);
    EXPECT_EQ(held->location(), url) << "the address asked for, before any engine";

    qtfront::WebSurfaceQt::releaseEngines();
    ASSERT_TRUE(held->surface()->view());
    ASSERT_TRUE(WebPages::waitUntil([&] { return loaded == 1; }));
    EXPECT_EQ(held->surface()->evaluate("pageToken", 5000).toString(), "first")
        << "the last load, once";
    EXPECT_TRUE(held->surface()->view()->isVisible()) << "attached while held, shown on release";
    EXPECT_EQ(held->surface()->view()->geometry(), QRect(5, 25, 100, 50));
}

TEST_F(WebViewQtTest, WaitingForAnAnswerMakesAHeldEngineAtOnce) {
    qtfront::WebSurfaceQt::holdEngines();
    auto held = std::make_unique<qtfront::WebViewQt>(
        qtfront::WebSurfaceQt::Placement{&pages.window, 0.5, 1});
    EXPECT_EQ(held->surface()->evaluate("6 * 7", 5000).toInt(), 42);
    EXPECT_TRUE(held->surface()->hasEngine());
    qtfront::WebSurfaceQt::releaseEngines();
}

}  // namespace
