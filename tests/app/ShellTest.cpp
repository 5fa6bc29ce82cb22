// Start-up of the root: device detection, sizes, layers, splash, the chain
// to the main screen, the service-status footer and re-activation.
#include <algorithm>
#include <cmath>

#include "AppFixture.h"
#include "gmaps/Map.h"
#include "gmaps/MapOptions.h"
#include "runtime/display/BitmapData.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/SearchBar.h"
#include "zz/SignUp.h"

namespace {

// Starts the application on a simulated device and stage and checks what the root sets up, from
// its constructor to the main screen, and how it then reacts to status answers, activation and
// presses. Device data, screen size and the replies of the HTTP and image fakes are set before
// startApp(), because start-up already uses them. After that signUp() stores a province and
// checkFacebook() goes on to the main screen, or to the wizard when no province is stored. Results
// are read from Globals and from the root's fields. Tests with a table of cases call TearDown()
// and SetUp() per row, so that a row starts with a new application.
class ShellTest : public AppFixture {
protected:
    // Builds the main screen the way a registered user's start does.
    void startToMainScreen() {
        // Unlike a user's finished start, this leaves the loading popup open, the bars transparent
        // and the map in picture mode. Tests that need more have to close the popup and advance
        // the clock themselves.
        startApp();
        signUp();
        root->checkFacebook();
    }
    // Counts requests made, not answers received, so a request that fails is included.
    int statusRequests() { return http().countRequests(Globals::proxyOrvaLastReportUrl); }
};

// The first four fields describe the simulated device, and the rest are the values expected after
// start-up.
struct DeviceCase {
    const char* os;
    const char* arch;
    int w, h;
    const char* device;  // "" for none
    const char* userOS;
    const char* version;
    bool retina;
    const char* splash;
};

// The version is reduced to its major number and stops at 7, so 10.2 gives "7", while a system
// that is not iOS gives "6". The rows with widths 320 and 321 sit on either side of the retina
// limit, and the 480 by 320 row is the same small phone turned round.
TEST_F(ShellTest, DetectsTheDevice) {
    const DeviceCase cases[] = {
        {"iPhone OS 7.0.4 iPhone5,2", "ARM", 640, 1136, "iPhone", "ios", "7", true, "Default-568h@2x.png"},
        {"iPhone OS 6.1.3 iPhone3,1", "ARM", 640, 960, "iPhone3", "ios", "6", true, "Default@2x.png"},
        {"iPhone OS 10.2 iPhone9,3", "ARM", 750, 1334, "iPhone", "ios", "7", true, "Default-568h@2x.png"},
        {"iPhone OS 4.1 iPhone2,1", "ARM", 320, 480, "iPhone2", "ios", "4", false, "Default@2x.png"},
        {"iPhone OS 4.1 iPhone2,1", "ARM", 480, 320, "iPhone2", "ios", "4", false, "Default@2x.png"},
        {"iPhone OS 6.1 iPhone3,1", "ARM", 321, 480, "iPhone3", "ios", "6", true, "Default@2x.png"},
        {"iPhone OS 7.0 iPad3,4", "ARM", 768, 1024, "iPad3", "ios", "7", true, "Default@2x.png"},
        {"Linux 3.0.31 Android", "ARM", 480, 800, "android", "unknown", "6", false, "Default@2x.png"},
        {"Linux 6.1", "x86", 640, 960, "", "unknown", "6", false, "Default@2x.png"},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.os);
        // The device and screen values are assigned between SetUp() and startApp(): the fixture
        // must be fresh, and the root must not exist yet.
        TearDown();
        SetUp();
        device.os = c.os;
        device.cpuArchitecture = c.arch;
        screenW = c.w;
        screenH = c.h;
        startApp();
        EXPECT_EQ(Globals::DEVICE, c.device);
        EXPECT_EQ(Globals::userOS, c.userOS);
        EXPECT_EQ(Globals::userOSversion, c.version);
        EXPECT_EQ(Globals::isIOSRetinaDisplay, c.retina);
        EXPECT_EQ(root->splashFileName, c.splash);
        // An assertion that stops the test, because front() on an empty list would be undefined
        // behaviour.
        ASSERT_FALSE(services().images().requested().empty());
        EXPECT_EQ(services().images().requested().front(), c.splash);
    }
}

// The extension answers later through an event, so the test looks at the flag before the answer,
// after it and after a second one. Versions below 4 select the legacy map event: "3.2" does and
// "4.0.4" does not.
TEST_F(ShellTest, AndroidVersionFromTheDeviceInfoExtension) {
    const std::pair<const char*, bool> cases[] = {{"2.3.6", true}, {"4.0.4", false}, {"3.2", true}};
    for (const auto& [version, legacy] : cases) {
        SCOPED_TRACE(version);
        TearDown();
        SetUp();
        device.os = "Linux 2.6.35 Android";
        device.cpuArchitecture = "ARM";
        // Has to precede startApp(), which looks for the extension and creates the context fetched
        // below.
        services().extensions().makeAvailable(Globals::deviceInfoExtensionId);
        startApp();
        auto context = services().extensions().last(Globals::deviceInfoExtensionId);
        ASSERT_TRUE(context);
        ASSERT_EQ(context->callsOf("setDebug").size(), 1u);
        EXPECT_EQ(context->callsOf("setDebug")[0].args, std::vector<nlohmann::json>{false});
        EXPECT_EQ(context->callsOf("parse").size(), 1u);
        EXPECT_FALSE(Globals::useLegacyMapEvent) << "nothing before the answer";
        context->emitStatus("PROPERTIES_PARSED", version);
        EXPECT_EQ(Globals::useLegacyMapEvent, legacy);
        EXPECT_EQ(Globals::userOS, "unknown");
        // The shell stopped listening: a second answer changes nothing.
        context->emitStatus("PROPERTIES_PARSED", legacy ? "4.4" : "2.2");
        // The second answer is picked to mean the opposite of the first. After "4.0.4" comes
        // "2.2", which would turn the flag on if the listener were still attached.
        EXPECT_EQ(Globals::useLegacyMapEvent, legacy);
    }
}

// With no extension there is no version to judge by, so the flag keeps its default. The popup
// layer is the last one the root adds, so finding it shows that construction ran through.
TEST_F(ShellTest, AndroidWithoutTheExtensionStartsAnyway) {
    device.os = "Linux 2.6.35 Android";
    device.cpuArchitecture = "ARM";
    startApp();
    EXPECT_EQ(Globals::DEVICE, "android");
    EXPECT_FALSE(Globals::useLegacyMapEvent);
    EXPECT_TRUE(root->popupContainer);
}

// The scale is the smaller of short side / 640 and long side / 960, and a result strictly between
// 0.9 and 1 becomes 1. Which side is the width makes no difference to it.
TEST_F(ShellTest, ScaleOfTheArtwork) {
    struct Case {
        int w, h;
        double scale;
    };
    // For 768 x 1024 the ratios are 1.2 and 1.0667, so the second wins. For 580 x 900 they are
    // 0.90625 and 0.9375, and the smaller is raised to 1; for 570 x 900 the smaller is 0.890625,
    // which is too low to be raised.
    const Case cases[] = {{480, 800, 0.75}, {600, 1024, 1.0}, {768, 1024, 1024.0 / 960.0},
                          {1080, 1920, 1.6875}, {640, 960, 1.0}, {1024, 768, 1024.0 / 960.0},
                          {320, 480, 0.5}, {580, 900, 1.0}, {570, 900, 0.890625},
                          // exactly 0.9 is not raised: only what lies strictly between
                          {576, 864, 0.9}, {864, 576, 0.9}, {577, 866, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TearDown();
        SetUp();
        screenW = c.w;
        screenH = c.h;
        startApp();
        EXPECT_NEAR(Globals::scaleFactor, c.scale, 1e-9);
        // The container keeps the real width, also in landscape: 1024 x 768 gives 1024.
        EXPECT_EQ(Globals::containerW, c.w);
    }
}

TEST_F(ShellTest, UsableHeightOnDesktopAndOnPhones) {
    startApp();
    stage().setFullScreenSize(640, 1000);
    stage().setSize(500, 900);  // the resize recomputes the sizes
    // 1000 - 20 = 980. The stage height of 900 plays no part on the desktop.
    EXPECT_EQ(Globals::containerH, 980) << "desktop: full-screen height minus 20";
    EXPECT_EQ(Globals::containerW, 640) << "the full-screen width, not the narrower stage's";

    // A new fixture is needed here, because the processor type has to be in place before the
    // application starts.
    TearDown();
    SetUp();
    device.cpuArchitecture = "ARM";
    device.os = "Linux Android";
    startApp();
    stage().setFullScreenSize(640, 1000);
    stage().setSize(640, 900);
    EXPECT_EQ(Globals::containerH, 900) << "ARM: the stage height";
}

TEST_F(ShellTest, ConstructorLayersAndOwnedObjects) {
    startApp();
    EXPECT_EQ(Globals::myRoot, root.get());
    EXPECT_EQ(stage().align, "TL");
    EXPECT_EQ(stage().scaleMode, "noScale");
    // Children are listed from back to front, so comparing the names in order also checks what
    // covers what: popups lie over the spinner, and the bars lie over the content.
    std::vector<std::string> names;
    for (const auto& child : root->children()) names.push_back(child->name);
    const std::vector<std::string> expected = {"contentContainer", "splash", "navbarContainer",
                                               "toolbarContainer", "spinner", "popupContainer"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(root->sqlDb);
    EXPECT_TRUE(root->initConfig);
    EXPECT_TRUE(root->ws);
    EXPECT_FALSE(root->mapIsReady);
    EXPECT_FALSE(root->serviceCallInProgress);
    EXPECT_EQ(root->currentSection, "");
    EXPECT_EQ(Globals::release_version, device.applicationVersion);
    // The request is sent during construction, so it is counted without moving the clock.
    EXPECT_EQ(http().countRequests(Globals::configUrl), 1) << "the configuration is asked for";
}

TEST_F(ShellTest, StartUpSpinnerSitsLowAndCentred) {
    screenW = 480;
    screenH = 800;
    startApp();
    auto spinner = root->myspinner;
    ASSERT_TRUE(spinner);
    // 480 / 640 = 0.75, the scale of the artwork.
    EXPECT_DOUBLE_EQ(spinner->scaleX, 0.75);
    EXPECT_NEAR(spinner->x, (Globals::containerW - spinner->width()) / 2, 1e-9);
    // The top edge is two spinner heights above the bottom of the container, which leaves one
    // spinner height free below it. Both heights are taken after scaling.
    EXPECT_NEAR(spinner->y, Globals::containerH - 2 * spinner->height(), 1e-9);
}

TEST_F(ShellTest, SplashFadesInOverPointEightSeconds) {
    // The decoder has to be set before startApp(), which already asks for the picture.
    services().images().setDecoder([](const std::string&) { return std::make_shared<rt::BitmapData>(640, 960, 0xFF3366CC); });
    startApp();
    ASSERT_TRUE(root->splash);
    EXPECT_EQ(root->splash->numChildren(), 0) << "nothing before the picture loads";
    services().flush();  // the load completes through the clock
    ASSERT_EQ(root->splash->numChildren(), 1);
    auto picture = root->splash->getChildAt(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<rt::Bitmap>(picture)->smoothing);
    // The picture is added at alpha 0 and the fade has not moved yet, so the times below count
    // from here.
    EXPECT_DOUBLE_EQ(root->splash->alpha, 0);
    // A strong in-out ease: 1/64 of the way at a quarter of the time, 63/64
    // at three quarters (a strong ease-out would be nearly there at once).
    advance(200);
    // 200 of 800 ms is a quarter of the time, and 16 x 0.25^5 = 1/64.
    EXPECT_NEAR(root->splash->alpha, 1.0 / 64, 1e-3);
    advance(400);
    EXPECT_NEAR(root->splash->alpha, 63.0 / 64, 1e-3);
    // 200 + 400 + 199 = 799 ms, one short of the end.
    advance(199);
    EXPECT_LT(root->splash->alpha, 1);
    advance(1);
    EXPECT_DOUBLE_EQ(root->splash->alpha, 1);
}

// The splash layer exists even when the picture cannot be decoded, and the chain to the map does
// not wait for it.
TEST_F(ShellTest, MissingSplashPictureLeavesAnEmptySplash) {
    startApp();  // the fake loader decodes nothing
    advance(100);
    ASSERT_TRUE(root->splash);
    EXPECT_EQ(root->splash->numChildren(), 0);
    signUp();
    root->checkFacebook();
    EXPECT_EQ(root->currentSection, "mappa") << "start-up goes on";
}

TEST_F(ShellTest, SplashRemovedBeforeItLoadedIsNotShown) {
    services().images().setDecoder([](const std::string&) { return std::make_shared<rt::BitmapData>(640, 960); });
    startApp();
    // Called while the picture is still loading. The load that completes afterwards finds no
    // splash and must not create one again.
    root->removeSpinner();
    advance(100);
    EXPECT_FALSE(root->splash);
    // Six layers less the splash and the spinner.
    EXPECT_EQ(root->numChildren(), 4);
}

TEST_F(ShellTest, FirstStartGoesThroughTheWizard) {
    services().images().setDecoder([](const std::string&) { return std::make_shared<rt::BitmapData>(640, 960); });
    startApp();
    advance(10);
    // An absent province is what sends checkFacebook() to the wizard, so this condition has to
    // hold before the call.
    ASSERT_FALSE(root->sqlDb->readUserData("provincia_id"));
    root->checkFacebook();
    ASSERT_TRUE(root->signup);
    EXPECT_FALSE(root->splash) << "splash and spinner go when the wizard takes the screen";
    EXPECT_EQ(root->signup->parent(), root->contentContainer.get());
    EXPECT_EQ(root->currentSection, "") << "no main screen under the wizard";
    // Through the introduction, then on without registering.
    tap(root->signup->findByPath("formContainer/step_intro_desc/btn_avanti"));
    // Skipping the registration still stores a province, "1", and goes straight on to the main
    // screen.
    tap(root->signup->findByPath("formContainer/registrazione_account_mc/btn_skip"));
    EXPECT_EQ(root->sqlDb->readUserData("provincia_id"), "1");
    EXPECT_EQ(root->currentSection, "mappa");
    // The root keeps its pointer to the wizard after removal, so the parent is compared and not
    // the pointer.
    EXPECT_NE(root->signup->parent(), root->contentContainer.get()) << "initUI removed the wizard";
}

// Takes stock of the main screen at the moment it is built, before the clock has moved. The status
// request is therefore still open and the loading popup still covers the map.
TEST_F(ShellTest, MainScreenAfterInitUI) {
    startToMainScreen();
    EXPECT_EQ(root->currentSection, "mappa");
    ASSERT_TRUE(root->navbar);
    ASSERT_TRUE(root->toolbar);
    ASSERT_TRUE(root->gmap);
    auto btn0 = clip("navbarContainer/navbar/bottom/btn_0");
    ASSERT_TRUE(btn0);
    // Frame 3 is the look of the map tab at start-up; a tap on it later gives frame 2.
    EXPECT_EQ(btn0->currentFrame(), 3);
    EXPECT_EQ(root->currentTab, btn0);
    EXPECT_EQ(root->navbar->prop<rt::MovieClipPtr>("currentBottomMc"), btn0);
    // With mouseChildren off, a tap is reported for the tab itself and not for a clip inside it.
    for (const char* tab : {"btn_0", "btn_2", "btn_3", "btn_4"})
        EXPECT_FALSE(clip(std::string("navbarContainer/navbar/bottom/") + tab)->mouseChildren) << tab;

    // The bar fits the screen's width and sits on the bottom edge.
    EXPECT_NEAR(root->navbar->width(), stage().fullScreenWidth(), 1e-6);
    // closePosition is the part of the bar that shows above the bottom edge. It serves both as the
    // bar's reported height and as its distance from the bottom.
    const double closePosition = root->navbar->prop<double>("closePosition");
    EXPECT_GT(closePosition, 0);
    EXPECT_DOUBLE_EQ(root->getNavBarHeight(), closePosition);
    EXPECT_DOUBLE_EQ(root->navbar->y, Globals::containerH - closePosition);

    // The footer says "in servizio" before an answer has come: this is the starting text, not a
    // result.
    EXPECT_EQ(root->footerText(), "Tormello in servizio");
    EXPECT_EQ(statusRequests(), 1);
    EXPECT_TRUE(root->serviceCallInProgress);

    // The map behind the opaque loading popup, without label.
    EXPECT_TRUE(root->gmap->isBitmapMode());
    EXPECT_EQ(root->gmap->parent(), root->contentContainer.get());
    // The popup layer has to be the last child, otherwise the bars or the content would be drawn
    // over the loading popup.
    EXPECT_EQ(root->getChildIndex(root->popupContainer.get()), root->numChildren() - 1);
    ASSERT_EQ(root->popupCount(), 1);
    auto loading = std::dynamic_pointer_cast<rt::MovieClip>(root->popupContainer->getChildAt(0));
    EXPECT_EQ(loading->name, "popupLoading");
    // Full alpha, so that the map underneath cannot be seen while it is loading.
    EXPECT_DOUBLE_EQ(loading->getChildByName("overlay_mc")->alpha, 1);
    EXPECT_FALSE(loading->getChildByName("label_txt")->visible);

    // The map's options and the web view's area.
    ASSERT_TRUE(root->mapOptions);
    EXPECT_EQ(root->mapOptions->zoom, 11);
    EXPECT_EQ(root->mapOptions->mapTypeId, "google.maps.MapTypeId.ROADMAP");
    EXPECT_FALSE(root->mapOptions->streetViewControl);
    // The web view gets the strip between the two bars. It starts at the toolbar's lower edge and
    // is as high as the distance from there to the top of the navigation bar, so it covers
    // neither.
    const rt::Rect port = root->gmap->viewport();
    EXPECT_DOUBLE_EQ(port.y, root->toolbar->height());
    EXPECT_DOUBLE_EQ(port.width, stage().fullScreenWidth());
    EXPECT_DOUBLE_EQ(port.height, root->navbar->y - root->toolbar->height());
}

TEST_F(ShellTest, BarsFadeInAfterHalfASecond) {
    startToMainScreen();
    EXPECT_DOUBLE_EQ(root->toolbar->alpha, 0);
    EXPECT_DOUBLE_EQ(root->navbar->alpha, 0);
    // The delay is 500 ms and the fade 1000 ms. At 499 ms nothing has begun, at 1499 ms the bars
    // are almost there, and at 1500 ms they are opaque.
    advance(499);
    EXPECT_DOUBLE_EQ(root->toolbar->alpha, 0) << "the fade starts after its delay";
    advance(1000);
    EXPECT_LT(root->toolbar->alpha, 1);
    EXPECT_LT(root->navbar->alpha, 1);
    advance(1);
    EXPECT_DOUBLE_EQ(root->toolbar->alpha, 1);
    EXPECT_DOUBLE_EQ(root->navbar->alpha, 1);
}

// The stored id is text and is matched against the list by number. If the id is not found or there
// is no list, the map falls back to the fixed start point 44.7, 10.6.
TEST_F(ShellTest, MapCentreFromTheProvinceList) {
    struct Case {
        const char* stored;
        bool withList;
        std::optional<std::pair<double, double>> centre;
    };
    const Case cases[] = {
        {"2", true, std::make_pair(44.80, 10.33)},
        {"1", true, std::make_pair(44.75, 10.65)},  // the last match wins
        {"9", true, std::make_pair(44.7, 10.6)},     // not in the list: the start point
        {"2", false, std::make_pair(44.7, 10.6)},    // no list: the start point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.withList ? " with list" : " without list"));
        TearDown();
        SetUp();
        // The list has to be in place before startApp(). It holds id 1 twice with different
        // coordinates: the later entry gives 44.75, 10.65, which shows that the search does not
        // stop at the first match.
        if (c.withList)
            setProvinces(R"(<p id="1" nome="Reggio Emilia" lat="44.70" lng="10.63"/>
                            <p id="2" nome="Parma" lat="44.80" lng="10.33"/>
                            <p id="1" nome="Reggio Emilia bis" lat="44.75" lng="10.65"/>)");
        startApp();
        signUp(c.stored);
        root->checkFacebook();
        EXPECT_EQ(Globals::provinciaSelectedId, std::atoi(c.stored));
        ASSERT_TRUE(root->mapOptions);
        // Checked with an assertion first, since the centre is optional and is dereferenced below.
        ASSERT_EQ(root->mapOptions->center.has_value(), c.centre.has_value());
        if (c.centre) {
            EXPECT_DOUBLE_EQ(root->mapOptions->center->lat(), c.centre->first);
            EXPECT_DOUBLE_EQ(root->mapOptions->center->lng(), c.centre->second);
        }
    }
}

TEST_F(ShellTest, OfflineFooterUntilAStatusAnswer) {
    startApp();
    signUp();
    // initUI() picks the first footer text from this flag, so it has to be set before the call.
    // checkFacebook() is left out because the test calls initUI() itself.
    Globals::isOfflineMode = true;
    root->initUI();
    EXPECT_EQ(root->footerText(), "Dati non disponibili");
    // No report at all counts as not in service.
    root->ws->dispatchEvent(KalvetWs::EVENT_SERVICE_ORVA_RECEIVED);
    EXPECT_EQ(root->footerText(), "Tormello non in servizio");
    EXPECT_FALSE(root->serviceCallInProgress);
}

// A failure is not the same as an answer without a report: the text stays as it was, and no second
// request is sent by itself.
TEST_F(ShellTest, FailedStatusRequestKeepsTheFooter) {
    http().fail(Globals::proxyOrvaLastReportUrl, rt::HttpError::Io, "down");
    startToMainScreen();
    advance(100);
    EXPECT_EQ(root->footerText(), "Tormello in servizio");
    EXPECT_EQ(statusRequests(), 1);
}

TEST_F(ShellTest, ActivationRefreshesTheStatusOnlyOnceTheMapIsReady) {
    // The answer is an empty report that arrives 50 ms after the request, which leaves time to
    // activate the stage while the call is still open.
    http().handle(Globals::proxyOrvaLastReportUrl, [](const rt::HttpRequest&) {
        rt::HttpResponse r;
        r.status = 200;
        r.body = "<root/>";
        return r;
    }, 50);
    startToMainScreen();
    EXPECT_EQ(statusRequests(), 1);
    advance(100);
    // Has to be clear here. Otherwise the open call, and not the unready map, could be what holds
    // back the next request.
    ASSERT_FALSE(root->serviceCallInProgress);

    stage().activate();
    EXPECT_EQ(statusRequests(), 1) << "map not ready: no request";

    // Set by hand, so the map's readiness is the one condition that changes between the two
    // activations.
    root->mapIsReady = true;
    stage().activate();
    EXPECT_EQ(statusRequests(), 2);
    EXPECT_TRUE(root->serviceCallInProgress);
    stage().activate();
    EXPECT_EQ(statusRequests(), 2) << "one request at a time";
    // The 50 ms of the second request are over, so its answer clears the flag and the next
    // activation may ask again.
    advance(50);
    EXPECT_FALSE(root->serviceCallInProgress);
    stage().activate();
    EXPECT_EQ(statusRequests(), 3);
}

// The error path has to clear serviceCallInProgress just as an answer does. If it stayed set,
// later activations would send no request.
TEST_F(ShellTest, FailedStatusRequestDoesNotBlockTheNextActivation) {
    http().fail(Globals::proxyOrvaLastReportUrl, rt::HttpError::Io, "down", 10);
    startToMainScreen();
    root->mapIsReady = true;
    advance(10);
    EXPECT_FALSE(root->serviceCallInProgress);
    stage().activate();
    EXPECT_EQ(statusRequests(), 2);
}

// Going to the background stops the position source but keeps the user's choice. Opening a screen
// through its tab is different: that clears isFollowing too.
TEST_F(ShellTest, DeactivationStopsThePositionSource) {
    startToMainScreen();
    root->toggleFollowMe();
    ASSERT_TRUE(services().geolocation().started());
    stage().deactivate();
    EXPECT_FALSE(services().geolocation().started());
    EXPECT_TRUE(root->isFollowing) << "follow-me stays on";
}

TEST_F(ShellTest, TopSpinnerReplacesTheCurrentOne) {
    screenW = 480;
    screenH = 800;
    startApp();
    // Kept so that the test can check that the start-up spinner itself has left the display list.
    auto startup = root->myspinner;
    root->addSpinner();
    ASSERT_TRUE(root->myspinner);
    EXPECT_NE(root->myspinner, startup);
    EXPECT_FALSE(startup->parent());
    EXPECT_FALSE(root->splash) << "removeSpinner takes the splash too";
    // 1.5 x 0.75 = 1.125 for the size, and 10 x 0.75 = 7.5 for the distance from the top.
    EXPECT_DOUBLE_EQ(root->myspinner->scaleX, 1.5 * 0.75);
    EXPECT_DOUBLE_EQ(root->myspinner->y, 10 * 0.75);
    EXPECT_EQ(root->getChildIndex(root->myspinner.get()), root->numChildren() - 1);
    // Counted by name, because a spinner left behind would no longer be reachable through
    // myspinner.
    const auto spinners = std::count_if(root->children().begin(), root->children().end(),
                                        [](const auto& c) { return c->name == "spinner"; });
    EXPECT_EQ(spinners, 1);
    root->removeSpinner();
    EXPECT_FALSE(root->myspinner);
}

TEST_F(ShellTest, TopSpinnerBelowTheIos7StatusBar) {
    // At 10 x scale below iOS 7; from iOS 7 on at 10 + 40 pixels whatever
    // the scale, and the gap is 40 again.
    struct Case {
        const char* os;
        double y;
        int gapAfter;
    };
    const Case cases[] = {
        {"iPhone OS 6.1.3 iPhone3,1", 7.5, 0},
        {"iPhone OS 7.1 iPhone6,1", 50, 40},
        {"iPhone OS 10.2 iPhone9,3", 50, 40},
        {"Linux 6.1", 7.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        TearDown();
        SetUp();
        device.os = c.os;
        device.cpuArchitecture = "ARM";
        // 480 / 640 and 720 / 960 are both 0.75, so a scaled distance of 7.5 is easy to tell from
        // the unscaled 50.
        screenW = 480;
        screenH = 720;
        startApp();
        ASSERT_DOUBLE_EQ(Globals::scaleFactor, 0.75);
        // Cleared after start-up, so the value checked below can come from addSpinner() alone.
        Globals::ios7Ygap = 0;
        root->addSpinner();
        EXPECT_EQ(Globals::ios7Ygap, c.gapAfter);
        EXPECT_DOUBLE_EQ(root->myspinner->y, c.y);
        EXPECT_DOUBLE_EQ(root->myspinner->scaleX, 1.5 * 0.75);
    }
}

// A press shows frame 2 and has to restore the frame that was there before it, on the clip and on
// its "bg" child. The cases are a double installation, a release outside, two presses in a row and
// a clip that starts on another frame.
TEST_F(ShellTest, PressedLookComesBackWhateverTheInstallsAndPresses) {
    startToMainScreen();
    root->closePopup();
    advance(1500);  // bars faded in
    auto btn2 = clip("navbarContainer/navbar/bottom/btn_2");
    auto btn3 = clip("navbarContainer/navbar/bottom/btn_3");
    ASSERT_TRUE(btn2 && btn3);
    // A screen that installs the look once more on a clip that has it.
    root->addHoverListener(btn2, "2");
    // The bounds are taken with no target object, as stage coordinates, which is what the pointer
    // calls work with.
    auto centre = [](const rt::MovieClipPtr& c) {
        const rt::Rect r = c->getBounds(nullptr);
        return std::make_pair(r.x + r.width / 2, r.y + r.height / 2);
    };
    auto [x2, y2] = centre(btn2);
    stage().pointerDown(x2, y2);
    EXPECT_EQ(btn2->currentFrame(), 2);
    EXPECT_EQ(btn2->child<rt::MovieClip>("bg")->currentFrame(), 2);
    // Moving away before the release keeps it from counting as a click, so the section stays the
    // same and the frames can be compared.
    stage().pointerMove(1, 1);
    stage().pointerUp(1, 1);
    EXPECT_EQ(btn2->currentFrame(), 1) << "released outside: the normal look again";
    EXPECT_EQ(btn2->child<rt::MovieClip>("bg")->currentFrame(), 1);
    EXPECT_EQ(root->currentSection, "mappa") << "no click";

    // A second press without a release in between (another finger): the
    // first clip gets its look back, the second is the pressed one.
    stage().pointerDown(x2, y2);
    auto [x3, y3] = centre(btn3);
    // btn_2 is still pressed at this point. The new press has to restore it first, since the
    // single release that follows belongs to btn_3.
    stage().pointerDown(x3, y3);
    EXPECT_EQ(btn2->currentFrame(), 1);
    EXPECT_EQ(btn3->currentFrame(), 2);
    stage().pointerMove(1, 1);
    stage().pointerUp(1, 1);
    EXPECT_EQ(btn3->currentFrame(), 1);
    EXPECT_EQ(btn2->currentFrame(), 1);

    // The frame it had before, not the normal one: the map tab shows its
    // start-up frame 3 again.
    auto btn0 = clip("navbarContainer/navbar/bottom/btn_0");
    // A start-up frame other than 1 is what this part depends on: it separates restoring the old
    // frame from simply going to frame 1.
    ASSERT_EQ(btn0->currentFrame(), 3);
    auto bg0 = btn0->child<rt::MovieClip>("bg");
    // The "bg" child may be absent on this tab; the 0 is then not used, as the check below has the
    // same condition.
    const int bgBefore = bg0 ? bg0->currentFrame() : 0;
    auto [x0, y0] = centre(btn0);
    stage().pointerDown(x0, y0);
    EXPECT_EQ(btn0->currentFrame(), 2);
    stage().pointerMove(1, 1);
    stage().pointerUp(1, 1);
    EXPECT_EQ(btn0->currentFrame(), 3);
    if (bg0) EXPECT_EQ(bg0->currentFrame(), bgBefore);
    EXPECT_EQ(root->currentSection, "mappa");
}

TEST_F(ShellTest, QuitAppTakesNoAction) {
    startToMainScreen();
    // The state is compared as a whole, so a change in one reported field would be enough to fail
    // the test.
    const auto before = root->describeState();
    root->quitApp();
    EXPECT_EQ(root->describeState(), before);
}

// Fixes the names and the value types of the report. The values are those of a main screen just
// built, with the status call open and the loading popup counted as one.
TEST_F(ShellTest, DescribeStateNamesTheFields) {
    startToMainScreen();
    const auto state = root->describeState();
    EXPECT_EQ(state["currentSection"], "mappa");
    EXPECT_EQ(state["mapIsReady"], false);
    EXPECT_EQ(state["serviceCallInProgress"], true);
    EXPECT_EQ(state["footerText"], "Tormello in servizio");
    EXPECT_EQ(state["isFollowing"], false);
    EXPECT_EQ(state["popupsOpen"], 1);
    EXPECT_EQ(state["mapVisibleWhenOpenedPopup"], false);
    EXPECT_EQ(state["userOS"], "unknown");
    EXPECT_EQ(state["scaleFactor"], 1.0);
    EXPECT_EQ(state["provinciaSelectedId"], 1);
    EXPECT_EQ(state["mapUrl"], Globals::mapUrl);
    // A device that was not recognised is reported as null, not as empty text, and so is a
    // province list that was not loaded.
    EXPECT_TRUE(state["DEVICE"].is_null());
    EXPECT_TRUE(state["provinceList"].is_null());
}

}  // namespace
