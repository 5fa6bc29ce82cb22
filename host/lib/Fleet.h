#pragma once
// The fleet behind the proxy: the service's schedule (every day, or one
// storm), the snowplows of each zone and the passages they leave, plus
// whatever a scenario fixes.
//
// Nothing runs in the background: the simulated state is a pure function of
// the clock. Each zone's tracks of one priority are shared out among a few
// snowplows, each driving its share in a fixed round, again and again from
// the start of the service; a round takes about as long as the priority's
// frequency allows, longer for some, shorter for others, as real rounds do,
// and ends with a short stop that differs from round to round. Where a
// snowplow is and which tracks it has finished follow from the time elapsed.
// That keeps replies consistent between threads and exact in tests.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "HostTime.h"
#include "RoadTrack.h"

namespace host {

struct ServiceSchedule {
    TimeMs startOfDay = 5 * HOUR_MS;
    TimeMs stopOfDay = 23 * HOUR_MS;
};

// "HH:MM-HH:MM"; the stop must come after the start on the same day.
std::optional<ServiceSchedule> parseSchedule(std::string_view text);

struct FixedPassage {
    std::string street;
    std::string type;
    TimeMs end = 0;
    std::string serviceEnd;  // as the proxy writes it: YYYY-MM-DD HH:MM:SS.f
    // The street's search from which on this passage is reported; 1 for
    // every search. A pass that appears between two requests.
    int fromSearch = 1;
};

struct FixedPosition {
    std::string zone;
    std::string street;
    std::string type;
    std::string trunk;
    // How many zone searches this position answers before the zone's next
    // one takes over; 0 for ever. The last of a zone stays.
    int answers = 0;
};

struct FleetSetup {
    bool simulate = true;
    ServiceSchedule schedule;
    // A storm instead of the daily schedule: one service period from this
    // instant, `stormLength` long, and none before it.
    std::optional<TimeMs> stormStart;
    TimeMs stormLength = 24 * HOUR_MS;
    double speedKmh = 20;
    // Each round ends with a stop (salt, fuel, a break) of up to this share
    // of the round's driving, so that rounds in a row take different times.
    double roundPause = 0.12;
    // A round of a small zone, done sooner than its priority asks, is
    // followed by a stand-by until then: a side street is not cleared
    // every forty minutes.
    bool standBy = true;
    // A service fixed by a scenario: the report's texts, already in the
    // proxy's form ("" for an empty attribute).
    std::optional<std::pair<std::string, std::string>> service;
    std::vector<FixedPassage> passages;
    std::vector<FixedPosition> positions;
};

class Fleet {
  public:
    Fleet(const std::vector<RoadTrack>& tracks, const HostClock& clock, FleetSetup setup);

    std::string lastReportXml() const;
    // `via` is "NAME, TYPE" as the app sends it.
    std::string searchByStreetXml(std::string_view via) const;
    std::string searchByZoneXml(std::string_view zone) const;

    struct Passage {
        TimeMs end = 0;
        std::string serviceEnd;
        std::string address;
        std::string trunk;
        std::string zone;
    };
    struct Position {
        std::string zone;
        std::string address;
        std::string trunk;
    };
    struct Period {
        TimeMs start = 0;
        std::optional<TimeMs> stop;  // none while it runs
    };

    // The passes of a street in the current (or last) service period, latest
    // first; before the street's first pass of a period, the last pass of
    // the period before. A snowplow's tracks of the street in one round are
    // one pass; two snowplows' passes less than PASS_GAP apart are one.
    // `search`: which search of the street this is (from 1), for fixed
    // passages reported from a later search on; 0 reports them all.
    std::vector<Passage> passages(std::string_view street, std::string_view type, TimeMs now,
                                  size_t max, int search = 0) const;
    static constexpr TimeMs PASS_GAP = 20 * MINUTE_MS;
    std::optional<Position> position(std::string_view zone, TimeMs now) const;
    // The current service period, or the last one; none before the first.
    std::optional<Period> period(TimeMs now) const;
    // The driving time of each round a zone's snowplows drive, the zone's
    // own snowplow (the one the proxy reports) first; none for an unknown zone.
    std::vector<TimeMs> roundDurations(std::string_view zone) const;

  private:
    // The zone searches answered so far, per zone, for fixed positions that
    // give way after a number of answers.
    struct Asked {
        std::mutex mutex;
        std::unordered_map<std::string, int> count;
        std::unordered_map<std::string, int> streetSearches;  // by street key
    };
    std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
    struct Stop {
        size_t track;   // index into tracks_
        TimeMs endsAt;  // after the start of a round
    };
    // Rounds come in cycles of a few, each with its own stop at the end.
    static constexpr int PAUSE_CYCLE = 8;
    struct Round {
        std::vector<Stop> stops;
        TimeMs duration = 0;  // driving only
        TimeMs pause[PAUSE_CYCLE] = {};
        TimeMs cycle = 0;  // PAUSE_CYCLE rounds with their stops
        // The start of round k after the start of the service.
        TimeMs start(TimeMs k) const;
        // The round under way `elapsed` after the start of the service.
        TimeMs roundAt(TimeMs elapsed) const;
    };
    struct Zone {
        std::string code;
        std::vector<Round> rounds;  // the zone's own snowplow's first
    };

    // Track indices in the order a snowplow clears them; true: driven from
    // its last point to its first.
    std::vector<std::pair<size_t, bool>> nearestFirst(const std::vector<size_t>& tracks,
                                                      std::optional<GeoPoint> from) const;
    // Periods that may hold passages at `now`, latest first.
    std::vector<Period> recentPeriods(TimeMs now) const;
    // A track finished in round k of a snowplow's round.
    struct Finish {
        Passage passage;
        size_t zone, round;
        TimeMs k;
    };
    // Every finish of the track in the period up to `now`.
    void simulatedPassages(size_t trackIndex, TimeMs now, const Period& period,
                           std::vector<Finish>& out) const;
    std::optional<Position> positionIn(std::string_view zone, TimeMs now,
                                       const std::optional<Period>& p) const;

    std::vector<RoadTrack> tracks_;
    const HostClock& clock_;
    FleetSetup setup_;
    std::vector<Zone> zones_;
    std::map<std::string, size_t> zoneIndex_;
    // normalised "name|type" -> tracks of that street
    std::map<std::string, std::vector<size_t>> streetTracks_;
    struct Place {
        size_t zone = SIZE_MAX, round = 0, stop = 0;
    };
    std::vector<Place> trackStop_;
};

// Lower case, trimmed, inner blanks collapsed: how the proxy compares names.
std::string normaliseName(std::string_view s);

}  // namespace host
