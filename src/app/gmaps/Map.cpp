#include "gmaps/Map.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "Tormello.h"
#include "gmaps/EncodeUri.h"
#include "gmaps/LikeExactly.h"
#include "gmaps/StreetNamesFile.h"
#include "gmaps/TrackGroups.h"
#include "gmaps/events/MapsEvents.h"
#include "runtime/display/BitmapData.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Files.h"
#include "runtime/services/HttpClient.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/WebView.h"
#include "runtime/time/Clock.h"
#include "zz/Globals.h"
#include "zz/StreetIndexCache.h"

Map::Map(std::shared_ptr<MapOptions> options) : gopts(std::move(options)) {
    name = "mapinstance";
}

Map::~Map() {
    *alive_ = false;
    // The view's listeners capture this, so they must not outlive the map if the view is held
    // elsewhere.
    if (swv_) swv_->removeAllEventListeners();
}

void Map::setViewport(const rt::Rect& r) {
    // Kept as well as passed on: the viewport may be set before the view exists, and
    // onAddedToStage hands it over then. The still picture and the plain area are sized from it
    // too.
    vport_ = r;
    if (swv_) swv_->setViewPort(r);
}

void Map::stageChanged(rt::Stage* before, rt::Stage* after) {
    rt::Sprite::stageChanged(before, after);
    // Only the first move from no stage to a stage counts. Taking the map off and adding it again
    // must not create a second view or reload the page.
    if (after && !before && !addedOnce_) {
        addedOnce_ = true;
        onAddedToStage();
    }
}

void Map::onAddedToStage() {
    eventPrefix = Globals::useLegacyMapEvent ? "#" : "";
    if (Globals::userOS == "ios") return;  // the native variant brings its own view
    auto* factory = rt::Runtime::services().webViews;
    if (!factory) return;
    swv_ = factory->createWebView();
    if (!swv_) return;
    swv_->setStage(nullptr);
    swv_->setViewPort(vport_);
    // Only the first load is the ready event: the listener goes with it, so
    // a reloaded page never repeats MAP_READY.
    completeListener_ = swv_->addEventListener(rt::EventType::COMPLETE, [this](rt::Event&) {
        if (swv_ && completeListener_) swv_->removeEventListener(completeListener_);
        completeListener_ = 0;
        dispatchReady();
    });
    // Errors of the web view are not reported: a page that fails shows
    // through the page check and the user's way back.
    loadMapHTML();
}

void Map::registerLocationListener() {
    // Several methods call this before they send a statement, and the flag keeps each page event
    // from being heard twice. Without a view the flag stays unset, so a later call can still
    // register. The scheme is fixed by the prefix at the first successful call.
    if (locationListening_ || !swv_) return;
    locationListening_ = true;
    if (eventPrefix == "#") {
        // Fragment changes load nothing the view can cancel; the location is
        // read when the view says it has loaded.
        swv_->addEventListener(rt::EventType::COMPLETE, [this](rt::Event&) {
            if (swv_) handleLegacyLocation(swv_->location());
        });
        return;
    }
    // The event is passed along so that handleLocation can cancel the navigation before the page
    // is left.
    swv_->addEventListener(rt::EventType::LOCATION_CHANGING, [this](rt::Event& e) {
        if (auto* change = dynamic_cast<rt::LocationChangeEvent*>(&e))
            handleLocation(change->location, e);
    });
}

void Map::dispatchReady() {
    optionsError.clear();
    if (!gopts)
        optionsError = "You must to define a MapsOptions object for the Maps";
    else if (!gopts->center)
        optionsError = "You must to define a center property for the Maps";
    else if (std::isnan(gopts->zoom) || gopts->zoom == 0)
        optionsError = "You must to define a zoom property for the Maps";
    else if (!gopts->mapTypeId)
        optionsError = "You must to define a GMapsType object for the Maps";
    if (!optionsError.empty()) {
        std::fprintf(stderr, "Map: %s\n", optionsError.c_str());
        return;
    }
    dispatchEvent(MapsEvents::MAP_READY);
}

bool Map::isOutsideMap(const std::string& location) const {
    for (const std::string* fragment :
         {&Globals::googleSiteFragment, &Globals::googleMapsSiteFragment})
        if (!fragment->empty() && location.find(*fragment) != std::string::npos) return true;
    return false;
}

namespace {

// The page's named events and what the bridge makes of them.
struct NamedPageEvent {
    // The last part of the location the page moves to, without host or prefix.
    const char* page;
    // The MapsEvents type dispatched for it.
    const char* type;
    bool legacy;  // also heard in the legacy scheme
};
// Read by both location handlers. An event added here also needs a page statement that navigates
// to its name.
constexpr NamedPageEvent NAMED_PAGE_EVENTS[] = {
    {"center_changed_event", MapsEvents::CENTER_CHANGED_BY_HAND, true},
    {"map_fullyloaded_event", MapsEvents::TILES_LOADED, true},
    {"map_js_loaded_event", MapsEvents::MAP_JS_LOADED, true},
    {"map_js_not_loaded_event", MapsEvents::MAP_JS_NOT_LOADED, true},
    {"marker_click_event", MapsEvents::MARKER_CLICKED, false},
};

}  // namespace

bool Map::handleLocation(const std::string& location, rt::Event& event) {
    if (isOutsideMap(location)) {
        dispatchEvent(MapsEvents::URL_CHANGED_OUTSIDE_MAP);
        return false;
    }
    const std::string marker = LAYER_CLICKED_EVENT;
    if (auto at = location.find(marker); at != std::string::npos) {
        event.preventDefault();
        currentClickedLayerData = location.substr(at + marker.size());
        dispatchEvent(MapsEvents::FUSION_LAYER_CLICKED);
        return true;
    }
    // The local page's relative addresses resolve beside it.
    const std::string localDir = localPage.substr(0, localPage.rfind('/') + 1);
    for (const auto& named : NAMED_PAGE_EVENTS) {
        if (location == Globals::hostUrl + named.page || (!localDir.empty() && location == localDir + named.page)) {
            event.preventDefault();
            dispatchEvent(named.type);
            return true;
        }
    }
    return false;
}

// The counterpart of handleLocation for prefix "#". It gets no event to cancel, since a changed
// fragment leaves the page in place, and it reads only the table entries marked legacy.
void Map::handleLegacyLocation(const std::string& location) {
    if (isOutsideMap(location)) {
        dispatchEvent(MapsEvents::URL_CHANGED_OUTSIDE_MAP);
        return;
    }
    const std::string marker = LAYER_CLICKED_EVENT;
    if (auto at = location.find(marker); at != std::string::npos) {
        currentClickedLayerData = location.substr(at + marker.size());
        dispatchEvent(MapsEvents::FUSION_LAYER_CLICKED);
        return;
    }
    for (const auto& named : NAMED_PAGE_EVENTS) {
        if (named.legacy && location == Globals::hostUrl + "mappa.html#" + named.page) {
            dispatchEvent(named.type);
            return;
        }
    }
}

std::string Map::pageAddress() const {
    const long long nowMs = rt::Runtime::services().clock
                                ? static_cast<long long>(rt::Runtime::clock().wallNowMs())
                                : 0;
    return (localPage.empty() ? Globals::mapUrl : localPage) + "?idprov=" + std::to_string(Globals::provinciaSelectedId) +
           "&nc=" + std::to_string(nowMs);
}

void Map::loadMapHTML() {
    if (!swv_) return;
    pageUrl = pageAddress();
    storedRowsFed_ = false;  // a new page has none
    swv_->loadURL(pageUrl);
    dispatchEvent(MapsEvents::TORMELLO_MARKER_GONE);
}

void Map::setUiWebView(const std::shared_ptr<UIWebView>&) {}

void Map::sendToWebView(const std::string& statement) {
    // Loading a "javascript:" address runs the statement in the current page instead of replacing
    // it. Without a view the statement is dropped, not queued.
    if (swv_) swv_->loadURL(statement);
}

void Map::panTo(const LatLng& point) {
    sendToWebView("javascript: mapinstance.panTo(" + point.toString() + ");");
}

void Map::setZoom(double) {
    dispatchEvent(MapsEvents::ZOOM_CHANGED);
}

void Map::clearMap() {
    sendToWebView("javascript:clearMap();");
    dispatchEvent(MapsEvents::TORMELLO_MARKER_GONE);
}

void Map::checkPageLoaded() {
    // Registered before the statement goes out, as the page's answer is itself a change of
    // location and could otherwise be missed.
    registerLocationListener();
    const std::string p = eventPrefix;
    // The prefix decides how the answer travels: empty, the page moves to "map_js_loaded_event"
    // relative to its own address; "#", only the fragment changes.
    sendToWebView("javascript: if(mapinstance && fusionlayer){ window.location.href = '" + p +
                  "map_js_loaded_event'; } else {window.location.href = '" + p +
                  "map_js_not_loaded_event';};");
}

void Map::enableListenDragMap() {
    registerLocationListener();
    // The page fires 'dragstart' for a drag by the user, not for a move by panTo, so this reports
    // movements made by hand.
    sendToWebView(
        "javascript: google.maps.event.addListener(mapinstance, 'dragstart', function() { "
        "window.location.href = '" +
        eventPrefix + "center_changed_event'; });");
}

void Map::enableListenMapFullyLoaded() {
    registerLocationListener();
    // addListenerOnce reports the first 'tilesloaded' only; call this again to hear about a later
    // one.
    sendToWebView(
        "javascript: google.maps.event.addListenerOnce(mapinstance, 'tilesloaded', function() { "
        "window.location.href = '" +
        eventPrefix + "map_fullyloaded_event'; });");
}

void Map::drawPlainArea() {
    // Cleared first so that repeated calls do not pile up rectangles. This fills the map's place
    // when no picture can be taken.
    graphics().clear();
    graphics().beginFill(MAP_AREA_COLOUR);
    graphics().drawRect(0, vport_.y, vport_.width, vport_.height);
    graphics().endFill();
}

void Map::showMapBitmap() {
    // The flag is also set by hideStageWebView, so after that call this one does nothing until
    // hideMapBitmap has run.
    if (isOnBitmapMode) return;
    if (Globals::myRoot) Globals::myRoot->myPosMarkerSetVisible(true);
    if (webViewBitmap) {
        // A picture still held is shown again rather than taken anew.
        webViewBitmap->visible = true;
    } else if (swv_ && vport_.width >= 1 && vport_.height >= 1) {
        // The fraction is cut off: a width of 320.7 gives 320 pixels. The test for at least 1 in
        // both directions keeps the bitmap from having no pixels.
        auto pixels = std::make_shared<rt::BitmapData>(static_cast<int>(vport_.width),
                                                       static_cast<int>(vport_.height));
        swv_->drawViewPortToBitmapData(*pixels);
        webViewBitmap = std::make_shared<rt::Bitmap>(pixels, true);
        webViewBitmap->y = vport_.y;
        addChild(webViewBitmap);
    } else {
        drawPlainArea();
    }
    // The view leaves the stage only after its picture has been drawn and added, so the map area
    // is not left bare in between.
    if (swv_) swv_->setStage(nullptr);
    isOnBitmapMode = true;
}

void Map::hideMapBitmap() {
    if (!isOnBitmapMode || holdOffPage) return;
    if (webViewBitmap) {
        removeChild(webViewBitmap);
        webViewBitmap.reset();
    }
    graphics().clear();
    if (swv_) {
        rt::Stage* on = stage() ? stage() : rt::Runtime::services().stage;
        swv_->setStage(on);
    }
    isOnBitmapMode = false;
}

void Map::hideMap() {
    // Hides the still picture and the plain area but leaves the view and isOnBitmapMode alone, so
    // hideMapBitmap can still bring the live map back.
    if (webViewBitmap) webViewBitmap->visible = false;
    graphics().clear();
}

void Map::hideStageWebView() {
    if (swv_) swv_->setStage(nullptr);
    // Counts as bitmap mode although no picture was made, so that hideMapBitmap will put the view
    // back on the stage.
    isOnBitmapMode = true;
}

// ---------------------------------------------------------------------------
// Road-network layers

namespace {

// Text for a double-quoted script literal: nothing in it can end the literal
// or the line.
std::string doubleQuoted(const std::string& text) {
    std::string out;
    // Each byte is looked at once, so an added backslash is not escaped again: a"b becomes a\"b.
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole.
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    // Two digits are written each time because a script reads exactly two after
                    // \x; a tab followed by 1 gives \x091 and is read back as those two
                    // characters.
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// The table identifier comes with the remote configuration; in a query it
// stands unquoted, so only identifier characters are let through.
std::optional<std::string> roadTable() {
    const std::string& id = Globals::CiclovieFusionTableID;
    // No table means no query: the callers return without sending anything.
    if (id.empty()) return std::nullopt;
    // unsigned char because isalnum is undefined for negative values, which a plain char may hold
    // for non-ASCII bytes.
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '_' || c == '-')) return std::nullopt;
    return id;
}

std::string frequencyIs(const std::string& value) {
    // Single quotes, since layerStatement sets the condition inside a double-quoted literal. The
    // value goes in unescaped and so must hold no quotes itself.
    return "frequency = '" + value + "'";
}

}  // namespace

// The first style has no condition and covers every row; the ones after it restyle the rows of one
// frequency each. Their order therefore matters. Weights and opacities are texts because they are
// pasted into the script as they stand.
std::vector<Map::LayerStyle> Map::overlayStyles() const {
    return {
        {"", strokeColor_red, strokeColor2weight, "0.7"},
        {frequencyIs(frequency_zero_priority), strokeColor_cyan, strokeColor2weight, "0.5"},
        {frequencyIs(frequency_alta_priority), strokeColor_red, strokeColor1weight, "0.7"},
        {frequencyIs(frequency_bassa_priority), strokeColor_blue, strokeColor1weight, "0.7"},
    };
}

std::vector<Map::LayerStyle> Map::streetStyles(const std::string& name,
                                               const std::string& colour) const {
    return {
        {"", colour, "3", "0.8"},
        {frequencyIs(frequency_zero_priority), strokeColor_cyan, strokeColor2weight, "0.3"},
        {frequencyIs(frequency_alta_priority), strokeColor_red, strokeColor1weight, "0.3"},
        {frequencyIs(frequency_bassa_priority), strokeColor_blue, strokeColor1weight, "0.3"},
        // Inside a quoted query inside a double-quoted script text.
        {LikeExactly::clause("street", name, true), colour, strokeColor3weight, "0.7"},
    };
}

std::string Map::layerStatement(const std::vector<LayerStyle>& styles) const {
    // The page holds one layer in its global fusionlayer. The old one is taken off the map first,
    // or it would stay visible under the new one with nothing left to remove it by.
    std::string s = "javascript: if(fusionlayer){fusionlayer.setMap(null);fusionlayer=null;}; ";
    s += "fusionlayer = new google.maps.FusionTablesLayer({suppressInfoWindows: true, query: "
         "{select: "
         "'location', from: '" +
         Globals::encodeUrlNames(Globals::CiclovieFusionTableID, true) + "'}, styles: [";
    for (size_t i = 0; i < styles.size(); ++i) {
        const auto& st = styles[i];
        // Commas go between styles only: none before the first, none after the last.
        if (i) s += ", ";
        s += "{";
        // The condition is already escaped for the literal it sits in.
        if (!st.where.empty()) s += "where: \"" + st.where + "\", ";
        // The colour is a quoted script text and is escaped for that; weight and opacity are
        // written bare and must be valid script numbers.
        s += "polylineOptions: {strokeColor: \"" + doubleQuoted(st.colour) +
             "\", strokeWeight: " + st.weight + ", strokeOpacity: " + st.opacity + "}}";
    }
    s += "]}); fusionlayer.setMap(mapinstance); ";
    // A click sends the page to the marker followed by six cell values joined with '|': trunk
    // code, street, notes, frequency, street type, zone code. The location handlers store that
    // text in currentClickedLayerData, so a reader of that field depends on this order.
    s += "google.maps.event.addListener(fusionlayer, 'click', function(event) { "
         "window.location.href = '" +
         eventPrefix + LAYER_CLICKED_EVENT +
         "' + event.row.trunk_code.value + '|' + event.row.street.value + '|' + "
         "event.row.notes.value + '|' + "
         "event.row.frequency.value + '|' + event.row.street_type.value + '|' + "
         "event.row.zone_code.value; });";
    return s;
}

std::string Map::roadNetworkQuery() {
    const auto table = roadTable();
    if (!table) return "";
    return "SELECT location, trunk_code, street, notes, frequency, street_type, zone_code FROM " + *table;
}

void Map::feedStoredRows() {
    if (storedRowsStatement.empty() || storedRowsFed_) return;
    sendToWebView(storedRowsStatement);
    storedRowsFed_ = true;
}

void Map::showFusionOverlay() {
    registerLocationListener();
    feedStoredRows();
    sendToWebView(layerStatement(overlayStyles()));
    isShowingFullCiclabili = true;
}

void Map::showStreetByName(const std::string& name, const std::string& colour) {
    feedStoredRows();
    sendToWebView(layerStatement(streetStyles(name, colour)));
    isShowingFullCiclabili = false;
}

// ---------------------------------------------------------------------------
// Fusion Tables queries

std::string Map::fusionAddress(const std::string& sql) {
    // The base address keeps its own '?', '&' and '#', while the query and the key are encoded as
    // single field values. "SELECT location" becomes sql=SELECT%20location, and a '&' in a street
    // name becomes %26 instead of ending the field.
    return encodeURI(Globals::fusionQueryUrl) + "?sql=" + encodeURIQueryValue(sql) +
           "&key=" + encodeURIQueryValue(Globals::fusionApiKey);
}

void Map::callFusionApi(const std::string& sql, QuerySuccess onSuccess, QueryError onError) {
    querySuccess_ = std::move(onSuccess);
    queryError_ = std::move(onError);
    auto* http = rt::Runtime::services().http;
    if (!http) return;
    rt::HttpRequest request;
    request.url = fusionAddress(sql);
    std::weak_ptr<bool> alive = alive_;
    http->send(std::move(request), [this, alive](const rt::HttpResponse& response) {
        if (alive.expired()) return;
        nlohmann::json reply = response.ok() ? nlohmann::json::parse(response.body, nullptr, false)
                                             : nlohmann::json(nlohmann::json::value_t::discarded);
        if (reply.is_discarded() || !reply.is_object()) {
            // A reply that is no JSON object is a failed query, not an empty one.
            if (auto error = queryError_) {
                queryError_ = nullptr;  // one call: a later failure finds none
                error();
            }
            return;
        }
        if (querySuccess_) {
            auto success = querySuccess_;  // the callback may send the next query
            success(reply);
        }
    });
}

namespace {

// The text of a cell: strings as they are, numbers as written, anything
// else (missing, null, objects) as nothing.
std::optional<std::string> cellText(const nlohmann::json& row, size_t column) {
    if (!row.is_array() || row.size() <= column) return std::nullopt;
    const auto& v = row[column];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return std::nullopt;
}

// Every point of every row's line, in reply order, as (latitude, longitude).
std::vector<std::pair<double, double>> trackPoints(const nlohmann::json& reply) {
    std::vector<std::pair<double, double>> points;
    for (const auto& track : track_groups::tracksOf(reply))
        for (const auto& p : track) points.emplace_back(p.lat, p.lng);
    return points;
}

std::string quotedValue(const std::string& text) {
    return "'" + Globals::encodeUrlNames(text, true) + "'";
}

}  // namespace

size_t Map::tormelloPointIndex(size_t pointCount) {
    if (pointCount <= 2) return 0;
    // Gives 2 for 3 points, 2 for 4 and 3 for 5. From 3 points up the result stays below the
    // count; for an empty list the 0 above is no valid index, so the caller has to rule that out.
    return (pointCount + 1) / 2;  // n / 2, halves upward
}

std::string Map::trackQuery(const std::string& street, const std::string& streetType,
                            const std::string& trunkCode) {
    const auto table = roadTable();
    if (!table) return "";
    return "SELECT location FROM " + *table + " WHERE street = " + quotedValue(street) +
           " AND street_type = " + quotedValue(streetType) + " AND trunk_code = " + quotedValue(trunkCode);
}

void Map::showTormelloOnMap(const std::string& street, const std::string& streetType,
                            const std::string& trunkCode) {
    const std::string sql = trackQuery(street, streetType, trunkCode);
    if (sql.empty()) return;
    callFusionApi(sql, [this](const nlohmann::json& reply) { showTormelloOnMapReceived(reply); });
}

void Map::showTormelloOnMapReceived(const nlohmann::json& reply) {
    const auto points = trackPoints(reply);
    // No track, no place for the snowplow: the marker stays where it was.
    if (points.empty()) {
        streetToKeep_.reset();
        return;
    }
    const auto& [lat, lng] = points[tormelloPointIndex(points.size())];
    sendToWebView("javascript: var myLL= new google.maps.LatLng(" + LatLng::number(lat) + ", " +
                  LatLng::number(lng) +
                  "); markerTormello.setPosition(myLL); markerTormello.setMap(mapinstance); "
                  "google.maps.event.addListener(markerTormello, 'click', function(event) {\t "
                  "window.location.href = '" +
                  eventPrefix + "marker_click_event';});");
    tormelloTrack = track_groups::tracksOf(reply);
    dispatchEvent(MapsEvents::TORMELLO_MARKER_PLACED);
    if (auto keep = std::exchange(streetToKeep_, std::nullopt)) {
        const auto table = roadTable();
        if (!table) return;
        const double markerLat = lat, markerLng = lng;
        callFusionApi("SELECT location FROM " + *table + " WHERE street = " + quotedValue(keep->street) +
                          " AND street_type = " + quotedValue(keep->streetType),
                      [this, markerLat, markerLng](const nlohmann::json& reply) {
                          keepInViewReceived(reply, markerLat, markerLng);
                      });
    }
}

void Map::keepInViewWithTormello(const std::string& street, const std::string& streetType) {
    streetToKeep_ = StreetToKeep{street, streetType};
}

void Map::keepInViewReceived(const nlohmann::json& reply, double lat, double lng) {
    const track_groups::Point marker{lat, lng};
    auto groups = track_groups::group(track_groups::tracksOf(reply));
    // Without the street's tracks the marker alone is brought into view.
    auto box = groups.empty() ? track_groups::Bounds{}
                              : track_groups::boundsOf(groups[track_groups::nearestTo(groups, marker)]);
    box.extend(marker);
    sendToWebView(track_groups::keepInViewStatement(box));
}

void Map::getUniqueStreetNames() {
    const auto table = roadTable();
    if (!table) return;
    callFusionApi("SELECT street_type, street FROM " + *table + " GROUP BY street,street_type",
                  [](const nlohmann::json& reply) {
                      std::vector<StreetData> list;
                      const auto rows = reply.find("rows");
                      if (rows != reply.end() && rows->is_array()) {
                          for (const auto& row : *rows) {
                              auto name = cellText(row, 1);
                              if (!name || name->empty()) continue;
                              list.push_back({cellText(row, 0).value_or(""), *name});
                          }
                      }
                      Globals::streetNamesList = std::move(list);
                      StreetIndexCache::listArrived();
                  });
}

void Map::readUniqueStreetNamesFromFile() {
    auto* files = rt::Runtime::services().files;
    const auto bytes =
        files ? files->readApp("data/" + Globals::streetNamesFileName) : std::nullopt;
    if (bytes) {
        if (auto list = StreetNamesFile::decode(*bytes)) {
            Globals::streetNamesList = std::move(*list);
            StreetIndexCache::listArrived();
            return;
        }
        // A damaged file is no list: it is rebuilt from the road table, as
        // for a missing one.
    }
    getUniqueStreetNames();
}

void Map::mapPanToStreetName(const std::string& name) {
    const auto table = roadTable();
    if (!table) return;
    callFusionApi("SELECT location FROM " + *table + " where " + LikeExactly::clause("street", name, false),
                  [this](const nlohmann::json& reply) { mapPanToStreetNameReceived(reply); });
}

void Map::mapPanToStreetNameReceived(const nlohmann::json& reply) {
    const auto groups = track_groups::group(track_groups::tracksOf(reply));
    // Fitting to no point would throw the view to the whole world.
    if (groups.empty()) return;
    // A name found in several towns: the towns' group nearest the view.
    if (groups.size() > 1) return sendToWebView(track_groups::fitNearestGroupStatement(groups));
    std::string s = "javascript: var trackCoord = [";
    for (const auto& [lat, lng] : groups.front())
        s += " new google.maps.LatLng(" + LatLng::number(lat) + ", " + LatLng::number(lng) + "),";
    s += "];";
    s += " var myBounds = new google.maps.LatLngBounds();for (var i = 0; i < trackCoord.length; "
         "i++) {  "
         "myBounds.extend(trackCoord[i]);}; mapinstance.fitBounds(myBounds);";
    s += " mapinstance.fitBounds(myBounds);";
    sendToWebView(s);
}
