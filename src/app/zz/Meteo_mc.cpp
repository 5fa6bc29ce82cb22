#include "zz/Meteo_mc.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "Tormello.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/BitmapData.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Files.h"
#include "runtime/services/ImageLoader.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/UrlOpener.h"
#include "runtime/time/Clock.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Taking 399 off a negative year makes the division round
    // down: -1 falls in era -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the year from 1 March, starting at 0: 1 March gives 2 / 5 = 0, and 1 January gives
    // (153 * 10 + 2) / 5 = 306.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant moves day 0 to 1970-01-01. That date has era 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

int weekdayOf(long long days) {
    // Day 0 was a Thursday, hence the 4. Adding 7 keeps days before 1970 in range: -1 gives (-1 +
    // 7 + 4) % 7 = 3, Wednesday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}  // 0 = Sunday

// English whatever the interface language. dateText writes these names and parseDateText looks the
// month up again, so a changed month name would make stored dates unreadable.
const char* const WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string lower(std::string s) {
    // The parameter is unsigned because tolower is undefined for the negative values a plain char
    // can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The feed's text with the declaration line the copy keeps.
std::string copyText(pugi::xml_document& doc) {
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override {
            out.append(static_cast<const char*>(data), size);
        }
    } sink;
    // The library's own declaration is switched off, since one is put in front by hand.
    doc.save(sink, "", pugi::format_raw | pugi::format_no_declaration);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + sink.out;
}

std::shared_ptr<pugi::xml_document> parsed(const std::string& text) {
    auto doc = std::make_shared<pugi::xml_document>();
    // A document handed out has a root element, so callers use document_element() without a check.
    if (!doc->load_string(text.c_str()) || !doc->document_element()) return nullptr;
    return doc;
}

}  // namespace

Meteo_mc::Meteo_mc() {
    name = "Meteo_mc";
}

Meteo_mc::~Meteo_mc() {
    *alive_ = false;
    // Zero means that no download is pending and there is nothing to cancel.
    if (request_ != 0 && rt::Runtime::services().http) rt::Runtime::http().cancel(request_);
}

// ---------------------------------------------------------------------------
// Helpers

std::string Meteo_mc::targetOf(const std::string& address) {
    // The last part that holds "target=" wins: "u?target=meteo&x=1" gives "meteo", and an address
    // without one gives "empty".
    std::string target = "empty";
    std::stringstream pieces(address);
    for (std::string piece; std::getline(pieces, piece, '&');) {
        const auto at = piece.find("target=");
        if (at != std::string::npos) target = piece.substr(at + 7);
    }
    return target;
}

// Index 0 is Sunday, to fit weekdayOf. A language other than eng or fra gets the Italian names.
const std::vector<std::string>& Meteo_mc::dayNames(const std::string& lingua) {
    static const std::vector<std::string> ita = {"Domenica", "Lunedi",  "Martedi", "Mercoledi",
                                                 "Giovedi",  "Venerdi", "Sabato"};
    static const std::vector<std::string> eng = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
    static const std::vector<std::string> fra = {"Dimanche", "Lundi",    "Mardi", "Mercredi",
                                                 "Jeudi",    "Vendredi", "Samedi"};
    if (lingua == "eng") return eng;
    if (lingua == "fra") return fra;
    return ita;
}

// The index is the row number, 0 to 3, so each list needs its four parts in this order.
const std::vector<std::string>& Meteo_mc::dayParts(const std::string& lingua) {
    static const std::vector<std::string> ita = {"Mattina", "Pomeriggio", "Sera", "Notte"};
    static const std::vector<std::string> eng = {"Morning", "Afternoon", "Evening", "Night"};
    static const std::vector<std::string> fra = {"Matin", "Après-midi", "Soirée", "Nuit"};
    if (lingua == "eng") return eng;
    if (lingua == "fra") return fra;
    return ita;
}

std::string Meteo_mc::tabLabel(const std::string& time, const std::string& lingua) {
    int y = 0, m = 0, d = 0;
    // Only the leading date is read and a time after it is ignored: "2021-01-15T06:00" gives
    // "Venerdi 15" in Italian. Text without such a date gives an empty label.
    if (std::sscanf(time.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 ||
        d > 31)
        return {};
    return dayNames(lingua)[weekdayOf(daysFromCivil(y, m, d))] + " " + std::to_string(d);
}

std::string Meteo_mc::dateText(const rt::Date& date) {
    // The local fields are turned into milliseconds as if they were UTC, so the difference from
    // the true time is the zone's offset. Local 14:00 at 12:00 UTC gives 120 minutes, written
    // GMT+0200. The month counts from 0, hence the + 1.
    const long long localMs =
        (daysFromCivil(date.fullYear(), date.month() + 1, date.date()) * 86400LL +
         date.hours() * 3600LL + date.minutes() * 60LL + date.seconds()) *
            1000LL +
        date.milliseconds();
    const long long offsetMin = (localMs - date.time()) / 60000;
    // The sign is printed on its own, so hours and minutes come from the absolute value: -210
    // becomes -0330.
    const long long a = offsetMin < 0 ? -offsetMin : offsetMin;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02lld%02lld %d",
                  WEEKDAYS[date.day()], MONTHS[date.month()], date.date(), date.hours(),
                  date.minutes(), date.seconds(), offsetMin < 0 ? '-' : '+', a / 60, a % 60,
                  date.fullYear());
    return buf;
}

std::optional<rt::Date> Meteo_mc::parseDateText(const std::string& text) {
    std::istringstream in(text);
    std::string weekday, month, clock, zone;
    int day = 0, year = 0;
    // Expects the six parts that dateText writes, such as "Fri Jan 15 14:00:00 GMT+0200 2021". The
    // weekday is read but not checked.
    if (!(in >> weekday >> month >> day >> clock >> zone >> year)) return std::nullopt;
    int m = 0;
    while (m < 12 && month != MONTHS[m]) ++m;
    int hh = 0, mi = 0, ss = 0, zh = 0, zm = 0;
    char sign = '+';
    // m reaches 12 only when the month is not in the table.
    if (m == 12 || std::sscanf(clock.c_str(), "%d:%d:%d", &hh, &mi, &ss) != 3) return std::nullopt;
    // "GMT", a sign and four digits make eight characters. Testing the size first also keeps the
    // pointer below inside the string.
    if (zone.size() != 8 || zone.compare(0, 3, "GMT") != 0 ||
        std::sscanf(zone.c_str() + 3, "%c%2d%2d", &sign, &zh, &zm) != 3 ||
        (sign != '+' && sign != '-'))
        return std::nullopt;
    const long long offsetMin = (sign == '-' ? -1 : 1) * (zh * 60LL + zm);
    const long long localSec =
        daysFromCivil(year, m + 1, day) * 86400LL + hh * 3600LL + mi * 60LL + ss;
    // The offset is taken off again to reach UTC: 14:00 at GMT+0200 is 12:00.
    return rt::Date((localSec - offsetMin * 60) * 1000);
}

std::pair<int, int> Meteo_mc::fitIcon(int width, int height) {
    // Shrinks to at most 100 by 100 in proportion and never enlarges. The second test sees the
    // height the first has already changed: 150 by 300 becomes 100 by 200, then 50 by 100.
    double w = width, h = height;
    if (w > 100) {
        h = std::round(h * 100 / w);
        w = 100;
    }
    if (h > 100) {
        w = std::round(w * 100 / h);
        h = 100;
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

std::string Meteo_mc::dataLines(const pugi::xml_node& p) {
    // A missing element reads as an empty string, so its label stays without a value.
    auto field = [&](const char* n) { return std::string(p.child(n).text().as_string()); };
    return "Temperatura: " + field("temp") + "°C\n" + "Temp. percepita: " + field("temp_perc") +
           "°C\n" + "Vento intensità: " + field("v_int") + " Direzione " + field("v_dir") + "  \n" +
           "Zero termico: " + field("zerot") + "mt.";
}

std::string Meteo_mc::savedText(const pugi::xml_document& copy) {
    const pugi::xml_attribute at = copy.document_element().attribute("downloadData");
    const std::string ms = at.as_string();
    long long value = 0;
    const auto [end, error] = std::from_chars(ms.data(), ms.data() + ms.size(), value);
    if (ms.empty() || error != std::errc() || end != ms.data() + ms.size() || value < 0)
        return "Previsioni salvate in precedenza";
    const rt::Date when(static_cast<std::int64_t>(value));
    return "Salvate il " + Globals::getDateFrontEndFormat(when) + " alle " +
           Globals::getTimeFromDate(when, ":", false);
}

std::string Meteo_mc::requestUrl() const {
    return Globals::URL_meteoXML + "?target=meteo";
}

int Meteo_mc::tabCount() const {
    return static_cast<int>(tabs_.size());
}

// ---------------------------------------------------------------------------
// Set-up and loading

void Meteo_mc::customInit() {
    // The header is set up before start, which places the credits strip by the header's height.
    setHeader("Previsioni meteo " + feedProvinceName, 30, "meteo", "meteo", false, false);
    placeIos7Gap("meteo");
    start();
}

std::shared_ptr<pugi::xml_document> Meteo_mc::readLocalCopy() const {
    if (!rt::Runtime::services().files) return nullptr;
    auto text = rt::Runtime::files().readStorage(localCopyPath());
    // A copy that no longer reads as XML counts as none.
    return text ? parsed(*text) : nullptr;
}

void Meteo_mc::start() {
    const std::string address = requestUrl();
    // The name joins target and province: "meteo" and province 12 give "meteo01_12".
    cacheName = targetOf(address) + "01_" + std::to_string(Globals::provinciaSelectedId);
    auto copy = readLocalCopy();
    // Starts true, so without a database or a stored date an existing copy is shown and no request
    // is sent.
    bool fresh = true;
    Tormello* root = Globals::myRoot;
    if (root && root->sqlDb) {
        const auto last = root->sqlDb->readPrefsValue("lastMeteoDate");
        if (last.is_string()) {
            const auto when = parseDateText(last.get<std::string>());
            // A date that cannot be read says nothing about freshness: ask again.
            fresh = when && rt::Date::now().time() - when->time() < FRESH_MS;
        }
    }
    if (copy && fresh) {
        showLocalCopyLater(copy);
    } else {
        spinner_ = ClipUtils::libraryClip("spinner");
        spinner_->setScale(Globals::scaleFactor);
        spinner_->x = (Globals::containerW - spinner_->width()) / 2;
        spinner_->y = (Globals::containerH - spinner_->height()) / 2;
        addChild(spinner_);
        rt::HttpRequest request;
        request.method = "GET";
        request.url = address;
        std::weak_ptr<bool> alive = alive_;
        request_ = rt::Runtime::http().send(std::move(request),
                                            [this, alive](const rt::HttpResponse& response) {
                                                if (alive.expired()) return;
                                                // Cleared once the reply is in, so that the
                                                // destructor does not cancel a finished request.
                                                request_ = 0;
                                                onReply(response);
                                            });
    }
    credits_ = ClipUtils::libraryClip("meteo_credits");
    credits_->setScale(Globals::scaleFactor);
    // The clip is scaled, so the width is divided by the scale first: 640 at scale 2 is set as
    // 320.
    if (auto strip = credits_->getChildByName("bg"))
        strip->setWidth(Globals::containerW / Globals::scaleFactor);
    credits_->y = headerHeightOnScreen();
    // This text stays until buildTabs puts the provider's link in its place.
    ClipUtils::setText(credits_, "label_txt", "caricamento...");
    addChild(credits_);
}

void Meteo_mc::onReply(const rt::HttpResponse& response) {
    std::shared_ptr<pugi::xml_document> doc = response.ok() ? parsed(response.body) : nullptr;
    if (!doc) {
        // A failed download, or a feed that is no XML: the copy, however old.
        if (auto copy = readLocalCopy())
            showLocalCopyLater(copy, true);
        else
            showUnavailable();
        return;
    }
    const rt::Date now = rt::Date::now();
    doc->document_element().append_attribute("downloadData") = std::to_string(now.time()).c_str();
    if (rt::Runtime::services().files)
        rt::Runtime::files().writeStorage(localCopyPath(), copyText(*doc));
    if (Globals::myRoot && Globals::myRoot->sqlDb)
        Globals::myRoot->sqlDb->writePrefsValue("lastMeteoDate", dateText(now));
    showDocument(doc);
}

void Meteo_mc::showLocalCopyLater(std::shared_ptr<pugi::xml_document> copy, bool offline) {
    std::weak_ptr<bool> alive = alive_;
    rt::Runtime::clock().callLater(100, [this, alive, copy, offline] {
        if (alive.expired()) return;
        showDocument(copy);
        if (offline) showSaved(*copy);
    });
}

void Meteo_mc::showUnavailable() {
    removeSpinner();
    showProviderCredits();
    if (unavailable_) return;
    const double sf = Globals::scaleFactor;
    unavailable_ = ClipUtils::libraryClip("meteo_unavailable");
    unavailable_->name = "meteo_unavailable";
    unavailable_->setScale(sf);
    ClipUtils::setText(unavailable_, "title_txt", TXT_UNAVAILABLE_TITLE);
    ClipUtils::setText(unavailable_, "label_txt", TXT_UNAVAILABLE);
    // In the middle of the space the forecast would have filled.
    Tormello* root = Globals::myRoot;
    const double top = credits_ ? credits_->y + credits_->height() : headerHeightOnScreen();
    const double bottom = Globals::containerH - (root ? root->getNavBarHeight() : 0);
    unavailable_->x = (Globals::containerW - unavailable_->width()) / 2;
    unavailable_->y = std::max(top, top + (bottom - top - unavailable_->height()) / 2);
    addChild(unavailable_);
}

void Meteo_mc::showSaved(const pugi::xml_document& copy) {
    if (!saved_) {
        saved_ = ClipUtils::libraryClip("meteo_saved");
        saved_->name = "meteo_saved";
        saved_->setScale(Globals::scaleFactor);
        addChild(saved_);
    }
    saved_->x = 0;
    saved_->y = credits_ ? credits_->y : headerHeightOnScreen();
    ClipUtils::setText(saved_, "label_txt", savedText(copy));
}

void Meteo_mc::removeSpinner() {
    // A copy shown without a download never had a spinner.
    if (!spinner_) return;
    spinner_->stop();
    if (auto* p = spinner_->parent()) p->removeChild(spinner_.get());
    spinner_.reset();
}

void Meteo_mc::showDocument(std::shared_ptr<pugi::xml_document> doc) {
    // Replaced first, since the tabs and the rows are both read from document. The day goes back
    // to 0 before the tabs are drawn, so the first one starts as selected.
    document = std::move(doc);
    currentDay = 0;
    buildTabs();
    buildRows(currentDay);
    removeSpinner();
}

// ---------------------------------------------------------------------------
// Tabs

void Meteo_mc::buildTabs() {
    const int dpi = rt::Runtime::device().dpi;
    double textSize = 25, taller = 10;
    tabHeight = 120;
    if (dpi <= 200) {
        textSize = 13;
        tabHeight = 70;
        taller = 0;
    } else if (dpi <= 280) {
        textSize = 22;
        tabHeight = 90;
        taller = 6;
    }
    // Three tabs fill the width exactly: each steps a third of it, rounded
    // up, and is 3 pixels wider, the overlap with the next; so the third
    // ends at the right edge and the fourth begins just past it, instead of
    // showing a sliver of itself.
    const double tabWidth = std::ceil(Globals::containerW / 3) + 3;

    showProviderCredits();

    if (tabsList_ && tabsList_->parent()) removeChild(tabsList_.get());
    tabs_.clear();
    tabsList_ = std::make_shared<rt::TouchList>(Globals::containerW, tabHeight,
                                                rt::TouchListOrientation::Horizontal);
    tabsList_->name = "tabs";
    tabsList_->y = credits_->y + credits_->height();
    addChild(tabsList_);

    auto strip = std::make_shared<rt::Sprite>();
    strip->name = "tabs_content";
    int i = 0;
    for (pugi::xml_node localita : document->document_element().children("localita")) {
        auto tab = ClipUtils::libraryClip("tab_day");
        tab->name = "tab_" + std::to_string(i);
        tab->mouseChildren = false;
        if (auto bgTab = tab->getChildByName("bg")) {
            bgTab->setWidth(tabWidth);
            bgTab->setHeight(tabHeight);
        }
        if (auto label = ClipUtils::textAt(tab, "label_txt")) {
            label->defaultTextFormat.size = textSize;
            label->defaultTextFormat.bold = true;
            label->setText(tabLabel(localita.child("previsione").attribute("time").as_string(),
                                    Globals::lingua));
            const double h = textSize * 1.4 + taller;
            label->setBoxSize(tabWidth, h);
            label->x = 0;
            label->y = (tabHeight - h) / 2;
        }
        tab->x = i * (tabWidth - 3);
        tab->setProp("id", i);
        tab->gotoAndStop(i == currentDay ? 1 : 2);
        tab->addEventListener(rt::EventType::MOUSE_DOWN, [this](rt::Event& e) {
            auto* pointer = dynamic_cast<rt::PointerEvent*>(&e);
            pressedTab_ = dynamic_cast<rt::MovieClip*>(e.currentTarget);
            pressX_ = pointer ? pointer->stageX : 0;
        });
        tab->addEventListener(rt::EventType::MOUSE_UP, [this, i](rt::Event& e) {
            auto* pointer = dynamic_cast<rt::PointerEvent*>(&e);
            const bool sameTab = pressedTab_ == e.currentTarget;
            pressedTab_ = nullptr;
            if (!sameTab || !pointer || std::fabs(pointer->stageX - pressX_) >= 10) return;
            if (i != currentDay) chooseTab(i);
        });
        strip->addChild(tab);
        tabs_.push_back(tab);
        ++i;
    }
    tabsList_->setContent(strip);
}

void Meteo_mc::showProviderCredits() {
    if (auto label = ClipUtils::textAt(credits_, "label_txt")) {
        label->setHtmlText("<a href=\"" + providerUrl + "\">" + providerName + "</a>");
        credits_->mouseChildren = false;
        credits_->removeEventListeners(rt::EventType::CLICK);
        credits_->addEventListener(rt::EventType::CLICK, [](rt::Event&) {
            if (rt::Runtime::services().urls) rt::Runtime::urls().open(providerUrl);
        });
    }
}

void Meteo_mc::chooseTab(int index) {
    if (!document || index < 0 || index >= tabCount()) return;
    currentDay = index;
    for (int i = 0; i < tabCount(); ++i) tabs_[i]->gotoAndStop(i == index ? 1 : 2);
    buildRows(index);
}

// ---------------------------------------------------------------------------
// Rows

std::vector<pugi::xml_node> Meteo_mc::forecastsOf(int day) const {
    std::vector<pugi::xml_node> out;
    if (!document) return out;
    int i = 0;
    for (pugi::xml_node localita : document->document_element().children("localita")) {
        // Counts the localita elements just as buildTabs does, so a tab's index finds its own day.
        if (i++ != day) continue;
        for (pugi::xml_node p : localita.children("previsione")) {
            out.push_back(p);
            // addRow indexes the four names of dayParts by row, so a fifth forecast would run past
            // their end.
            if (out.size() == 4) break;
        }
    }
    return out;
}

bool Meteo_mc::iconExists(const std::string& file) {
    // The folder is listed once, at the first question. Without a file service the set stays empty
    // and the answer is no.
    if (!iconFiles_) {
        iconFiles_.emplace();
        if (rt::Runtime::services().files)
            for (const auto& n : rt::Runtime::files().listApp("meteo")) iconFiles_->insert(n);
    }
    return iconFiles_->count(file) != 0;
}

void Meteo_mc::buildRows(int day) {
    // Raised before the old rows go, so that an icon load begun for them finds another number and
    // stops.
    ++generation_;
    if (rowsList_ && rowsList_->parent()) removeChild(rowsList_.get());
    rowsList_.reset();
    rows_ = std::make_shared<rt::Sprite>();
    rows_->name = "rows";
    rowsBottom_ = 0;
    meteoFascia = 0;
    currentDay = day;
    buildRow(generation_);
}

void Meteo_mc::buildRow(int generation) {
    if (generation != generation_) return;
    const auto forecasts = forecastsOf(currentDay);
    // A day with fewer than four forecasts shows the ones it has.
    if (meteoFascia >= static_cast<int>(forecasts.size())) {
        finishRows();
        return;
    }
    // meteoFascia is both the row number and the part of the day: it picks the forecast here and
    // its name in addRow.
    const pugi::xml_node previsione = forecasts[meteoFascia];
    std::string icon;
    Tormello* root = Globals::myRoot;
    if (root && root->sqlDb) {
        const auto found = root->sqlDb->selectQuery(
            "SELECT meteo_simboli.zz_icone AS zz_icone FROM meteo_simboli JOIN meteo_descrizioni "
            "ON meteo_simboli.id_simbolo = meteo_descrizioni.id_simbolo WHERE "
            "meteo_simboli.id_simbolo = ?",
            {previsione.child("id_tempo_medio").text().as_string()});
        if (!found.empty()) {
            auto it = found.front().find("zz_icone");
            if (it != found.front().end()) icon = it->second;
        }
    }
    // A code missing from the symbol table: the row without an icon.
    if (icon.empty() || !rt::Runtime::services().images) {
        addRow(generation, previsione, nullptr);
        return;
    }
    // Rows 2 and 3, evening and night, try the "_n" picture first: "Sole" in row 2 looks for
    // sole_n.png. If the listing lacks the lower-case file, the plain name is loaded in its own
    // case, Sole.png.
    const std::string wanted = icon + (meteoFascia >= 2 ? "_n" : "");
    std::string path = "meteo/" + lower(wanted) + ".png";
    if (!iconExists(lower(wanted) + ".png")) path = "meteo/" + icon + ".png";
    std::weak_ptr<bool> alive = alive_;
    rt::Runtime::images().loadApp(
        path, [this, alive, generation, previsione](std::shared_ptr<rt::BitmapData> data) {
            // The forecast may be touched only after this test: a newer document would have freed
            // the tree its handle points into.
            if (alive.expired() || generation != generation_) return;
            // A load that fails leaves this null and the row is still added, or the chain of rows
            // would stop here.
            std::shared_ptr<rt::Bitmap> picture;
            if (data && data->width() > 0 && data->height() > 0) {
                picture = std::make_shared<rt::Bitmap>(data, true);
                picture->name = "icon";
                const auto [w, h] = fitIcon(data->width(), data->height());
                picture->setWidth(w);
                picture->setHeight(h);
            }
            addRow(generation, previsione, picture);
        });
}

void Meteo_mc::addRow(int generation, const pugi::xml_node& previsione,
                      const std::shared_ptr<rt::DisplayObject>& icon) {
    if (generation != generation_) return;
    const double sf = Globals::scaleFactor;
    auto row = ClipUtils::libraryClip("meteo_row");
    row->name = "row_" + std::to_string(meteoFascia);
    row->setScale(sf);
    auto rowHeader = row->getChildByName("header_mc");
    // Divided by the row's scale, so that both parts span the container.
    for (const char* part : {"header_mc", "bg_mc"})
        if (auto piece = row->getChildByName(part)) piece->setWidth(Globals::containerW / sf);
    if (icon) {
        icon->x = 20;
        icon->y = (rowHeader ? rowHeader->y + rowHeader->height() : 0) + 5;
        row->addChild(icon);
    }
    if (auto left = ClipUtils::textAt(row, "label_sx")) {
        left->x = 10;
        left->setText(dayParts(Globals::lingua)[meteoFascia]);
    }
    ClipUtils::setText(row, "label_dx", "");
    if (auto data = ClipUtils::textAt(row, "meteo_dati_txt")) {
        // The default format governs text set after it, so weight and size come before setText,
        // and the height is read once the text is in.
        data->defaultTextFormat.bold = true;
        data->defaultTextFormat.size = 24;
        data->multiline = true;
        data->setText(dataLines(previsione));
        // A long wind line wraps: the row grows to hold it.
        if (auto back = row->getChildByName("bg_mc")) {
            // Measured from the top of the background: text at 60 and 150 high over a background
            // at 40 needs 60 + 150 + 10 - 40 = 180.
            const double needed = data->y + data->height() + 10 - back->y;
            if (needed > back->height()) back->setHeight(needed);
        }
    }
    row->y = rowsBottom_;
    rows_->addChild(row);
    // Read after the background has grown, so the next row starts below any wrapped text.
    rowsBottom_ = row->y + row->height();
    // Has to rise before the next call, or the same row would be built again without end. Once it
    // equals the number of forecasts, that call ends in finishRows.
    ++meteoFascia;
    buildRow(generation);
}

void Meteo_mc::finishRows() {
    auto spacer = ClipUtils::libraryClip("fake_mc");
    spacer->setScale(Globals::scaleFactor);
    // Placed after the last row, so it lengthens the scrolled content.
    spacer->y = rowsBottom_;
    rows_->addChild(spacer);
    Tormello* root = Globals::myRoot;
    const double navH = root ? root->getNavBarHeight() : 0;
    const double tabsTop = tabsList_ ? tabsList_->y : headerHeightOnScreen();
    // The rows get the space between the tabs and the navigation bar: a container of 1000 with
    // tabs ending at 250 and a bar of 90 leaves 660. The maximum with 0 keeps a low screen from
    // giving a negative height.
    const double tabsBottom = tabsTop + tabHeight;
    rowsList_ = std::make_shared<rt::TouchList>(
        Globals::containerW, std::max(0.0, Globals::containerH - tabsBottom - navH));
    rowsList_->name = "rows_list";
    rowsList_->y = tabsTop + tabHeight;
    addChild(rowsList_);
    rowsList_->setContent(rows_);
}
