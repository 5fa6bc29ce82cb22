#pragma once
// The weather screen: the provider's XML feed as a row of day tabs that
// scrolls sideways and, for the chosen day, four rows (morning, afternoon,
// evening, night) with the symbol's icon, temperature, perceived
// temperature, wind and freezing level.
//
// The last download is kept in the storage folder per province. A copy is
// shown without asking again while the last download of any province is
// under two minutes old; without a connection any copy is shown, however
// old. A feed that is not XML is treated like a failed download.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "runtime/display/MovieClip.h"
#include "runtime/services/HttpClient.h"
#include "runtime/time/Date.h"
#include "zz/PageGen.h"

class Meteo_mc : public PageGen {
  public:
    static constexpr double FRESH_MS = 2 * 60 * 1000;
    // Settings: the province of the built-in feed, named in the header, and
    // the provider named (with a link to its site) in the credits strip.
    static inline std::string feedProvinceName = "Reggio Emilia";
    static inline std::string providerName = "3bmeteo";
    static inline std::string providerUrl = "https://www.3bmeteo.com";
    // When neither the feed nor a copy can be had, the screen says so in an
    // element of its own (`meteo_unavailable`) instead of loading for ever;
    // a copy shown because the feed failed tells when it was saved
    // (`meteo_saved`, over the credits strip).
    static inline const std::string TXT_UNAVAILABLE_TITLE = "Previsioni non disponibili";
    static inline const std::string TXT_UNAVAILABLE =
        "Non è stato possibile scaricare le previsioni. Controlla la connessione e riapri il "
        "meteo.";
    // "Salvate il 05/02/2015 alle 10:30" for a copy with its download time.
    static std::string savedText(const pugi::xml_document& copy);

    Meteo_mc();
    ~Meteo_mc() override;

    // ---- Pure helpers ----
    // "target=" value of the address split at "&" (the last one wins), or "empty".
    static std::string targetOf(const std::string& address);
    static const std::vector<std::string>& dayNames(const std::string& lingua);
    static const std::vector<std::string>& dayParts(const std::string& lingua);
    // "Giovedi 5" for "2015-02-05T06:00:00"; empty when the time is unreadable.
    static std::string tabLabel(const std::string& time, const std::string& lingua);
    // The runtime's standard date text, "Thu Feb 5 10:30:00 GMT+0100 2015", and back.
    static std::string dateText(const rt::Date& date);
    static std::optional<rt::Date> parseDateText(const std::string& text);
    // Fits a picture into 100 by 100, keeping its proportions, never enlarging.
    static std::pair<int, int> fitIcon(int width, int height);
    // The four lines of a forecast row.
    static std::string dataLines(const pugi::xml_node& previsione);

    // ---- State, read by tests ----
    std::shared_ptr<pugi::xml_document> document;
    int currentDay = 0;
    int meteoFascia = 0;
    double tabHeight = 0;
    std::string cacheName;
    std::string requestUrl() const;
    std::string localCopyPath() const { return "data/" + cacheName + ".xml"; }
    bool isLoading() const { return request_ != 0; }
    void chooseTab(int index);
    int tabCount() const;

  protected:
    void customInit() override;

  private:
    void start();
    void onReply(const rt::HttpResponse& response);
    std::shared_ptr<pugi::xml_document> readLocalCopy() const;
    void showLocalCopyLater(std::shared_ptr<pugi::xml_document> copy, bool offline = false);
    void showUnavailable();
    void showSaved(const pugi::xml_document& copy);
    void showProviderCredits();
    void showDocument(std::shared_ptr<pugi::xml_document> doc);
    void buildTabs();
    void buildRows(int day);
    void buildRow(int generation);
    void addRow(int generation, const pugi::xml_node& previsione,
                const std::shared_ptr<rt::DisplayObject>& icon);
    void finishRows();
    void removeSpinner();
    std::vector<pugi::xml_node> forecastsOf(int day) const;
    bool iconExists(const std::string& path);

    rt::MovieClipPtr credits_;
    rt::MovieClipPtr spinner_;
    rt::MovieClipPtr unavailable_;
    rt::MovieClipPtr saved_;
    rt::TouchListPtr tabsList_;
    std::vector<rt::MovieClipPtr> tabs_;
    rt::TouchListPtr rowsList_;
    rt::SpritePtr rows_;
    double rowsBottom_ = 0;
    int generation_ = 0;
    double pressX_ = 0;
    rt::MovieClip* pressedTab_ = nullptr;
    rt::HttpRequestId request_ = 0;
    std::optional<std::set<std::string>> iconFiles_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
