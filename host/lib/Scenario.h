#pragma once
// A scenario file (host/SCENARIOS.md): the state a test wants the host in.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Fleet.h"
#include "HostTime.h"
#include "RoadTrack.h"

namespace host {

struct Scenario {
    std::optional<TimeMs> clock;
    std::optional<double> speed;
    bool simulate = false;
    int stopDelayHours = 12;
    std::optional<std::pair<std::string, std::string>> service;
    std::vector<RoadTrack> tracks;
    std::vector<FixedPassage> passages;
    std::vector<FixedPosition> positions;
    std::vector<std::string> users;
    std::map<std::string, int> failures;  // path without "/" -> HTTP status
};

// Reads a scenario; on a fault, nothing, with `error` naming the member.
std::optional<Scenario> parseScenario(const std::string& json, std::string& error);

}  // namespace host
