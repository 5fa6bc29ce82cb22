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

    // ---- Service addresses (rebuilt from the host root) ----
    static inline std::string hostUrl = "http://127.0.0.1:8112/app-services/";
    static inline std::string mapUrl = "http://127.0.0.1:8112/app-services/mappa-11.php";
    static inline std::string configUrl = "http://127.0.0.1:8112/app-services/config_112.xml";
    static inline std::string registerUrl = "http://127.0.0.1:8112/app-services/register.xml";
    static inline std::string feedbackUrl = "http://127.0.0.1:8112/app-services/support.php";
    static inline std::string proxyOrvaUrl = "http://127.0.0.1:8112/proxy/search.php";
    static inline std::string proxyOrvaLastReportUrl = "http://127.0.0.1:8112/proxy/lastreport.php";
    // The Fusion Tables v1 query service and its key.
    static inline std::string fusionQueryUrl = "http://127.0.0.1:8112/fusiontables/v1/query";
    static inline std::string fusionApiKey = "tormello-local-key";
    // The weather feed; the configuration replaces it with the province's meteoUrl.
    static inline std::string URL_meteoXML = "http://127.0.0.1:8112/esterni/MeteoComuniGen/reggioemilia_comuni.xml";
    // Address fragments that mark a location on Google's own sites.
    static inline std::string googleSiteFragment = "www.google.";
    static inline std::string googleMapsSiteFragment = "maps.google.";
    // Native extension identifiers.
    static inline std::string uiWebViewExtensionId = "app.tormello.UIWebView";
    static inline std::string deviceInfoExtensionId = "app.tormello.DeviceInfo";

    static constexpr const char* DEFAULT_HOST_ROOT = "http://127.0.0.1:8112/";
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
    static inline int provinciaSelectedId = 1;
    static inline int hoursStopDelay = 12;
    static inline std::string CiclovieFusionTableID = "1tormelloRoadNetworkLocalTable00000000001";
    static inline std::string callCenterNumber = "800112112";
    static inline std::string callCenterEmail = "callcenter@tormello.example";
    static inline std::string facebookOfficialPage = "https://www.facebook.com/tormello.example";
    static inline double startLatitud = 44.7;
    static inline double startLongitud = 10.6;
    static inline double geoRefreshInterval = 5;  // seconds
    static inline bool useFakeToday = false;
    static inline std::string fakeToday = "02/05/2015";  // month/day/year
    static inline bool useLegacyMapEvent = false;
    static inline std::string lingua = "ita";
    static inline std::string txt_InServizio = "Tormello in servizio";
    static inline std::string txt_NotInServizio = "Tormello non in servizio";
    static inline int ios7Ygap = 40;

    // ---- Shared state, set at run time ----
    static inline Tormello* myRoot = nullptr;
    static inline double containerW = 0;
    static inline double containerH = 0;
    static inline double scaleFactor = 1;
    static inline std::string DEVICE;  // empty: not set
    static inline std::string userOS = "unknown";
    static inline std::string userOSversion = "6";
    static inline bool isIOSRetinaDisplay = false;
    static inline std::string release_version;
    static inline bool isOfflineMode = false;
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
