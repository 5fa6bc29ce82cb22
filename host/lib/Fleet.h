#pragma once
// The fleet behind the proxy: the service's schedule, one snowplow per zone
// and the passages they leave, plus whatever a scenario fixes.
//
// Nothing runs in the background: the simulated state is a pure function of
// the clock. Each zone's snowplow drives its tracks in a fixed round (high
// priority first) at a fixed speed from the start of the service, so where
// it is and which tracks it has finished follow from the time elapsed. That
// keeps replies consistent between threads and exact in tests.

#include <map>
#include <optional>
#include <string>
#include <string_view>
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
};

struct FixedPosition {
    std::string zone;
    std::string street;
    std::string type;
    std::string trunk;
};

struct FleetSetup {
    bool simulate = true;
    ServiceSchedule schedule;
    double speedKmh = 20;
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

    // The latest passages of a street, latest first.
    std::vector<Passage> passages(std::string_view street, std::string_view type, TimeMs now,
                                  size_t max) const;
    std::optional<Position> position(std::string_view zone, TimeMs now) const;
    // The current service period, or the last one; none before the first.
    std::optional<Period> period(TimeMs now) const;
    // Duration of one round of a zone's snowplow (0 for a zone without tracks).
    TimeMs roundDuration(std::string_view zone) const;

  private:
    struct Stop {
        size_t track;   // index into tracks_
        TimeMs endsAt;  // after the start of a round
    };
    struct Zone {
        std::string code;
        std::vector<Stop> round;
        TimeMs duration = 0;
    };

    // Track indices in the order a snowplow clears them; true: driven from
    // its last point to its first.
    std::vector<std::pair<size_t, bool>> nearestFirst(const std::vector<size_t>& tracks,
                                                      std::optional<GeoPoint> from) const;
    // Periods that may hold passages at `now`, latest first.
    std::vector<Period> recentPeriods(TimeMs now) const;
    void simulatedPassages(size_t trackIndex, TimeMs now, const std::vector<Period>& periods,
                           std::vector<Passage>& out) const;
    std::optional<Position> positionIn(std::string_view zone, TimeMs now,
                                       const std::optional<Period>& p) const;

    std::vector<RoadTrack> tracks_;
    const HostClock& clock_;
    FleetSetup setup_;
    std::vector<Zone> zones_;
    std::map<std::string, size_t> zoneIndex_;
    // normalised "name|type" -> tracks of that street
    std::map<std::string, std::vector<size_t>> streetTracks_;
    // track index -> (zone index, position in its round)
    std::vector<std::pair<size_t, size_t>> trackStop_;
};

// Lower case, trimmed, inner blanks collapsed: how the proxy compares names.
std::string normaliseName(std::string_view s);

}  // namespace host
