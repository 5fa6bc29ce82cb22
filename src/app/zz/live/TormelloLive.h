#pragma once
// The snowplow live. While the snowplow marker is on the map, the position
// of the zone's snowplow is asked again on a RefreshSchedule (its interval,
// back-off and pause are that class's); each time it names another track,
// the marker moves there and the track joins a thin trail drawn under it,
// from the track where the marker was first shown on. The asking stops when
// the page loses the marker (a reload or a clearing of the map).
//
// Positions go on the fleet client's position watch channel, which the
// street card and the saved streets never take, and are conditional like
// every request of the client. Track geometries come from the road table
// on a request of their own, one at a time, kept per track.
//
// Event thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gmaps/TrackGroups.h"
#include "runtime/services/HttpClient.h"
#include "runtime/time/Date.h"

class FusionClickedObj;
class KalvetWs;
class Map;
class RefreshSchedule;
struct KalvetWatchResult;

class TormelloLive {
public:
    // The page's list of trail lines, and the look of the trail.
    static constexpr const char* TRAIL_VARIABLE = "trailTormello";
    static constexpr const char* TRAIL_COLOUR = "#C0262D";
    static constexpr const char* TRAIL_WEIGHT = "3";
    static constexpr const char* TRAIL_OPACITY = "0.85";

    // `ws` asks on its position watch channel, which nothing else uses.
    explicit TormelloLive(std::shared_ptr<KalvetWs> ws);
    ~TormelloLive();

    // The marker is being placed on `track` (street|type|trunk, as the
    // position reply reads) for `road`'s zone: once it is on the map the
    // trail starts again from there and the asking begins.
    void start(const std::shared_ptr<Map>& map, const std::shared_ptr<FusionClickedObj>& road,
               const std::string& track);
    void stop();
    bool running() const;

    const std::shared_ptr<RefreshSchedule>& schedule() const { return schedule_; }
    // The tracks of the trail, oldest first, each once.
    const std::vector<std::string>& trail() const { return trail_; }
    // The track the marker stands on.
    const std::string& track() const { return track_; }
    const std::string& zone() const { return zone_; }

    // Whether the map is on the screen; while it is not (another section
    // shows), nothing is asked and the next ask comes an interval later.
    std::function<bool()> mapOnScreen;
    // Each answer that holds a position, new or confirmed: its time.
    std::function<void(const rt::Date&)> onReport;

    // The statements, for the page and for tests.
    static std::string trailLineStatement(const track_groups::Track& line);
    static std::string clearTrailStatement();

private:
    void placed();
    void ask();
    void answered(const KalvetWatchResult& result);
    // Fetches the track's points (or takes the kept ones) and then runs `then`.
    void withTrack(const std::string& track, std::function<void(const std::vector<track_groups::Track>&)> then);
    void drawTrail(const std::string& track, const std::vector<track_groups::Track>& lines);
    void moveTo(const std::string& track, const std::vector<track_groups::Track>& lines);
    void cancelGeometry();

    std::shared_ptr<KalvetWs> ws_;
    std::shared_ptr<RefreshSchedule> schedule_;
    std::weak_ptr<Map> map_;
    std::weak_ptr<FusionClickedObj> road_;
    std::uint64_t showing_ = 0;  // one more at every stop
    std::uint64_t placedListener_ = 0;
    std::uint64_t goneListener_ = 0;
    std::string zone_;
    std::string track_;
    std::vector<std::string> trail_;
    std::map<std::string, std::vector<track_groups::Track>> geometry_;
    rt::HttpRequestId geometryRequest_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
