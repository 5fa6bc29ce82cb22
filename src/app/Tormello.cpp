#include "Tormello.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "UIWebView/UIWebView.h"
#include "gmaps/LatLng.h"
#include "gmaps/Map.h"
#include "gmaps/MapOptions.h"
#include "gmaps/MapType.h"
#include "gmaps/events/MapsEvents.h"
#include "gmaps/overlays/Marker.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/BitmapData.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/library/ClipLibrary.h"
#include "runtime/services/Files.h"
#include "runtime/services/ImageLoader.h"
#include "runtime/services/NativeExtension.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "runtime/time/Timer.h"
#include "runtime/tween/Tween.h"
#include "runtime/ui/TouchList.h"
#include "zz/AppApi/Api.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/DeviceInfo.h"
#include "zz/GeoLoc.h"
#include "zz/Globals.h"
#include "zz/InitConfig.h"
#include "zz/OfflineMapNotice.h"
#include "zz/LegendaMenu.h"
#include "zz/MieStrade.h"
#include "zz/SectionScreens.h"
#include "zz/MapNative.h"
#include "zz/SearchBar.h"
#include "zz/SignUp.h"
#include "zz/SqlDb.h"
#include "zz/items/FusionClickedObj.h"
#include "zz/fresh/FreshState.h"

namespace {

// The Android device-information extension: started with its debug output
// off, asked to parse the device's properties, it answers with this status
// code and the operating-system version ("2.3.6") as the level.
constexpr const char* DEVICE_INFO_PARSED = "PROPERTIES_PARSED";

// Footer text that initUI() sets in offline mode, where the in-service text would otherwise stand.
constexpr const char* TXT_DATI_NON_DISPONIBILI = "Dati non disponibili";

// Can be null, so the code here tests it before reading sizes and then either gives up or falls
// back to Globals::containerW.
rt::Stage* theStage() { return rt::Runtime::services().stage; }

// A clip of the library; an empty clip when the library lacks it, so that a
// missing drawing shows as nothing rather than stopping the app.
rt::MovieClipPtr libraryClip(const std::string& name) {
    auto& library = rt::ClipLibrary::instance();
    rt::MovieClipPtr clip = library.has(name) ? library.create(name) : nullptr;
    if (!clip) clip = std::make_shared<rt::MovieClip>();
    // The empty clip gets the name too, because openLoadingPopup() recognises its own popup by
    // name.
    clip->name = name;
    return clip;
}

// Finds a clip by a slash-separated path of child names. The result is null when the start object
// is null or no container, or when the object found is not a MovieClip, so a caller has a single
// pointer to test.
rt::MovieClipPtr clipAt(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    return container ? std::dynamic_pointer_cast<rt::MovieClip>(container->findByPath(path)) : nullptr;
}

// The same lookup for text fields. Callers skip setting the text on null, so artwork without the
// label does no harm.
rt::TextFieldPtr textAt(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    return container ? std::dynamic_pointer_cast<rt::TextField>(container->findByPath(path)) : nullptr;
}

// A frame given as text: a number, or a frame label.
void showFrame(const rt::MovieClipPtr& clip, const std::string& frame) {
    // The test for an empty text is needed because all_of is true for an empty range: "" would
    // count as a number and go to frame 0.
    if (!clip || frame.empty()) return;
    // Digits alone mean a frame number, so "2" goes to frame 2, while "over2" is looked up as a
    // label.
    if (std::all_of(frame.begin(), frame.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        clip->gotoAndStop(std::atoi(frame.c_str()));
    } else if (clip->hasLabel(frame)) {
        // A label the clip does not have leaves it on its present frame.
        clip->gotoAndStop(frame);
    }
}

// Gives 0 both for no value and for text that does not start with a number; "12abc" gives 12. An
// unset province therefore reads as id 0.
int readInt(const std::optional<std::string>& text) {
    if (!text) return 0;
    return std::atoi(text->c_str());
}

}  // namespace

// Listener ids and press state. An id is what removeEventListener() needs later, and 0 is the
// value used for "none held".
struct Tormello::Private {
    // Stays null except on the Android path of detectDevice(), so its users test it first.
    std::shared_ptr<rt::ExtensionContext> deviceInfo;
    rt::ListenerId deviceInfoListener = 0;
    rt::ListenerId resizeListener = 0, activateListener = 0, deactivateListener = 0;
    rt::ListenerId orvaListener = 0, orvaErrorListener = 0;
    // The stage that the ids for resize, activate and deactivate belong to. The destructor
    // compares it with the current stage before it uses them.
    rt::Stage* listenedStage = nullptr;
    // The one pressed button and what it showed before the press.
    std::weak_ptr<rt::MovieClip> pressed;
    // Frames of the button and of its "bg" child before the press; btnUp() puts them back.
    int pressedFrame = 1, pressedBgFrame = 1;
    rt::ListenerId rollOut = 0, releaseOutside = 0, mouseUp = 0;
    rt::ListenerId followTick = 0;
    rt::ListenerId geoUpdate = 0;
    // Set once the two page-check listeners are on the map. Without it each new check would add
    // another pair, and one answer would be handled several times.
    bool pageCheckListening = false;
    // Counts up over the life of the root and is not reset by a new check, which is what makes the
    // limit hold across reloads.
    int pageCheckReloads = 0;
};

// ---------------------------------------------------------------------------
// Creation and start-up

std::shared_ptr<Tormello> Tormello::create() {
    // start() takes weak references to the root through self(), so it runs only once the
    // shared_ptr owns the object and not from the constructor.
    std::shared_ptr<Tormello> root(new Tormello());
    root->start();
    return root;
}

Tormello::Tormello() : d_(std::make_unique<Private>()) { name = "root"; }

Tormello::~Tormello() {
    if (rt::Stage* st = d_->listenedStage; st && st == theStage()) {
        st->removeEventListener(d_->resizeListener);
        st->removeEventListener(d_->activateListener);
        st->removeEventListener(d_->deactivateListener);
    }
    if (d_->deviceInfo) {
        d_->deviceInfo->removeEventListener(d_->deviceInfoListener);
        d_->deviceInfo->dispose();
    }
    if (ws) {
        ws->removeAllEventListeners();
        ws->onWatchAnswer = nullptr;
    }
    if (followTimer) followTimer->stop();
    if (checkPageLoadedTimer) checkPageLoadedTimer->stop();
    if (Globals::myRoot == this) Globals::myRoot = nullptr;
}

void Tormello::start() {
    Globals::loadSettings();
    // The clips come from this run's application directory.
    if (rt::Runtime::services().files) rt::ClipLibrary::instance().load();
    rt::Stage* st = theStage();

    // 1. The app scales its artwork itself.
    if (st) {
        st->align = "TL";
        st->scaleMode = "noScale";
    }
    // 2. The street-name record needs no registration here: the list's
    // reader knows StreetData.
    // 3.
    mapIsReady = false;
    serviceCallInProgress = false;
    Globals::myRoot = this;
    // 4.
    if (rt::Runtime::services().files) rt::Runtime::files().setStorageExcludedFromBackup(true);
    // 5.
    if (st) {
        d_->listenedStage = st;
        d_->resizeListener = st->addEventListener(rt::EventType::RESIZE, [this](rt::Event& e) { resize(&e); });
    }
    // 6, 7.
    detectDevice();
    getStageSize();
    // 8.
    contentContainer = std::make_shared<rt::Sprite>();
    contentContainer->name = "contentContainer";
    addChild(contentContainer);
    sqlDb = std::make_shared<SqlDb>();
    sqlDb->createDb();
    api = std::make_shared<Api>();
    // 9.
    splash = std::make_shared<rt::Sprite>();
    splash->name = "splash";
    addChild(splash);
    navbarContainer = std::make_shared<rt::Sprite>();
    navbarContainer->name = "navbarContainer";
    addChild(navbarContainer);
    toolbarContainer = std::make_shared<rt::Sprite>();
    toolbarContainer->name = "toolbarContainer";
    addChild(toolbarContainer);
    // 10.
    splashFileName = Globals::DEVICE == DeviceInfo::IPHONE_5PLUS ? "Default-568h@2x.png" : "Default@2x.png";
    if (rt::Runtime::services().images) {
        std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
        rt::Runtime::images().loadApp(splashFileName, [weak](std::shared_ptr<rt::BitmapData> picture) {
            if (auto root = weak.lock()) root->splashLoaded(picture);
        });
    }
    // 11.
    myspinner = makeSpinner(Globals::scaleFactor);
    myspinner->x = (Globals::containerW - myspinner->width()) / 2;
    myspinner->y = Globals::containerH - 2 * myspinner->height();
    addChild(myspinner);
    // 12.
    popupContainer = std::make_shared<rt::Sprite>();
    popupContainer->name = "popupContainer";
    addChild(popupContainer);
    // 13.
    initConfig = std::make_shared<InitConfig>();
    initConfig->checkInit();
    // 14.
    Globals::release_version = rt::Runtime::device().applicationVersion;
    // 15.
    if (st) {
        d_->deactivateListener =
            st->addEventListener(rt::EventType::DEACTIVATE, [this](rt::Event& e) { deactivateHandler(&e); });
        d_->activateListener =
            st->addEventListener(rt::EventType::ACTIVATE, [this](rt::Event& e) { activateHandler(&e); });
    }
    // 16.
    ws = std::make_shared<KalvetWs>();
    d_->orvaListener = ws->addEventListener(KalvetWs::EVENT_SERVICE_ORVA_RECEIVED,
                                            [this](rt::Event& e) { onOrvaDataReceived(e); });
    // A failed status request must not block the next one for good: only a
    // failure of the report channel clears the flag.
    d_->orvaErrorListener = ws->addEventListener(KalvetWs::EVENT_ERROR, [this](rt::Event& e) {
        auto* error = dynamic_cast<KalvetErrorEvent*>(&e);
        if (error && error->channel == KalvetChannel::Report) {
            serviceCallInProgress = false;
            statusFailed();
        }
    });
    freshStart();
}

// Sets the device and system names in Globals. "iPhone" in the system text decides for iOS
// whatever the processor; ARM without it counts as Android. On anything else neither branch runs
// and the values in Globals stay as they were.
void Tormello::detectDevice() {
    const rt::DeviceFacts& device = rt::Runtime::device();
    const bool describesIPhone = device.os.find("iPhone") != std::string::npos;
    if (device.cpuArchitecture == "ARM" && !describesIPhone) {
        Globals::DEVICE = "android";
        auto* factory = rt::Runtime::services().extensions;
        if (!factory) return;
        d_->deviceInfo = factory->createExtensionContext(Globals::deviceInfoExtensionId, "");
        if (!d_->deviceInfo) return;
        // The listener goes on before "parse" is called, so an answer sent during that call is
        // heard as well.
        d_->deviceInfoListener = d_->deviceInfo->addEventListener(
            rt::EventType::STATUS, [this](rt::Event& e) { handleDevicePropertiesParsed(e); });
        d_->deviceInfo->call("setDebug", {false});
        d_->deviceInfo->call("parse");
    } else if (describesIPhone) {
        Globals::DEVICE = DeviceInfo::getIOSDevice();
        Globals::userOS = "ios";
        // The third word is the version: "iPhone OS 7.0.4 iPhone5,2".
        std::vector<std::string> words(1);
        // The list starts with one empty word, so back() is valid from the first character.
        // "iPhone OS 7.0.4 iPhone5,2" splits into four words, and the one at index 2 is "7.0.4".
        for (char c : device.os) {
            if (c == ' ') words.emplace_back();
            else words.back() += c;
        }
        // With fewer than three words the version is empty and the major number below becomes 0.
        const std::string version = words.size() > 2 ? words[2] : std::string();
        // Without a dot, find() gives npos and substr() takes the whole text, so "7" reads as 7
        // just as "7.0.4" does.
        const int major = std::atoi(version.substr(0, version.find('.')).c_str());
        // Versions above 7 are stored as "7" too, since addSpinner() compares with exactly that
        // text: 9 becomes "7", 6 stays "6".
        Globals::userOSversion = major >= 7 ? "7" : std::to_string(major);
        // A side of 320 pixels, in either orientation, marks the non-retina screen: 320 by 480
        // gives false, 640 by 960 gives true.
        Globals::isIOSRetinaDisplay = !(device.screenResolutionX == 320 || device.screenResolutionY == 320);
    }
}

// Other status messages are ignored. The listener takes itself off after the first matching
// answer, so the version is evaluated once.
void Tormello::handleDevicePropertiesParsed(rt::Event& event) {
    auto* status = dynamic_cast<rt::StatusEvent*>(&event);
    if (!status || status->code != DEVICE_INFO_PARSED) return;
    if (d_->deviceInfo) d_->deviceInfo->removeEventListener(d_->deviceInfoListener);
    d_->deviceInfoListener = 0;
    const std::string& version = status->level;
    const int major = std::atoi(version.substr(0, version.find('.')).c_str());
    // "2.3.6" gives 2 and sets the flag, "4.0" does not. A version that cannot be read gives 0 and
    // so counts as below 4.
    if (major < 4) Globals::useLegacyMapEvent = true;
}

// Refreshes the sizes in Globals and then the scale. The height is the stage's own on ARM and the
// full-screen height less 20 elsewhere, so 960 becomes 940; the width is the full-screen width in
// both cases.
void Tormello::getStageSize() {
    rt::Stage* st = theStage();
    if (!st) return;
    Globals::containerH = rt::Runtime::device().cpuArchitecture == "ARM"
                              ? st->stageHeight()
                              : st->fullScreenHeight() - 20;
    Globals::containerW = st->fullScreenWidth();
    setScale();
}

void Tormello::setScale() {
    rt::Stage* st = theStage();
    if (!st) return;
    const double w = st->fullScreenWidth(), h = st->fullScreenHeight();
    // Comparing short with short and long with long makes the scale the same in portrait and
    // landscape. A screen of 480 by 800 gives the smaller of 0.75 and 0.833, so 0.75, and the
    // artwork fits in both directions.
    const double shortSide = std::min(w, h), longSide = std::max(w, h);
    // The artwork is drawn for 640 by 960.
    double scale = std::min(shortSide / 640.0, longSide / 960.0);
    // Slightly below full size is rounded up, so the artwork keeps its own pixels: 600 by 900
    // gives 0.9375 and becomes 1. Exactly 0.9 stays as it is.
    if (scale > 0.9 && scale < 1) scale = 1;
    Globals::scaleFactor = scale;
}

// Only the numbers in Globals change here. Objects already on the screen keep their size and place
// until something places them anew.
void Tormello::resize(rt::Event*) { getStageSize(); }

void Tormello::splashLoaded(const std::shared_ptr<rt::BitmapData>& picture) {
    // removeSpinner() may have dropped the splash before the picture arrived; the picture is then
    // simply not used.
    if (!splash || !picture) return;
    splash->graphics().clear();
    splash->graphics().lineStyle(1, 0xFFFFFF);
    splash->graphics().beginFill(0xFFFFFF);
    splash->graphics().drawRect(0, 0, Globals::containerW, Globals::containerH);
    splash->graphics().endFill();
    splash->alpha = 0;
    auto bitmap = std::make_shared<rt::Bitmap>(picture, true);
    bitmap->name = "splashPicture";
    bitmap->x = (Globals::containerW - picture->width() * Globals::scaleFactor) / 2;
    splash->addChild(bitmap);
    splash->setScale(Globals::scaleFactor);
    rt::Tween::to(splash, 0.8, {.alpha = 1}, {.ease = rt::Ease::strongInOut});
}

rt::MovieClipPtr Tormello::makeSpinner(double scale) {
    auto spinner = libraryClip("spinner");
    spinner->setScale(scale);
    return spinner;
}

void Tormello::addSpinner() {
    // removeSpinner() drops the splash along with the old spinner, so replacing a spinner also
    // uncovers what lies beneath the splash.
    if (myspinner) removeSpinner();
    myspinner = makeSpinner(1.5 * Globals::scaleFactor);
    myspinner->x = (Globals::containerW - myspinner->width()) / 2;
    myspinner->y = 10 * Globals::scaleFactor;
    if (Globals::userOS == "ios" && Globals::userOSversion == "7") {
        // With iOS 7 or later the spinner moves to y = 50, not scaled. The gap is kept in Globals
        // and therefore outlives this spinner.
        Globals::ios7Ygap = 40;
        myspinner->y = 10 + Globals::ios7Ygap;
    }
    addChild(myspinner);
}

// Takes away the spinner and the splash together. Both pointers are reset, so a second call finds
// nothing to do.
void Tormello::removeSpinner() {
    if (myspinner) {
        myspinner->stop();
        if (auto* p = myspinner->parent()) p->removeChild(myspinner.get());
        myspinner.reset();
    }
    if (splash) {
        if (auto* p = splash->parent()) p->removeChild(splash.get());
        splash.reset();
    }
}

// ---------------------------------------------------------------------------
// The start-up chain

void Tormello::checkFacebook() { checkSignUp(); }

// Decides where start-up goes on: a registered user gets the main screen at once, another one gets
// the wizard in the content layer.
void Tormello::checkSignUp() {
    signup = std::make_shared<SignUp>();
    if (signup->isSignedUp()) {
        initUI();
        return;
    }
    // The splash lies above the content layer and would cover the wizard.
    removeSpinner();
    contentContainer->addChild(signup);
    signup->startRegistration();
}

void Tormello::initUI() {
    // 1.
    if (signup && signup->parent() == contentContainer.get()) contentContainer->removeChild(signup.get());
    rt::Stage* st = theStage();
    const double fullW = st ? st->fullScreenWidth() : Globals::containerW;
    const rt::TweenOptions fadeIn{.ease = rt::Ease::strongInOut, .delay = 0.5};

    // 2.
    toolbar = std::make_shared<SearchBar>();
    toolbar->alpha = 0;
    toolbarContainer->addChild(toolbar);
    rt::Tween::to(toolbar, 1, {.alpha = 1}, fadeIn);
    contentContainer->y = 0;
    addMyStreetsButton();

    // 3.
    navbar = libraryClip("navigazione");
    navbar->name = "navbar";
    navbar->alpha = 0;
    navbarContainer->addChild(navbar);
    if (navbar->width() > 0) navbar->setScale(fullW / navbar->width());
    rt::Tween::to(navbar, 1, {.alpha = 1}, fadeIn);

    // 4.
    auto bottom = navbar->child<rt::MovieClip>("bottom");
    auto btn0 = clipAt(navbar, "bottom/btn_0");
    double closePosition = 0;
    if (bottom) {
        bottom->y = 0;
        closePosition = bottom->height() * Globals::scaleFactor;
    }
    if (btn0) {
        navbar->props["currentBottomMc"] = btn0;
        btn0->gotoAndStop(3);
    }
    navbar->props["closePosition"] = closePosition;
    navbar->y = Globals::containerH - closePosition;

    // 5.
    for (const char* tabName : {"btn_0", "btn_2", "btn_3", "btn_4"}) {
        auto tab = clipAt(navbar, std::string("bottom/") + tabName);
        if (!tab) continue;
        tab->mouseChildren = false;
        addHoverListener(tab, "2", [this](rt::Event& e) { goSection(&e); });
    }
    currentTab = btn0;

    // 6.
    if (auto footer = textAt(navbar, "bottom/mc_footer_msg/label_txt"))
        footer->setText(Globals::isOfflineMode ? TXT_DATI_NON_DISPONIBILI : Globals::txt_InServizio);
    updateFooterFreshness();

    // 7.
    getStageSize();

    // 8.
    mapOptions = std::make_shared<MapOptions>();
    mapOptions->zoom = 11;
    mapOptions->mapTypeId = MapType::ROADMAP;
    mapOptions->streetViewControl = false;

    // 9.
    Globals::provinciaSelectedId = readInt(sqlDb ? sqlDb->readUserData("provincia_id") : std::nullopt);

    // 10. The last matching province wins. With none (a province lost with a
    // damaged database, or one the list no longer has) the start point is
    // the centre: the map cannot be made without one.
    if (Globals::hasProvinceList()) {
        for (const pugi::xml_node& p : Globals::provinceList) {
            if (p.attribute("id").as_int() == Globals::provinciaSelectedId)
                mapOptions->center = LatLng(p.attribute("lat").as_double(), p.attribute("lng").as_double());
        }
    }
    if (!mapOptions->center) mapOptions->center = LatLng(Globals::startLatitud, Globals::startLongitud);

    // 11.
    currentSection = "mappa";
    CallKalvetWS();

    const double toolbarH = toolbar->height();
    auto listenToMap = [this] {
        gmap->addEventListener(MapsEvents::MAP_READY, [this](rt::Event& e) { readyGMap(e); });
        gmap->addEventListener(MapsEvents::CENTER_CHANGED_BY_HAND, [this](rt::Event& e) { centerChanged(e); });
        gmap->addEventListener(MapsEvents::FUSION_LAYER_CLICKED, [this](rt::Event& e) { fusionClicked(e); });
        gmap->addEventListener(MapsEvents::URL_CHANGED_OUTSIDE_MAP, [this](rt::Event& e) { mapTermsClicked(e); });
        gmap->addEventListener(MapsEvents::MARKER_CLICKED, [this](rt::Event& e) { markerClicked(e); });
    };

    // 12. iOS: the native web view, in points (half the pixels).
    if (Globals::userOS == "ios") {
        native = std::make_shared<UIWebView>();
        native->initWebView();
        gmap = std::make_shared<MapNative>();
        gmap->setUiWebView(native);
        gmap->setViewport({0, toolbarH, Globals::containerW, Globals::containerH - toolbarH - getNavBarHeight()});
        native->setStage(st);
        listenToMap();
        openStoredMap();
        contentContainer->addChild(gmap);
        gmap->loadMapHTML();
        gmap->showMapBitmap();
        showOfflineNotice(toolbarH);
        return;
    }

    // 13.
    gmap = std::make_shared<Map>(mapOptions);
    gmap->setViewport({0, toolbarH, fullW, navbar->y - toolbarH});
    listenToMap();
    openStoredMap();
    contentContainer->addChild(gmap);
    gmap->showMapBitmap();
    showOfflineNotice(toolbarH);
    addChild(popupContainer);
    openLoadingPopup(1, false);
}

// An offline start has no page for the map area: it says so there, with
// the way to try again.
void Tormello::showOfflineNotice(double toolbarH) {
    if (!Globals::isOfflineMode) return;
    offlineNotice = std::make_shared<OfflineMapNotice>(*this);
    rt::Rect area = gmap ? gmap->viewport() : rt::Rect{};
    if (area.height <= 0) area = {0, toolbarH, Globals::containerW, Globals::containerH - toolbarH - getNavBarHeight()};
    if (gmap && !gmap->localPage.empty() && storedRoadsAt)
        offlineNotice->showOverStoredMap(area, *storedRoadsAt);
    else
        offlineNotice->show(area);
}

void Tormello::quitApp(rt::Event*) {}

// Uses the same formula as closePosition in initUI(). Gives 0 before the bar exists or when its
// artwork has no "bottom" clip.
double Tormello::getNavBarHeight() const {
    if (!navbar) return 0;
    auto bottom = navbar->getChildByName("bottom");
    return bottom ? bottom->height() * Globals::scaleFactor : 0;
}

// ---------------------------------------------------------------------------
// Service-status footer, background and foreground

void Tormello::CallKalvetWS() {
    if (!ws) return;
    // Set before the request goes out, so that an answer arriving during the call can clear it and
    // is not overwritten afterwards.
    serviceCallInProgress = true;
    ws->getLastReportFromProxy();
}

void Tormello::onOrvaDataReceived(rt::Event&) {
    serviceCallInProgress = false;
    if (auto footer = textAt(navbar, "bottom/mc_footer_msg/label_txt"))
        footer->setText(OrvaUtils::getServiceIsActive() ? Globals::txt_InServizio : Globals::txt_NotInServizio);
    if (freshState) freshState->statusBackoffMs = 0, freshState->statusRetryAt = 0;
    updateFooterFreshness();
}

std::string Tormello::footerText() const {
    auto footer = textAt(navbar, "bottom/mc_footer_msg/label_txt");
    return footer ? footer->text() : std::string();
}

void Tormello::deactivateHandler(rt::Event*) {
    deactivateGPS();
    freshDeactivated();
}

void Tormello::activateHandler(rt::Event*) {
    freshActivated();
    if (mapIsReady && !serviceCallInProgress) CallKalvetWS();
}

// ---------------------------------------------------------------------------
// Pressed look

void Tormello::addHoverListener(const rt::DisplayObjectPtr& clip, const std::string& hoverFrame,
                                ClickHandler onClick) {
    if (!clip) return;
    // With its children out of play, a touch on any part of the clip counts as a touch on the
    // button as a whole.
    if (auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(clip)) container->mouseChildren = false;
    // All buttons share btnHover(), so the frame to show is stored on the clip, where the handler
    // can read it.
    clip->props["gotoHover"] = hoverFrame;
    clip->addEventListener(rt::EventType::MOUSE_DOWN, [this](rt::Event& e) { btnHover(e); });
    if (onClick) clip->addEventListener(rt::EventType::CLICK, std::move(onClick));
}

// Shows the pressed look on the clip and on its "bg" child, and remembers their former frames for
// btnUp(). One button at a time is held as pressed.
void Tormello::btnHover(rt::Event& event) {
    auto* target = dynamic_cast<rt::MovieClip*>(event.currentTarget);
    if (!target) return;
    // The event carries a raw pointer. The shared one from self() is needed so that the press can
    // be remembered weakly and does not keep a removed button alive.
    auto clip = std::dynamic_pointer_cast<rt::MovieClip>(target->self());
    if (!clip) return;
    auto previous = d_->pressed.lock();
    // Installed twice, the look hears the same press twice: the second would
    // remember the pressed frame as the normal one.
    if (previous == clip) return;
    // The release of another button never arrived. It is put back through btnUp() first, since
    // there is room for only one set of frames and listener ids.
    if (previous) {
        rt::Event release(rt::EventType::MOUSE_UP);
        release.currentTarget = previous.get();
        btnUp(release);
    }
    d_->pressed = clip;
    const std::string hover = clip->prop<std::string>("gotoHover", "2");
    // The frames must be read before showFrame() changes them, or the pressed look would be
    // restored as the normal one.
    d_->pressedFrame = clip->currentFrame();
    auto bg = clip->child<rt::MovieClip>("bg");
    if (bg) d_->pressedBgFrame = bg->currentFrame();
    showFrame(clip, hover);
    showFrame(bg, hover);
    // Leaving the button, releasing outside it and releasing on it all end the press. Whichever
    // comes first restores the look, and btnUp() then removes all three listeners.
    auto up = [this](rt::Event& e) { btnUp(e); };
    d_->rollOut = clip->addEventListener(rt::EventType::ROLL_OUT, up);
    d_->releaseOutside = clip->addEventListener(rt::EventType::RELEASE_OUTSIDE, up);
    d_->mouseUp = clip->addEventListener(rt::EventType::MOUSE_UP, up);
}

// Works from the remembered button and not from the event. The memory is cleared first, so a
// second release does nothing, and a button that vanished with its popup or screen is skipped.
void Tormello::btnUp(rt::Event&) {
    auto clip = d_->pressed.lock();
    d_->pressed.reset();
    if (!clip) return;
    clip->gotoAndStop(d_->pressedFrame);
    if (auto bg = clip->child<rt::MovieClip>("bg")) bg->gotoAndStop(d_->pressedBgFrame);
    clip->removeEventListener(d_->rollOut);
    clip->removeEventListener(d_->releaseOutside);
    clip->removeEventListener(d_->mouseUp);
    d_->rollOut = d_->releaseOutside = d_->mouseUp = 0;
}

// ---------------------------------------------------------------------------
// Section navigation

namespace {

// Places a fresh screen in the content layer, or one screen width to the
// right of it when it is to slide in over the current one.
template <class Screen>
std::shared_ptr<Screen> makeScreen(const rt::SpritePtr& content, bool slideIn) {
    auto screen = std::make_shared<Screen>();
    if (slideIn) screen->x = Globals::containerW;
    content->addChild(screen);
    return screen;
}

}  // namespace

void Tormello::goSection(rt::Event* event, const std::string& key, const rt::MovieClipPtr& tab,
                         const std::string&, bool slideIn) {
    // 1.
    rt::MovieClipPtr target = tab;
    if (event) {
        if (auto* clip = dynamic_cast<rt::MovieClip*>(event->currentTarget))
            target = std::dynamic_pointer_cast<rt::MovieClip>(clip->self());
    }
    // 2.
    if (currentTab) currentTab->gotoAndStop(1);
    // 3.
    if (!slideIn) cleanUpContentContainer();
    // 4. The popups close first: one opened over the live map would bring the
    // web view back over the new screen as it closes.
    closePopup();
    if (gmap) gmap->hideStageWebView();
    showNavBar();

    // 5.
    auto bottom = navbar ? navbar->child<rt::MovieClip>("bottom") : nullptr;
    const bool isTab = target && bottom && target->parent() == bottom.get();
    if (isTab) {
        if (auto previous = navbar->prop<rt::MovieClipPtr>("currentBottomMc")) previous->gotoAndStop(1);
        target->gotoAndStop(3);
        navbar->props["currentBottomMc"] = target;
        if (target->name != "btn_0" && gmap) gmap->hideMap();
    }

    // 6. The tab, when there is one, chooses the branch; otherwise the key.
    std::string section = key;
    if (isTab) {
        if (target->name == "btn_0") section = "mappa";
        else if (target->name == "btn_2") section = "meteo";
        else if (target->name == "btn_3") section = "contatti";
        else if (target->name == "btn_4") section = "info";
    }
    auto tabNamed = [&](const char* n) { return bottom ? bottom->child<rt::MovieClip>(n) : nullptr; };
    auto screenTab = [&](const char* n) {
        target = tabNamed(n);
        if (target) target->gotoAndStop(2);
    };
    // 8. What every screen branch does before and after creating its screen.
    auto leaveMap = [&] {
        stopFollowing();
        if (toolbar) toolbar->visible = false;
    };
    auto enter = [&](const std::shared_ptr<PageGen>& screen, const char* label) {
        if (slideIn) {
            screen->setHeaderVisible(false);
            doSlidingTween(screen, true);
        }
        currentSection = label;
    };

    if (section == "mappa") {
        // 7.
        target = tabNamed("btn_0");
        if (target) target->gotoAndStop(2);
        navbarClosed = false;
        if (toolbar) toolbar->resetLabelAndList();
        showMap();
        if (currentSection != "mappa" && gmap) {
            gmap->setZoom(14);
            gmap->showFusionOverlay();
            if (toolbar) {
                if (auto cross = toolbar->searchToolbar->getChildByName("btn_cross")) cross->visible = false;
            }
        }
        currentSection = "mappa";
    } else if (section == "meteo") {
        screenTab("btn_2");
        leaveMap();
        screenMeteo = makeScreen<Meteo_mc>(contentContainer, slideIn);
        enter(screenMeteo, "meteo");
    } else if (section == "contatti") {
        screenTab("btn_3");
        leaveMap();
        screenContatti = makeScreen<Contatti>(contentContainer, slideIn);
        enter(screenContatti, "contatti");
    } else if (section == "contattifaq") {
        if (auto b3 = tabNamed("btn_3")) b3->gotoAndStop(2);
        leaveMap();
        screenContattiFaq = makeScreen<ContattiFaq>(contentContainer, slideIn);
        enter(screenContattiFaq, "faq");
    } else if (section == "info") {
        screenTab("btn_4");
        leaveMap();
        screenInfo = makeScreen<InfoMain>(contentContainer, slideIn);
        enter(screenInfo, "Info");
    } else if (section == "screen_signup") {
        leaveMap();
        screenSignUp = makeScreen<ScreenSignUp>(contentContainer, slideIn);
        enter(screenSignUp, "screen_signup");
        showNavBar(false);
    } else if (section == "screen_scopo_app") {
        leaveMap();
        screenScopoApp = makeScreen<ScreenScopoApp>(contentContainer, slideIn);
        enter(screenScopoApp, "Scopo app");
    } else if (section == "screen_credits") {
        leaveMap();
        screenCredits = makeScreen<ScreenCredits>(contentContainer, slideIn);
        enter(screenCredits, "credits");
    } else if (section == "mie_strade") {
        leaveMap();
        screenMieStrade = makeScreen<MieStrade>(contentContainer, slideIn);
        enter(screenMieStrade, "mie_strade");
    } else if (section == "screen_diritti_doveri") {
        leaveMap();
        screenDirittiDoveri = makeScreen<ScreenDirittiDoveri>(contentContainer, slideIn);
        enter(screenDirittiDoveri, "DirittiDoveri");
    }
    // 9.
    currentTab = target;
}

void Tormello::showNavBar(bool shown) {
    if (!navbar) return;
    // Made visible even when it is about to be hidden, since otherwise the fade-out could not be
    // seen. showNavBarEnd() sets the final state when the tween ends.
    navbar->visible = true;
    std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
    rt::Tween::to(navbar, 0.4, {.alpha = shown ? 1.0 : 0.0},
                  {.ease = rt::Ease::strongOut, .onComplete = [weak, shown] {
                       if (auto root = weak.lock()) root->showNavBarEnd(shown);
                   }});
}

void Tormello::showNavBarEnd(bool shown) {
    if (navbar) navbar->visible = shown;
}

// Moves a page in from the right, or out to the right by one screen width. The header is shown
// only once the page has arrived and is hidden before it leaves. `onEnd` is used on the way out
// only.
void Tormello::doSlidingTween(const std::shared_ptr<PageGen>& page, bool in, PageHandler onEnd) {
    if (!page) return;
    // A page released during its slide is not kept alive by the tween; its completion then does
    // nothing and `onEnd` is not called.
    std::weak_ptr<PageGen> weakPage = page;
    if (in) {
        rt::Tween::to(page, 0.4, {.x = 0}, {.ease = rt::Ease::strongOut, .onComplete = [weakPage] {
                          if (auto p = weakPage.lock()) p->setHeaderVisible(true);
                      }});
        return;
    }
    page->setHeaderVisible(false);
    // Without a handler of its own, a page that has slid out is taken off the content layer.
    if (!onEnd) {
        std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
        onEnd = [weak](const std::shared_ptr<PageGen>& p) {
            if (auto root = weak.lock()) root->removeMCFromContentContainer(p);
        };
    }
    rt::Tween::to(page, 0.4, {.x = Globals::containerW},
                  {.ease = rt::Ease::strongOut, .onComplete = [weakPage, onEnd = std::move(onEnd)] {
                       if (auto p = weakPage.lock()) onEnd(p);
                   }});
}

// Comparing the parent makes the call harmless for a null object, one already removed, or one that
// sits in another container.
void Tormello::removeMCFromContentContainer(const rt::DisplayObjectPtr& object) {
    if (object && object->parent() == contentContainer.get()) contentContainer->removeChild(object.get());
}

void Tormello::cleanUpContentContainer() {
    // The map, the registration wizard and the static map background stay.
    const rt::DisplayObjectPtr screens[] = {screenMeteo,  screenContatti, screenContattiFaq, screenInfo,
                                            screenSignUp, screenScopoApp, screenCredits,     screenDirittiDoveri};
    for (const auto& screen : screens) removeMCFromContentContainer(screen);
    removeMCFromContentContainer(screenMieStrade);
}

// Runs the callback at once when the bar counts as closed; otherwise it asks for closing and runs
// the callback later, provided the root still exists by then.
void Tormello::checkAndCloseMenu(std::function<void()> callback) {
    if (navbarClosed) {
        if (callback) callback();
        return;
    }
    openCloseNavBar(nullptr, "close");
    if (!callback) return;
    std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
    // Turns seconds into milliseconds and adds a thousandth, so the callback falls just past that
    // duration: 0.5 gives 500.5.
    rt::Runtime::clock().callLater(navBarTweenTime * 1001, [weak, callback] {
        if (weak.lock()) callback();
    });
}

void Tormello::openCloseNavBar(rt::Event*, const std::string&) {}

// ---------------------------------------------------------------------------
// Popups

void Tormello::mapGuard() {
    // Called before a popup opens. The flag records that the map was live, and closePopup() reads
    // it. A second popup finds the map already in bitmap mode and leaves the flag set, so the live
    // map still returns in the end.
    if (gmap && !gmap->isBitmapMode()) {
        gmap->showMapBitmap();
        mapVisibleWhenOpenedPopup = true;
    }
}

void Tormello::placePopup(const rt::MovieClipPtr& popup) {
    rt::Stage* st = theStage();
    const double stageW = st ? st->stageWidth() : Globals::containerW;
    if (auto overlay = popup->getChildByName("overlay_mc")) {
        overlay->setWidth(stageW);
        overlay->setHeight(Globals::containerH);
    }
    if (auto box = popup->getChildByName("cont_mc")) {
        // Scaled before it is centred, because the width and height read next must be those of the
        // scaled box.
        box->setScale(Globals::scaleFactor);
        box->x = (stageW - box->width()) / 2;
        box->y = (Globals::containerH - box->height()) / 2;
    }
}

int Tormello::popupCount() const { return popupContainer ? popupContainer->numChildren() : 0; }

// Counts the popups that can really be seen, unlike popupCount(), which counts the container's
// children: one that is invisible or lies outside the stage is left out.
int Tormello::popupsOnScreen() const {
    rt::Stage* st = theStage();
    if (!popupContainer || !st) return 0;
    int n = 0;
    for (const auto& popup : popupContainer->children()) {
        if (!popup || !popup->isVisibleOnStage()) continue;
        const rt::Rect b = popup->getBounds(nullptr);
        // The overlap with the stage on one axis, negative when there is none. On a stage 640
        // wide, a popup from 600 to 700 gives 640 - 600 = 40, and one starting at 650 gives -10
        // and is not counted.
        const double w = std::min(b.right(), double(st->stageWidth())) - std::max(b.x, 0.0);
        const double h = std::min(b.bottom(), double(st->stageHeight())) - std::max(b.y, 0.0);
        if (w > 0 && h > 0) ++n;
    }
    return n;
}

// Puts a message popup on top of those already open. Without `label` the button keeps the text of
// its artwork.
void Tormello::openOneButtonPopup(const std::string& message, std::optional<std::string> label,
                                  bool showIcon, ClickHandler onOk) {
    mapGuard();
    auto popup = libraryClip("popupOneButton");
    popupContainer->addChild(popup);
    placePopup(popup);
    auto ok = clipAt(popup, "cont_mc/ok_btn");
    if (label) {
        if (auto text = textAt(popup, "cont_mc/ok_btn/label_txt")) text->setText(*label);
    }
    if (auto title = textAt(popup, "cont_mc/title_txt")) title->setText(message);
    if (ok) {
        // The caller's handler runs first, then every popup closes.
        ok->addEventListener(rt::EventType::CLICK, [this, onOk = std::move(onOk)](rt::Event& e) {
            if (onOk) onOk(e);
            closePopup(&e);
        });
    }
    if (auto icon = clipAt(popup, "cont_mc/icon")) icon->visible = showIcon;
    // No click handler is passed, as the button already has one; this adds only the pressed look.
    // A null button is ignored.
    addHoverListener(ok, "2");
}

// The two-button form of openOneButtonPopup(). `keepOpen` affects the OK button only; cancelling
// closes the popups in either case.
void Tormello::openTwoButtonPopup(const std::string& message, ClickHandler onOk, ClickHandler onCancel,
                                  std::optional<std::string> okLabel,
                                  std::optional<std::string> cancelLabel, bool keepOpen) {
    mapGuard();
    auto popup = libraryClip("popupTwoButton");
    popupContainer->addChild(popup);
    placePopup(popup);
    if (okLabel) {
        if (auto text = textAt(popup, "cont_mc/ok_btn/label_txt")) text->setText(*okLabel);
    }
    if (cancelLabel) {
        if (auto text = textAt(popup, "cont_mc/annulla_btn/label_txt")) text->setText(*cancelLabel);
    }
    if (auto title = textAt(popup, "cont_mc/title_txt")) title->setText(message);
    auto ok = clipAt(popup, "cont_mc/ok_btn");
    auto cancel = clipAt(popup, "cont_mc/annulla_btn");
    if (ok) {
        ok->addEventListener(rt::EventType::CLICK, [this, onOk = std::move(onOk), keepOpen](rt::Event& e) {
            if (onOk) onOk(e);
            // With keepOpen, the handler decides what happens next. A popup opened from `onOk`
            // would otherwise vanish at once, because closePopup() empties the whole container.
            if (!keepOpen) closePopup(&e);
        });
    }
    if (cancel) {
        cancel->addEventListener(rt::EventType::CLICK, [this, onCancel = std::move(onCancel)](rt::Event& e) {
            if (onCancel) onCancel(e);
            closePopup(&e);
        });
    }
    addHoverListener(ok, "2");
    addHoverListener(cancel, "2");
}

// For long texts, with an optional picture beneath. The artwork's text field serves as a measure
// for the scrolling list and then becomes the list's content.
void Tormello::openLargePopup(const std::string& text, std::optional<std::string> label,
                              const rt::DisplayObjectPtr& picture) {
    mapGuard();
    auto popup = libraryClip("popupLargeText");
    popupContainer->addChild(popup);
    placePopup(popup);
    auto box = popup->child<rt::MovieClip>("cont_mc");
    if (label) {
        if (auto t = textAt(popup, "cont_mc/ok_btn/label_txt")) t->setText(*label);
    }
    auto field = textAt(popup, "cont_mc/title_txt");
    if (box && field) {
        if (picture) {
            // The picture takes its height from the text: a field of 400 and a picture of 150
            // leave 250 for the text, and the picture follows directly below. A picture taller
            // than the field leaves 0, not a negative height.
            field->setBoxSize(field->boxWidth(), std::max(0.0, field->boxHeight() - picture->height()));
            picture->y = field->y + field->boxHeight();
            picture->x = (box->width() - picture->width() * Globals::scaleFactor) / 2;
            box->addChild(picture);
        }
        // The long text scrolls in a touch list that takes the field's place.
        auto list = std::make_shared<rt::TouchList>(field->boxWidth() + 10, field->boxHeight());
        list->name = "text_list";
        list->x = field->x;
        list->y = field->y;
        // Inserted at the field's own index, so the list keeps the field's place among the
        // drawings of the box. It has to happen while the field is still a child of the box.
        box->addChildAt(list, std::max(0, box->getChildIndex(field.get())));
        // From here on the field's position is relative to the list, which already stands where
        // the field stood.
        field->x = 0;
        field->y = 0;
        // Touches have to reach the list for the text to scroll. With word wrap on, auto size then
        // lets the field grow downwards to the full length of the text while keeping its width.
        field->mouseEnabled = false;
        field->multiline = true;
        field->wordWrap = true;
        field->setText(text);
        field->setAutoSize(rt::TextAutoSize::Left);
        list->setContent(field);
    }
    if (auto ok = clipAt(popup, "cont_mc/ok_btn"))
        ok->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) { closePopup(&e); });
}

// Borrows the overlay of the one-button popup: its box is taken out and `content` is put in its
// place. Popups already open are removed, and with them the loading popup.
void Tormello::openGenericPopup(const rt::DisplayObjectPtr& content) {
    // The caller has made sure the map is not live: it is left alone.
    popupContainer->removeChildren();
    removeSpinner();
    auto popup = libraryClip("popupOneButton");
    placePopup(popup);
    // Used when the artwork has no box: the content then goes on top of everything in the popup.
    int index = popup->numChildren();
    if (auto box = popup->getChildByName("cont_mc")) {
        index = popup->getChildIndex(box.get());
        popup->removeChild(box);
    }
    if (content) {
        rt::Stage* st = theStage();
        const double stageW = st ? st->stageWidth() : Globals::containerW;
        content->setScale(Globals::scaleFactor);
        content->x = (stageW - content->width()) / 2;
        content->y = (Globals::containerH - content->height()) / 2;
        // Taking out the box shortens the list of children. With two children and the box last,
        // the index is 1 and one child remains, so the content is appended at 1.
        popup->addChildAt(content, std::min(index, popup->numChildren()));
    }
    popupContainer->addChild(popup);
}

// Shows or updates the loading cover. Unlike the button popups it does not call mapGuard(), so the
// map stays in whatever mode it is in.
void Tormello::openLoadingPopup(double opacity, bool showLabel, bool withSpinner) {
    rt::MovieClipPtr popup;
    // A loading popup already lying lowest in the container is used again, so repeated calls
    // change its opacity and label instead of piling up covers.
    if (auto first = std::dynamic_pointer_cast<rt::MovieClip>(popupContainer->getChildAt(0));
        first && first->name == "popupLoading") {
        popup = first;
    } else {
        popup = libraryClip("popupLoading");
        popupContainer->addChild(popup);
    }
    rt::Stage* st = theStage();
    if (auto overlay = popup->getChildByName("overlay_mc")) {
        overlay->setWidth(st ? st->stageWidth() : Globals::containerW);
        overlay->setHeight(Globals::containerH);
        overlay->alpha = opacity;
    }
    if (auto label = popup->getChildByName("label_txt")) label->visible = showLabel;
    if (withSpinner) {
        // Only the spinner: the splash stays until the popups close.
        if (myspinner) {
            myspinner->stop();
            if (auto* p = myspinner->parent()) p->removeChild(myspinner.get());
            myspinner.reset();
        }
        myspinner = makeSpinner(Globals::scaleFactor);
        myspinner->x = (Globals::containerW - myspinner->width()) / 2;
        myspinner->y = Globals::containerH - 2 * myspinner->height();
        // Added to the root after the popup container, so the spinner is drawn above the cover.
        addChild(myspinner);
    }
}

// Closes all popups at once, not just the top one, and removes the spinner and splash with them.
// With nothing open it is still a valid call, and goSection() relies on that.
void Tormello::closePopup(rt::Event*) {
    // The live map returns only if mapGuard() had replaced it. A map already in bitmap mode when
    // the popup opened stays so.
    if (mapVisibleWhenOpenedPopup && gmap) gmap->hideMapBitmap();
    mapVisibleWhenOpenedPopup = false;
    popupContainer->removeChildren();
    removeSpinner();
    // These members would otherwise keep the removed popup's objects alive.
    fusionPopup.reset();
    fusionDetails.reset();
}

// ---------------------------------------------------------------------------
// Map ready and the snowplow on the map

namespace {

nlohmann::json describeMapOptions(const std::shared_ptr<MapOptions>& o) {
    if (!o) return nullptr;
    // JSON has no NaN, so a zoom that is not a number is written as null, like a type or centre
    // that is not set.
    return {
        {"zoom", std::isnan(o->zoom) ? nlohmann::json(nullptr) : nlohmann::json(o->zoom)},
        {"mapTypeId", o->mapTypeId ? nlohmann::json(*o->mapTypeId) : nlohmann::json(nullptr)},
        {"center", o->center ? nlohmann::json::array({o->center->lat(), o->center->lng()}) : nlohmann::json(nullptr)},
    };
}

}  // namespace

void Tormello::readyGMap(rt::Event&) {
    Globals::provinciaSelectedId = readInt(sqlDb ? sqlDb->readUserData("provincia_id") : std::nullopt);
    if (!Globals::hasProvinceList()) return;
    if (gmap) gmap->readUniqueStreetNamesFromFile();
    std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
    auto later = [weak](double ms, void (Tormello::*step)()) {
        rt::Runtime::clock().callLater(ms, [weak, step] {
            if (auto root = weak.lock()) ((*root).*step)();
        });
    };
    const nlohmann::json legendShown = sqlDb ? sqlDb->readPrefsValue("legendaVisualizzata") : nlohmann::json();
    if (legendShown.is_boolean() && !legendShown.get<bool>()) {
        showStaticMapBackground();
        later(450, &Tormello::showLegenda);
    } else {
        if (gmap) gmap->hideMapBitmap();
        rt::Runtime::clock().callLater(950, [weak] {
            if (auto root = weak.lock()) root->closePopup();
        });
    }
    rt::Runtime::clock().callLater(400, [weak] {
        if (auto root = weak.lock(); root && root->gmap) root->gmap->showFusionOverlay();
    });
    rt::Runtime::clock().callLater(800, [weak] {
        if (auto root = weak.lock(); root && root->gmap) root->gmap->enableListenMapFullyLoaded();
    });
    rt::Runtime::clock().callLater(900, [weak] {
        if (auto root = weak.lock(); root && root->gmap) root->gmap->enableListenDragMap();
    });
    if (Globals::userOS == "ios") later(700, &Tormello::startCheckPageLoaded);
    mapIsReady = true;
    keepRoadRows();
}

void Tormello::showLegenda() { openGenericPopup(std::make_shared<LegendaMenu>()); }

// Fills the space between toolbar and navigation bar with a picture. The clip is made once and
// reused until removeStaticMapBackground() drops it.
void Tormello::showStaticMapBackground() {
    if (!mapStaticBackground) mapStaticBackground = libraryClip("screen_bg");
    const double top = toolbar ? toolbar->height() : 0;
    rt::Stage* st = theStage();
    const double areaW = st ? st->fullScreenWidth() : Globals::containerW;
    const double areaH = (navbar ? navbar->y : Globals::containerH) - top;
    // Reset first so that the natural size is read; on a repeated call the earlier scale would
    // otherwise enter the calculation.
    mapStaticBackground->setScale(1);
    const double w = mapStaticBackground->width(), h = mapStaticBackground->height();
    if (w > 0 && h > 0) {
        // The larger ratio makes the picture cover the area and overhang the other way. For an
        // area of 640 by 760 and a picture of 320 by 480 it is 2 and not 1.58; the result is 640
        // by 960, shifted up by 100 to stay centred.
        const double scale = std::max(areaW / w, areaH / h);
        mapStaticBackground->setScale(scale);
        mapStaticBackground->x = (areaW - w * scale) / 2;
        mapStaticBackground->y = top + (areaH - h * scale) / 2;
    }
    if (mapStaticBackground->parent() != contentContainer.get()) contentContainer->addChild(mapStaticBackground);
}

void Tormello::removeStaticMapBackground() {
    if (mapStaticBackground) removeMCFromContentContainer(mapStaticBackground);
    mapStaticBackground.reset();
}

void Tormello::showMap(rt::Event*) {
    if (toolbar) toolbar->visible = true;
    if (gmap) gmap->hideMapBitmap();
    askStatusIfStale();
}

void Tormello::mapTermsClicked(rt::Event&) {
    if (!navbar) return;
    navbar->gotoAndStop(2);
    // Looked up after the change of frame, since a clip's children can differ from frame to frame.
    // The listener test keeps a repeated event from making one tap reload the map twice.
    if (auto back = navbar->child<rt::MovieClip>("back_btn"); back && !back->hasEventListener(rt::EventType::CLICK))
        back->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) { reloadMap(&e); });
}

// Serves the back button and the iOS page check. The overlay and the drag listener are set up
// again after fixed delays counted from the load call, because they have to follow the new page.
void Tormello::reloadMap(rt::Event*) {
    if (navbar) navbar->gotoAndStop(1);
    if (!gmap) return;
    gmap->loadMapHTML();
    std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
    rt::Runtime::clock().callLater(2000, [weak] {
        if (auto root = weak.lock(); root && root->gmap) root->gmap->showFusionOverlay();
    });
    rt::Runtime::clock().callLater(3000, [weak] {
        if (auto root = weak.lock(); root && root->gmap) root->gmap->enableListenDragMap();
    });
}

void Tormello::showTormelloOnMap(rt::Event*) {
    closePopup();
    const auto clicked = currentFusionClicked;
    if (!clicked) return;
    if (toolbar) toolbar->setSearchfromMapInteraction(clicked->street_type + " " + clicked->street);
    if (gmap) gmap->showStreetByName(clicked->street);
    if (clicked->tormelloPosLoadingError || !clicked->tormelloPosResponse || clicked->tormelloPosResponse->empty())
        return;
    std::vector<std::string> parts(1);
    for (char c : *clicked->tormelloPosResponse) {
        if (c == '|') parts.emplace_back();
        else parts.back() += c;
    }
    parts.resize(std::max<size_t>(parts.size(), 3));
    clicked->currentTormelloPos = parts[1] + " " + parts[0];
    if (!gmap) return;
    // The marker may land outside the view: the street and the marker are
    // brought into it together.
    gmap->keepInViewWithTormello(clicked->street, clicked->street_type);
    gmap->showTormelloOnMap(parts[0], parts[1], parts[2]);
    startTormelloLive();
}

void Tormello::markerClicked(rt::Event&) {
    // As for a tap on a road: the card's overlay covers the map.
    if (fusionPopup) return;
    if (currentFusionClicked && currentFusionClicked->currentTormelloPos)
    {
        openOneButtonPopup("Lo tormello si trova in: " + *currentFusionClicked->currentTormelloPos);
        decorateMarkerPopup();
    }
}

// The iOS page check. On iOS every load of the page is a new ready event and
// so a new check, and a check that hears the page answer reloads it: left
// alone that never ends. The check therefore reloads the page at most
// MAX_PAGE_CHECK_RELOADS times in a run; after that a page that answers is
// left as it is, and one that does not is only probed to the last tick.
// The timer is often forgotten from its own tick, which it is still
// dispatching: it is let go only once the clock has moved on.
void Tormello::forgetPageCheckTimer() {
    if (!checkPageLoadedTimer) return;
    checkPageLoadedTimer->stop();
    // The posted task does nothing but own the timer until it is run. Moving the pointer out also
    // empties the member at once, so the code after this call sees no check in progress.
    rt::Runtime::clock().post([timer = std::move(checkPageLoadedTimer)] {});
    checkPageLoadedTimer.reset();
}

void Tormello::startCheckPageLoaded() {
    if (!gmap) return;
    if (!d_->pageCheckListening) {
        d_->pageCheckListening = true;
        gmap->addEventListener(MapsEvents::MAP_JS_LOADED, [this](rt::Event& e) { pageLoadedHandler(e); });
        gmap->addEventListener(MapsEvents::MAP_JS_NOT_LOADED, [this](rt::Event& e) { pageLoadedHandler(e); });
    }
    forgetPageCheckTimer();
    // Three ticks, at 3, 6 and 9 seconds; with the immediate probe below, one check asks the page
    // up to four times.
    checkPageLoadedTimer = std::make_shared<rt::Timer>(3000, 3);
    checkPageLoadedTimer->addEventListener(rt::EventType::TIMER, [this](rt::Event&) { doCheckPageLoad(); });
    checkPageLoadedTimer->start();
    doCheckPageLoad();
}

void Tormello::doCheckPageLoad() {
    if (!gmap) return;
    gmap->checkPageLoaded();
    if (checkPageLoadedTimer && checkPageLoadedTimer->currentCount() >= 3 && checkPageCounter == 0) {
        forgetPageCheckTimer();
    }
}

// Handles both answers of the page probe. A loaded page ends the check, and a page not yet loaded
// is tried again until the last tick; in both cases a reload is made only while the run's
// allowance lasts.
void Tormello::pageLoadedHandler(rt::Event& event) {
    const bool reloadsLeft = d_->pageCheckReloads < MAX_PAGE_CHECK_RELOADS;
    if (event.type == MapsEvents::MAP_JS_LOADED) {
        ++checkPageCounter;
        // An answer that comes after the check has ended is counted but causes no reload.
        if (checkPageLoadedTimer && checkPageLoadedTimer->running()) {
            forgetPageCheckTimer();
            if (reloadsLeft) {
                ++d_->pageCheckReloads;
                reloadMap();
            }
        }
        return;
    }
    if (!checkPageLoadedTimer) return;
    if (checkPageLoadedTimer->currentCount() >= 3) {
        forgetPageCheckTimer();
        openOneButtonPopup("Errore di connessione. Impossibile inizializzare l'applicazione.");
        return;
    }
    // Out of reloads, the check just goes on to its last tick.
    if (!reloadsLeft) return;
    ++d_->pageCheckReloads;
    reloadMap();
}

// ---------------------------------------------------------------------------
// Follow-me

void Tormello::toggleFollowMe(rt::Event*) {
    checkAndCloseMenu();
    if (isFollowing) stopFollowing();
    else startFollowing();
}

// The position source is made once, with its listener; later calls only start it again, so updates
// are not handled twice.
void Tormello::getUserGeoLoc() {
    if (!myGeoLoc) {
        myGeoLoc = std::make_shared<GeoLoc>();
        d_->geoUpdate = myGeoLoc->addEventListener(GeoLoc::EVENT_GEO_UPDATE, [this](rt::Event& e) { onGeoUpdate(e); });
    }
    myGeoLoc->startGeo();
}

void Tormello::startFollowing() {
    // The source can exist and yet be off, since stopFollowing() and deactivateHandler() stop it
    // without dropping it.
    if (!myGeoLoc || !myGeoLoc->geoActive) getUserGeoLoc();
    if (!followTimer) {
        // A repeat count of 0 lets the timer run until it is stopped.
        followTimer = std::make_shared<rt::Timer>(followingInterval, 0);
        d_->followTick = followTimer->addEventListener(rt::EventType::TIMER, [this](rt::Event&) { onFollowTimer(); });
    }
    followTimer->start();
    isFollowing = true;
    if (toolbar && toolbar->followme_btn) toolbar->followme_btn->gotoAndStop(1);
    // Pans at once to a point already known instead of waiting for the first interval.
    onFollowTimer();
}

// Also switches the position source off, so the marker stays at the last position it was given.
// goSection() calls this on entering any screen other than the map.
void Tormello::stopFollowing() {
    isFollowing = false;
    if (toolbar && toolbar->followme_btn) toolbar->followme_btn->gotoAndStop(2);
    if (followTimer) followTimer->stop();
    deactivateGPS();
}

// While no point is known the tick does nothing, and the next one tries again.
void Tormello::onFollowTimer() {
    if (!gmap || !myGeoLoc) return;
    if (auto point = myGeoLoc->getLastPoint()) gmap->panTo(LatLng(point->first, point->second));
}

// A user who moves the map wants to look elsewhere; without this the next tick would pull it back.
// Before the first point nothing pans the map, so following stays on.
void Tormello::centerChanged(rt::Event&) {
    if (myGeoLoc && myGeoLoc->getLastPoint() && isFollowing) stopFollowing();
}

void Tormello::deactivateGPS() {
    if (myGeoLoc) myGeoLoc->stopGeo();
}

void Tormello::onGeoUpdate(rt::Event&) {
    if (!myGeoLoc) return;
    auto point = myGeoLoc->getLastPoint();
    if (!point) return;
    LatLng position(point->first, point->second);
    if (!myMarker) {
        MarkerOptions options;
        options.position = position;
        options.map = gmap;
        options.icon = "icons/icon-mypos.png";
        // Made, it sends nothing: the page's marker gets its position at
        // the next update.
        myMarker = Marker::create(options, "marker1");
    } else {
        myMarker->setPosition(position);
    }
}

void Tormello::myPosMarkerSetVisible(bool shown) {
    if (myMarker) myMarker->setVisible(shown);
}

// ---------------------------------------------------------------------------
// State for the runner and tests

nlohmann::json Tormello::describeState() const {
    using nlohmann::json;
    // Collected in any case, but reported further down only when Globals has a province list;
    // otherwise the entry is null.
    json provinces = json::array();
    for (const pugi::xml_node& p : Globals::provinceList) {
        provinces.push_back({{"id", p.attribute("id").as_int()},
                             {"nome", p.attribute("nome").as_string()},
                             {"lat", p.attribute("lat").as_double()},
                             {"lng", p.attribute("lng").as_double()}});
    }
    json orva = nullptr;
    if (Globals::orvaData) {
        // pugixml hands its output over in pieces, which may be several for one document, so each
        // is appended.
        struct Sink : pugi::xml_writer {
            std::string out;
            void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
        } sink;
        // Raw format adds no indentation or line breaks, and the XML declaration is left out.
        Globals::orvaData->save(sink, "", pugi::format_raw | pugi::format_no_declaration);
        orva = sink.out;
    }
    json globals = {
        {"hostUrl", Globals::hostUrl},
        {"mapUrl", Globals::mapUrl},
        {"configUrl", Globals::configUrl},
        {"registerUrl", Globals::registerUrl},
        {"feedbackUrl", Globals::feedbackUrl},
        {"proxyOrvaUrl", Globals::proxyOrvaUrl},
        {"proxyOrvaLastReportUrl", Globals::proxyOrvaLastReportUrl},
        {"fusionQueryUrl", Globals::fusionQueryUrl},
        {"URL_meteoXML", Globals::URL_meteoXML},
        {"dbFileName", Globals::dbFileName},
        {"streetNamesFileName", Globals::streetNamesFileName},
        {"csvPath", Globals::csvPath},
        {"provinciaSelectedId", Globals::provinciaSelectedId},
        {"hoursStopDelay", Globals::hoursStopDelay},
        {"CiclovieFusionTableID", Globals::CiclovieFusionTableID},
        {"callCenterNumber", Globals::callCenterNumber},
        {"callCenterEmail", Globals::callCenterEmail},
        {"facebookOfficialPage", Globals::facebookOfficialPage},
        {"startLatitud", Globals::startLatitud},
        {"startLongitud", Globals::startLongitud},
        {"geoRefreshInterval", Globals::geoRefreshInterval},
        {"useFakeToday", Globals::useFakeToday},
        {"fakeToday", Globals::fakeToday},
        {"useLegacyMapEvent", Globals::useLegacyMapEvent},
        {"lingua", Globals::lingua},
        {"txt_InServizio", Globals::txt_InServizio},
        {"txt_NotInServizio", Globals::txt_NotInServizio},
        {"ios7Ygap", Globals::ios7Ygap},
        {"containerW", Globals::containerW},
        {"containerH", Globals::containerH},
        {"scaleFactor", Globals::scaleFactor},
        {"DEVICE", Globals::DEVICE.empty() ? json(nullptr) : json(Globals::DEVICE)},
        {"userOS", Globals::userOS},
        {"userOSversion", Globals::userOSversion},
        {"isIOSRetinaDisplay", Globals::isIOSRetinaDisplay},
        {"release_version", Globals::release_version},
        {"isOfflineMode", Globals::isOfflineMode},
        {"user_id", Globals::user_id},
        {"provinceList", Globals::hasProvinceList() ? provinces : json(nullptr)},
        {"streetNamesList", {{"count", Globals::streetNamesList.size()}}},
        {"orvaData", orva},
    };
    // Stays null both when following was never started and when no position has arrived yet.
    json lastPoint = nullptr;
    if (auto p = myGeoLoc ? myGeoLoc->getLastPoint() : std::nullopt)
        lastPoint = json::array({p->first, p->second});
    json state = {
        {"currentSection", currentSection},
        {"currentTab", currentTab ? json(currentTab->name) : json(nullptr)},
        {"mapIsReady", mapIsReady},
        {"serviceCallInProgress", serviceCallInProgress},
        {"footerText", footerText()},
        {"isFollowing", isFollowing},
        {"geoActive", myGeoLoc ? json(myGeoLoc->geoActive) : json(nullptr)},
        {"lastPoint", lastPoint},
        {"lastSpeed", myGeoLoc ? json(myGeoLoc->getLastSpeed()) : json(nullptr)},
        {"mapVisibleWhenOpenedPopup", mapVisibleWhenOpenedPopup},
        {"popupsOpen", popupsOnScreen()},
        {"navbarClosed", navbarClosed},
        {"mapIsOnBitmapMode", gmap ? json(gmap->isBitmapMode()) : json(nullptr)},
        {"mapPageUrl", gmap && !gmap->pageUrl.empty() ? json(gmap->pageUrl) : json(nullptr)},
        {"mapIsShowingFullCiclabili", gmap ? json(gmap->isShowingFullCiclabili) : json(nullptr)},
        {"mapOptions", describeMapOptions(mapOptions)},
        {"splashShown", splash != nullptr},
        {"spinnerShown", myspinner != nullptr},
    };
    // Merges the settings into the same flat object. A name used in both would end up with the
    // value from `globals`, so new keys must differ from those above.
    state.update(globals);
    return state;
}
