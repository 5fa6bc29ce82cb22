#pragma once
// The document class: the root display container of the app, created once
// by the front end (create()) and alive until the process ends.
//
// It owns the screen layers (content, splash, navigation bar, toolbar,
// start-up spinner, popups, bottom to top), the long-lived services of the
// app (database, account client, configuration loader, fleet client) and,
// from initUI on, the search toolbar, the navigation bar and the map. Every
// other component reaches it through Globals::myRoot. Everything runs on the
// event thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "runtime/events/Event.h"
#include "runtime/events/EventDispatcher.h"
#include "runtime/time/Date.h"

namespace rt {
class BitmapData;
class ExtensionContext;
class Timer;
}  // namespace rt

class SqlDb;
class Api;
class InitConfig;
class OfflineMapNotice;
class KalvetWs;
class SearchBar;
class Map;
class MapOptions;
class UIWebView;
class SignUp;
class GeoLoc;
class Marker;
class FusionClickedObj;
class PageGen;
class Meteo_mc;
class Contatti;
class ContattiFaq;
class InfoMain;
class ScreenSignUp;
class ScreenScopoApp;
class ScreenCredits;
class ScreenDirittiDoveri;
class FreshStore;
class StoredRoads;
class MieStrade;
class RefreshSchedule;
class TormelloLive;
struct KalvetWatchResult;

class Tormello : public rt::Sprite {
public:
    using ClickHandler = std::function<void(rt::Event&)>;

    // Makes the root and runs the constructor's start-up steps (they need a
    // shared pointer to the root). The front end adds it to the stage.
    static std::shared_ptr<Tormello> create();
    ~Tormello() override;

    // The fields the runner's "state" prints: every Globals field and the
    // root's own state, by their names.
    nlohmann::json describeState() const;

    // ---- Layers, bottom to top ----
    rt::SpritePtr contentContainer;
    rt::SpritePtr splash;  // null once removed
    rt::SpritePtr navbarContainer;
    rt::SpritePtr toolbarContainer;
    rt::MovieClipPtr myspinner;  // the current spinner (start-up or top), null when none
    rt::SpritePtr popupContainer;

    // ---- Owned for the app's lifetime ----
    std::shared_ptr<SqlDb> sqlDb;
    std::shared_ptr<Api> api;
    std::shared_ptr<InitConfig> initConfig;
    std::shared_ptr<KalvetWs> ws;
    std::shared_ptr<SearchBar> toolbar;    // from initUI
    rt::MovieClipPtr navbar;               // clip "navigazione", from initUI
    std::shared_ptr<Map> gmap;             // from initUI; a MapNative on iOS
    std::shared_ptr<OfflineMapNotice> offlineNotice;  // over the map area offline, or once the service stops answering
    std::shared_ptr<UIWebView> native;     // iOS only
    std::shared_ptr<SignUp> signup;        // from checkSignUp
    std::shared_ptr<MapOptions> mapOptions;

    // ---- State flags ----
    bool mapIsReady = false;
    bool serviceCallInProgress = false;
    std::string currentSection;
    rt::MovieClipPtr currentTab;

    // ---- Start-up and device set-up ----
    void checkFacebook();
    void checkSignUp();
    void initUI();
    void quitApp(rt::Event* event = nullptr);  // takes no action
    // Pressed look: the clip (and its child "bg") shows hoverFrame while
    // pressed; onClick, when given, runs on the clip's click.
    void addHoverListener(const rt::DisplayObjectPtr& clip, const std::string& hoverFrame = "2",
                          ClickHandler onClick = {});
    double getNavBarHeight() const;
    void resize(rt::Event* event = nullptr);
    void getStageSize();
    void setScale();
    void addSpinner();
    void removeSpinner();
    void splashLoaded(const std::shared_ptr<rt::BitmapData>& picture);
    void CallKalvetWS();
    void onOrvaDataReceived(rt::Event& event);
    void deactivateHandler(rt::Event* event = nullptr);
    void activateHandler(rt::Event* event = nullptr);
    void handleDevicePropertiesParsed(rt::Event& event);
    std::string footerText() const;
    // The picture the constructor asked for ("Default@2x.png" or the tall one).
    std::string splashFileName;

    // ---- Section navigation and navigation bar ----
    // Called by the tabs with their touch event and by screens with a key.
    void goSection(rt::Event* event = nullptr, const std::string& key = "",
                   const rt::MovieClipPtr& tab = nullptr, const std::string& unused = "",
                   bool slideIn = false);
    void showNavBar(bool visible = true);
    void showNavBarEnd(bool visible = true);
    using PageHandler = std::function<void(const std::shared_ptr<PageGen>&)>;
    void doSlidingTween(const std::shared_ptr<PageGen>& page, bool in = true, PageHandler onEnd = {});
    void removeMCFromContentContainer(const rt::DisplayObjectPtr& object);
    void cleanUpContentContainer();
    void checkAndCloseMenu(std::function<void()> callback = {});
    void openCloseNavBar(rt::Event* event = nullptr, const std::string& command = "");  // no action
    bool navbarClosed = true;
    double navBarTweenTime = 0.3;
    std::shared_ptr<Meteo_mc> screenMeteo;
    std::shared_ptr<Contatti> screenContatti;
    std::shared_ptr<ContattiFaq> screenContattiFaq;
    std::shared_ptr<InfoMain> screenInfo;
    std::shared_ptr<ScreenSignUp> screenSignUp;
    std::shared_ptr<ScreenScopoApp> screenScopoApp;
    std::shared_ptr<ScreenCredits> screenCredits;
    std::shared_ptr<ScreenDirittiDoveri> screenDirittiDoveri;

    // ---- Popup manager ----
    void openOneButtonPopup(const std::string& message,
                            std::optional<std::string> label = std::string("OK"),
                            bool showIcon = false, ClickHandler onOk = {});
    void openTwoButtonPopup(const std::string& message, ClickHandler onOk,
                            ClickHandler onCancel = {}, std::optional<std::string> okLabel = {},
                            std::optional<std::string> cancelLabel = {}, bool keepOpen = false);
    void openLargePopup(const std::string& text, std::optional<std::string> label = {},
                        const rt::DisplayObjectPtr& picture = nullptr);
    void openGenericPopup(const rt::DisplayObjectPtr& content);
    void openLoadingPopup(double opacity = 1, bool showLabel = true, bool withSpinner = false);
    void closePopup(rt::Event* event = nullptr);
    int popupCount() const;
    // The popups a person sees: those of the layer that lie on the screen
    // (the street card's panels wait beside it).
    int popupsOnScreen() const;
    bool mapVisibleWhenOpenedPopup = false;

    // ---- Street information on the map (TormelloStreetInfo.cpp) ----
    // BEGIN street information block: kept by the street information code.
    void fusionClicked(rt::Event& event);
    void openFusionPopup(const std::string& title, const std::string& description = "",
                         const std::string& priorityLabel = "",
                         const std::string& priorityValue = "",
                         std::optional<std::string> buttonLabel = {},
                         const rt::MovieClipPtr& icon = nullptr);
    void onUltimoPassaggioReceived(rt::Event& event);
    void showTormelloInfo(rt::Event* event = nullptr);
    void onTormelloPosReceived(rt::Event& event);
    void hideTormelloInfo(rt::Event* event = nullptr);
    void showPriorityDescription(rt::Event* event = nullptr);
    void hidePriorityDescription(rt::Event* event = nullptr);
    std::shared_ptr<FusionClickedObj> currentFusionClicked;
    rt::MovieClipPtr fusionPopup;    // the card; forgotten by closePopup
    rt::MovieClipPtr fusionDetails;  // the priority explanation; forgotten by closePopup
    rt::MovieClipPtr popupTormello;  // the passage panel
    std::string fusiondescriptionStrings;
    rt::ListenerId ultimoPassaggioListener = 0;
    rt::ListenerId ultimoPassaggioErrorListener = 0;
    rt::ListenerId tormelloPosListener = 0;
    rt::ListenerId tormelloPosErrorListener = 0;
    // END street information block.

    // ---- Map ready, snowplow location and markers ----
    void readyGMap(rt::Event& event);
    void showLegenda();
    void showStaticMapBackground();
    void removeStaticMapBackground();
    void showMap(rt::Event* event = nullptr);
    void mapTermsClicked(rt::Event& event);
    void reloadMap(rt::Event* event = nullptr);
    void showOfflineNotice(double toolbarH);
    // Offline with stored road rows: the page's own copy draws them.
    bool openStoredMap();
    void showTormelloOnMap(rt::Event* event = nullptr);
    void markerClicked(rt::Event& event);
    void startCheckPageLoaded();
    void doCheckPageLoad();
    void pageLoadedHandler(rt::Event& event);
    void forgetPageCheckTimer();
    rt::MovieClipPtr mapStaticBackground;
    std::shared_ptr<rt::Timer> checkPageLoadedTimer;
    int checkPageCounter = 0;
    // How often the page check may reload the page in one run.
    static constexpr int MAX_PAGE_CHECK_RELOADS = 3;

    // ---- Follow-me and user position ----
    void toggleFollowMe(rt::Event* event = nullptr);
    void startFollowing();
    void stopFollowing();
    void centerChanged(rt::Event& event);
    void deactivateGPS();
    void myPosMarkerSetVisible(bool visible);
    void onFollowTimer();
    void onGeoUpdate(rt::Event& event);
    void getUserGeoLoc();
    std::shared_ptr<GeoLoc> myGeoLoc;
    bool isFollowing = false;
    static constexpr double followingInterval = 2000;
    std::shared_ptr<rt::Timer> followTimer;
    std::shared_ptr<Marker> myMarker;

    // ---- How fresh each answer is, the last known state, this storm's
    // passes, saved streets and the live snowplow (TormelloFresh.cpp,
    // TormelloMyStreets.cpp, TormelloLive.cpp). Elements of their own
    // beside the screens' texts.
    std::shared_ptr<FreshStore> fresh;
    // The road network's rows kept for a start without the host.
    std::shared_ptr<StoredRoads> storedRoads;
    std::optional<rt::Date> storedRoadsAt;  // of the rows the local page draws
    void keepRoadRows();
    // The service stops answering while the map is drawn: the map stays,
    // and the stored-map strip over it says since when (TormelloServiceStrip.cpp).
    std::optional<rt::Date> serviceAnsweredAt;  // the last answer of the fleet proxy
    void watchServiceAnswers();
    void serviceAnswered();
    void serviceRequestFailed();
    void freshStart();
    void freshActivated();
    void freshDeactivated();
    // The footer's time of the status reply, stale or last known.
    void updateFooterFreshness();
    // A status reply older than the stale setting is asked again.
    void askStatusIfStale();
    // A failed status request: the stored report stands in when none came.
    void statusFailed();
    void useStoredReport();
    // A failed last-passage request: the stored reply of the street stands
    // in, when there is one. True when it did.
    bool takeLastKnownPassage(FusionClickedObj& road);
    // The same for a failed position request: the zone's stored position.
    bool takeLastKnownPosition(FusionClickedObj& road);
    void decorateCard();
    void decoratePassagePanel();
    void decorateMarkerPopup();
    // The start of the current service period: the status reply's start,
    // or today's midnight without one.
    rt::Date servicePeriodStart() const;
    bool freshPaused() const;

    // The star on the card (in its box, `cont_mc/star_btn`).
    void addCardStar();
    void toggleSavedStreet(rt::Event* event = nullptr);
    void openMyStreets(rt::Event* event = nullptr);
    // The toolbar's way to the saved streets, beside the search field.
    void addMyStreetsButton();
    void showBanner(const std::string& text);
    void hideBanner();
    // How long a banner stays before it fades (0.4 s).
    static constexpr double BANNER_SHOWN_MS = 4000;
    std::shared_ptr<MieStrade> screenMieStrade;
    void startMyStreetsWatch();
    void watchNextSavedStreet();
    void onSavedStreetAnswer(const KalvetWatchResult& result);
    rt::MovieClipPtr banner;
    std::shared_ptr<RefreshSchedule> myStreetsSchedule;

    void startTormelloLive();
    std::shared_ptr<RefreshSchedule> tormelloLiveSchedule;
    std::shared_ptr<TormelloLive> tormelloLive;
    struct FreshState;
    std::shared_ptr<FreshState> freshState;

protected:
    Tormello();

private:
    struct Private;
    void start();
    void detectDevice();
    void mapGuard();
    void placePopup(const rt::MovieClipPtr& popup);
    rt::MovieClipPtr makeSpinner(double scale);
    void btnHover(rt::Event& event);
    void btnUp(rt::Event& event);
    std::unique_ptr<Private> d_;
};

using TormelloPtr = std::shared_ptr<Tormello>;
