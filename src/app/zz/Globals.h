#pragma once
// Settings, shared state and small helpers that every part of the app reads
// by name. Only static members; everything runs on the event thread, so the
// fields are plain fields.
//
// The service addresses all hang off one host root. Its value, the API key,
// table identifiers, contacts and the default weather feed come from
// "settings.json" in the application directory (loadSettings); a front end's
// --host goes through setHostRoot and wins over the file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "runtime/time/Date.h"
#include "zz/items/StreetData.h"

class Tormello;

class Globals {
public:
    Globals() = delete;

    // The built-in values, written here only: the fields below start from
    // them and reset() goes back to them.
    struct Defaults {
        static constexpr const char* hostRoot = "http://127.0.0.1:8112/";
        // Paths on the host root.
        static constexpr const char* hostPath = "app-services/";
        static constexpr const char* mapPath = "app-services/mappa-11.php";
        static constexpr const char* configPath = "app-services/config_112.xml";
        static constexpr const char* registerPath = "app-services/register.xml";
        static constexpr const char* feedbackPath = "app-services/support.php";
        static constexpr const char* proxyOrvaPath = "proxy/search.php";
        static constexpr const char* proxyOrvaLastReportPath = "proxy/lastreport.php";
        static constexpr const char* fusionQueryPath = "fusiontables/v1/query";
        static constexpr const char* meteoPath = "esterni/MeteoComuniGen/reggioemilia_comuni.xml";
        static constexpr const char* fusionApiKey = "tormello-local-key";
        static constexpr const char* googleSiteFragment = "www.google.";
        static constexpr const char* googleMapsSiteFragment = "maps.google.";
        static constexpr const char* uiWebViewExtensionId = "app.tormello.UIWebView";
        static constexpr const char* deviceInfoExtensionId = "app.tormello.DeviceInfo";

        static constexpr int provinciaSelectedId = 1;
        static constexpr int hoursStopDelay = 12;
        static constexpr const char* CiclovieFusionTableID = "1tormelloRoadNetworkLocalTable00000000001";
        static constexpr const char* callCenterNumber = "800112112";
        static constexpr const char* callCenterEmail = "callcenter@tormello.example";
        static constexpr const char* facebookOfficialPage = "https://www.facebook.com/tormello.example";
        static constexpr double startLatitud = 44.7;
        static constexpr double startLongitud = 10.6;
        static constexpr double geoRefreshInterval = 5;  // seconds
        static constexpr bool useFakeToday = false;
        static constexpr const char* fakeToday = "02/05/2015";  // month/day/year
        static constexpr bool useLegacyMapEvent = false;
        static constexpr const char* lingua = "ita";
        static constexpr const char* txt_InServizio = "Tormello in servizio";
        static constexpr const char* txt_NotInServizio = "Tormello non in servizio";
        static constexpr int ios7Ygap = 40;
        // How old a reply may be before it is shown as stale, in minutes.
        static constexpr double staleAfterMinutes = 15;
        // The saved streets' last passages are asked again this often, for
        // at most this many streets.
        static constexpr double myStreetsRefreshMinutes = 10;
        static constexpr int myStreetsMaxWatched = 20;
        // The snowplow's position is asked again this often while its marker shows.
        static constexpr double tormelloRefreshSeconds = 30;
        // A request repeated after failures waits at most this long.
        static constexpr double refreshBackoffCapMinutes = 10;

        static constexpr double scaleFactor = 1;
        static constexpr const char* userOS = "unknown";
        static constexpr const char* userOSversion = "6";
        static constexpr bool isIOSRetinaDisplay = false;
        static constexpr bool isOfflineMode = false;
    };

    // ---- Service addresses (rebuilt from the host root) ----
    static inline std::string hostUrl = std::string(Defaults::hostRoot) + Defaults::hostPath;
    static inline std::string mapUrl = std::string(Defaults::hostRoot) + Defaults::mapPath;
    static inline std::string configUrl = std::string(Defaults::hostRoot) + Defaults::configPath;
    static inline std::string registerUrl = std::string(Defaults::hostRoot) + Defaults::registerPath;
    static inline std::string feedbackUrl = std::string(Defaults::hostRoot) + Defaults::feedbackPath;
    static inline std::string proxyOrvaUrl = std::string(Defaults::hostRoot) + Defaults::proxyOrvaPath;
    static inline std::string proxyOrvaLastReportUrl =
        std::string(Defaults::hostRoot) + Defaults::proxyOrvaLastReportPath;
    // The Fusion Tables v1 query service and its key.
    static inline std::string fusionQueryUrl = std::string(Defaults::hostRoot) + Defaults::fusionQueryPath;
    static inline std::string fusionApiKey = Defaults::fusionApiKey;
    // The weather feed; the configuration replaces it with the province's meteoUrl.
    static inline std::string URL_meteoXML = std::string(Defaults::hostRoot) + Defaults::meteoPath;
    // Address fragments that mark a location on Google's own sites.
    static inline std::string googleSiteFragment = Defaults::googleSiteFragment;
    static inline std::string googleMapsSiteFragment = Defaults::googleMapsSiteFragment;
    // Native extension identifiers.
    static inline std::string uiWebViewExtensionId = Defaults::uiWebViewExtensionId;
    static inline std::string deviceInfoExtensionId = Defaults::deviceInfoExtensionId;

    static constexpr const char* DEFAULT_HOST_ROOT = Defaults::hostRoot;
    // Sets the root (a trailing "/" is added when missing) and rebuilds every
    // address that hangs off it. Wins over the settings file.
    static void setHostRoot(const std::string& url);
    static const std::string& hostRoot() { return hostRoot_; }
    // Back to the settings file's root (tests).
    static void clearHostRootOverride();
    // Reads "settings.json" from the application directory through the
    // runtime's files; a missing or malformed file keeps the built-in values.
    // Returns false in that case.
    static bool loadSettings();
    // Same, from a text (tests, and loadSettings itself).
    static bool applySettings(const std::string& jsonText);
    // A setting named at start (a front end's --set NAME=VALUE); it holds
    // over the settings file until clearSettingOverrides. False, with a
    // reason, for a name that is no setting or a value of the wrong kind.
    static bool setSetting(const std::string& name, const std::string& value, std::string& error);
    static void clearSettingOverrides();

    // ---- Files and folders ----
    static inline const std::string dbFileName = "tormello.db";
    static inline const std::string streetNamesFileName = "streetnames.dat";
    static inline const std::string csvPath = "data/";

    // ---- Settings with defaults the configuration or start-up replace ----
    static inline int provinciaSelectedId = Defaults::provinciaSelectedId;
    static inline int hoursStopDelay = Defaults::hoursStopDelay;
    static inline std::string CiclovieFusionTableID = Defaults::CiclovieFusionTableID;
    static inline std::string callCenterNumber = Defaults::callCenterNumber;
    static inline std::string callCenterEmail = Defaults::callCenterEmail;
    static inline std::string facebookOfficialPage = Defaults::facebookOfficialPage;
    static inline double startLatitud = Defaults::startLatitud;
    static inline double startLongitud = Defaults::startLongitud;
    static inline double geoRefreshInterval = Defaults::geoRefreshInterval;
    static inline bool useFakeToday = Defaults::useFakeToday;
    static inline std::string fakeToday = Defaults::fakeToday;
    static inline bool useLegacyMapEvent = Defaults::useLegacyMapEvent;
    static inline std::string lingua = Defaults::lingua;
    static inline std::string txt_InServizio = Defaults::txt_InServizio;
    static inline std::string txt_NotInServizio = Defaults::txt_NotInServizio;
    static inline int ios7Ygap = Defaults::ios7Ygap;
    static inline double staleAfterMinutes = Defaults::staleAfterMinutes;
    static inline double myStreetsRefreshMinutes = Defaults::myStreetsRefreshMinutes;
    static inline int myStreetsMaxWatched = Defaults::myStreetsMaxWatched;
    static inline double tormelloRefreshSeconds = Defaults::tormelloRefreshSeconds;
    static inline double refreshBackoffCapMinutes = Defaults::refreshBackoffCapMinutes;

    // ---- Shared state, set at run time ----
    static inline Tormello* myRoot = nullptr;
    static inline double containerW = 0;
    static inline double containerH = 0;
    static inline double scaleFactor = Defaults::scaleFactor;
    static inline std::string DEVICE;  // empty: not set
    static inline std::string userOS = Defaults::userOS;
    static inline std::string userOSversion = Defaults::userOSversion;
    static inline bool isIOSRetinaDisplay = Defaults::isIOSRetinaDisplay;
    static inline std::string release_version;
    static inline bool isOfflineMode = Defaults::isOfflineMode;
    static inline std::string user_id;
    // The configuration's <p> elements. They point into provinceListDoc,
    // which keeps them alive; the list "exists" when provinceListDoc is set.
    static inline std::vector<pugi::xml_node> provinceList;
    static inline std::shared_ptr<pugi::xml_document> provinceListDoc;
    static bool hasProvinceList() { return provinceListDoc != nullptr; }
    static inline std::vector<StreetData> streetNamesList;
    static inline std::shared_ptr<pugi::xml_document> orvaData;  // last report of the fleet

    // Back to the built-in values of every field above (tests, and a fresh
    // start of the app in the same process). Keeps the host root override.
    static void reset();

    // ---- Date and text helpers ----
    static std::string force2digit(long long n);
    // The separator is accepted for the callers' sake; the parts are always
    // joined with ":".
    static std::string getTimeFromDate(const rt::Date& date, const std::string& separator = ":",
                                       bool withSeconds = true);
    static std::string getDateFrontEndFormat(const rt::Date& date);  // 05/02/2015
    // "YYYY-MM-DD HH:MM:SS" read by character positions, as local time.
    static rt::Date getDateTimeFromDBFormat(const std::string& text);
    // Whole hours from `from` to `to`, truncated toward zero; 0 when either is absent.
    static long long timeDifference(const std::optional<rt::Date>& from,
                                    const std::optional<rt::Date>& to);
    // Escapes a name for a single-quoted literal of the map page's statements.
    static std::string encodeUrlNames(const std::string& name, bool single);

private:
    static void rebuildAddresses();
    static inline std::string hostRoot_ = DEFAULT_HOST_ROOT;
    static inline std::string settingsHostRoot_ = DEFAULT_HOST_ROOT;
    static inline std::optional<std::string> hostRootOverride_;
};
