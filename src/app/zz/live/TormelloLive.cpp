#include "zz/live/TormelloLive.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "gmaps/LatLng.h"
#include "gmaps/Map.h"
#include "gmaps/events/MapsEvents.h"
#include "gmaps/overlays/Marker.h"
#include "runtime/services/Runtime.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/Globals.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"

namespace {

// street|type|trunk, as the position reply is read.
std::vector<std::string> pieces(const std::string& track) {
    std::vector<std::string> out(1);
    for (char c : track) {
        if (c == '|') out.emplace_back();
        else out.back() += c;
    }
    out.resize(std::max<size_t>(out.size(), 3));
    return out;
}

}  // namespace

TormelloLive::TormelloLive(std::shared_ptr<KalvetWs> ws) : ws_(std::move(ws)) {
    schedule_ = std::make_shared<RefreshSchedule>(Globals::tormelloRefreshSeconds * 1000, [this] { ask(); });
}

TormelloLive::~TormelloLive() {
    *alive_ = false;
    stop();
}

bool TormelloLive::running() const { return schedule_->running(); }

void TormelloLive::start(const std::shared_ptr<Map>& map, const std::shared_ptr<FusionClickedObj>& road,
                         const std::string& track) {
    stop();
    if (!map || !road || track.empty()) return;
    map_ = map;
    road_ = road;
    zone_ = road->zone_code;
    track_ = track;
    trail_.clear();
    // Followed from the moment the marker is on the map, which is when the
    // map has the track's geometry: a track without one places no marker.
    placedListener_ = map->addEventListener(MapsEvents::TORMELLO_MARKER_PLACED, [this](rt::Event&) { placed(); });
    goneListener_ = map->addEventListener(MapsEvents::TORMELLO_MARKER_GONE, [this](rt::Event&) { stop(); });
}

void TormelloLive::placed() {
    auto map = map_.lock();
    if (!map) return;
    if (auto listener = std::exchange(placedListener_, 0)) map->removeEventListener(listener);
    // The trail of an earlier showing goes; this one starts on the track
    // the marker was placed on.
    map->sendToWebView(clearTrailStatement());
    geometry_[track_] = map->tormelloTrack;
    drawTrail(track_, map->tormelloTrack);
    schedule_->setInterval(Globals::tormelloRefreshSeconds * 1000);
    schedule_->setCapMs(Globals::refreshBackoffCapMinutes * 60000);
    schedule_->start(Globals::tormelloRefreshSeconds * 1000);
}

void TormelloLive::stop() {
    ++showing_;
    schedule_->stop();
    cancelGeometry();
    if (auto map = map_.lock()) {
        if (goneListener_) map->removeEventListener(goneListener_);
        if (placedListener_) map->removeEventListener(placedListener_);
    }
    goneListener_ = placedListener_ = 0;
    map_.reset();
    road_.reset();
}

void TormelloLive::ask() {
    if (mapOnScreen && !mapOnScreen()) return schedule_->skipped();
    std::weak_ptr<bool> alive = alive_;
    ws_->watchPosition(zone_, [this, alive, showing = showing_](const KalvetWatchResult& result) {
        // An answer asked for an earlier showing is no news of this one.
        if (alive.expired() || showing != showing_) return;
        answered(result);
    });
}

void TormelloLive::answered(const KalvetWatchResult& result) {
    if (!schedule_->running()) return;
    if (!result.ok) {
        schedule_->failed();
        return;
    }
    schedule_->succeeded();
    // A reply without a position says nothing new: the marker stays where
    // the last one put it.
    if (result.position.empty()) return;
    if (onReport) onReport(result.receivedAt);
    if (result.position == track_) return;
    const std::string track = result.position;
    withTrack(track, [this, track](const std::vector<track_groups::Track>& lines) { moveTo(track, lines); });
}

void TormelloLive::moveTo(const std::string& track, const std::vector<track_groups::Track>& lines) {
    auto map = map_.lock();
    if (!map) return;
    std::vector<track_groups::Point> points;
    for (const auto& line : lines) points.insert(points.end(), line.begin(), line.end());
    // A track without geometry gives no place: the marker stays, and the
    // next answer naming it tries again.
    if (points.empty()) return;
    const auto& at = points[Map::tormelloPointIndex(points.size())];
    MarkerOptions options;
    options.map = map;
    options.position = LatLng(at.lat, at.lng);
    // The page's own snowplow marker, moved as the statements move a marker.
    std::make_shared<Marker>(options, "markerTormello")->setPosition(*options.position);
    track_ = track;
    drawTrail(track, lines);
    if (auto road = road_.lock()) {
        const auto p = pieces(track);
        road->currentTormelloPos = p[1] + " " + p[0];
    }
}

void TormelloLive::drawTrail(const std::string& track, const std::vector<track_groups::Track>& lines) {
    auto map = map_.lock();
    if (!map || lines.empty()) return;
    if (std::find(trail_.begin(), trail_.end(), track) != trail_.end()) return;
    trail_.push_back(track);
    for (const auto& line : lines)
        if (line.size() >= 2) map->sendToWebView(trailLineStatement(line));
}

void TormelloLive::withTrack(const std::string& track,
                             std::function<void(const std::vector<track_groups::Track>&)> then) {
    if (auto kept = geometry_.find(track); kept != geometry_.end()) return then(kept->second);
    const auto p = pieces(track);
    const std::string sql = Map::trackQuery(p[0], p[1], p[2]);
    auto* http = rt::Runtime::services().http;
    if (sql.empty() || !http) return;
    cancelGeometry();
    rt::HttpRequest request;
    request.url = Map::fusionAddress(sql);
    std::weak_ptr<bool> alive = alive_;
    geometryRequest_ = http->send(std::move(request), [this, alive, track, then = std::move(then)](
                                                          const rt::HttpResponse& response) {
        if (alive.expired()) return;
        geometryRequest_ = 0;
        if (!response.ok() || response.status >= 400) return;
        const auto reply = nlohmann::json::parse(response.body, nullptr, false);
        if (reply.is_discarded() || !reply.is_object()) return;
        auto lines = track_groups::tracksOf(reply);
        // Only a track that has points is kept: one the table lacks now
        // may be there at the next ask.
        if (!lines.empty()) geometry_[track] = lines;
        then(lines);
    });
}

void TormelloLive::cancelGeometry() {
    if (geometryRequest_) {
        if (auto* http = rt::Runtime::services().http) http->cancel(geometryRequest_);
    }
    geometryRequest_ = 0;
}

std::string TormelloLive::trailLineStatement(const track_groups::Track& line) {
    std::string path;
    for (const auto& p : line) {
        if (!path.empty()) path += ", ";
        path += LatLng(p.lat, p.lng).toString();
    }
    return std::string("javascript: ") + TRAIL_VARIABLE + ".push(new google.maps.Polyline({ path: [" + path +
           "], strokeColor: '" + TRAIL_COLOUR + "', strokeOpacity: " + TRAIL_OPACITY +
           ", strokeWeight: " + TRAIL_WEIGHT + ", map: mapinstance }));";
}

std::string TormelloLive::clearTrailStatement() {
    const std::string v = TRAIL_VARIABLE;
    return "javascript: " + v + ".forEach(function (line) { line.setMap(null); }); " + v + " = [];";
}
