#include "Scenario.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

using nlohmann::json;

struct Fault {
    std::string message;
};

// A number is accepted and kept as its JSON text, so a trunk of 1234 and "1234" read alike. The
// fallback serves only an absent member: an explicit null is refused even where the member is
// optional, while an empty string passes even where it is required.
std::string text(const json& obj, const char* member, const std::string& where, bool required,
                 const std::string& fallback = "") {
    // Checked first because indexing a const object by a missing key is undefined in this library.
    if (!obj.contains(member)) {
        if (required) throw Fault{where + "." + member + " is missing"};
        return fallback;
    }
    const json& v = obj[member];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    throw Fault{where + "." + member + " must be a text"};
}

LocalTime time(const std::string& value, const std::string& where) {
    auto t = parseLocalTime(value);
    if (!t) throw Fault{where + ": cannot read the time \"" + value + "\""};
    return *t;
}

// The proxy writes times as YYYY-MM-DD HH:MM:SS; "" stays empty.
std::string reportTime(const std::string& value, const std::string& where) {
    if (value.empty()) return value;
    return formatLocal(time(value, where).ms);
}

}  // namespace

std::optional<Scenario> parseScenario(const std::string& source, std::string& error) {
    json doc = json::parse(source, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the scenario is not a JSON object";
        return std::nullopt;
    }
    Scenario s;
    try {
        if (doc.contains("clock")) s.clock = time(text(doc, "clock", "scenario", true), "clock").ms;
        if (doc.contains("speed")) {
            if (!doc["speed"].is_number() || doc["speed"].get<double>() < 0)
                throw Fault{"speed must be a number of at least 0"};
            s.speed = doc["speed"].get<double>();
        }
        if (doc.contains("simulate")) {
            if (!doc["simulate"].is_boolean()) throw Fault{"simulate must be true or false"};
            s.simulate = doc["simulate"].get<bool>();
        }
        if (doc.contains("stopDelayHours")) {
            if (!doc["stopDelayHours"].is_number_integer())
                throw Fault{"stopDelayHours must be an integer"};
            s.stopDelayHours = doc["stopDelayHours"].get<int>();
        }
        if (doc.contains("service")) {
            const json& sv = doc["service"];
            if (!sv.is_object()) throw Fault{"service must be an object"};
            s.service =
                std::make_pair(reportTime(text(sv, "start", "service", false), "service.start"),
                               reportTime(text(sv, "stop", "service", false), "service.stop"));
        }
        auto list = [&](const char* member) -> const json& {
            static const json empty = json::array();
            if (!doc.contains(member)) return empty;
            if (!doc[member].is_array()) throw Fault{std::string(member) + " must be a list"};
            return doc[member];
        };
        size_t i = 0;
        for (const json& t : list("tracks")) {
            const std::string where = "tracks[" + std::to_string(i++) + "]";
            if (!t.is_object()) throw Fault{where + " must be an object"};
            RoadTrack track;
            track.street = text(t, "street", where, true);
            track.streetType = text(t, "type", where, true);
            track.trunkCode = text(t, "trunk", where, true);
            track.frequency = text(t, "frequency", where, false, "7");
            track.zoneCode = text(t, "zone", where, true);
            track.notes = text(t, "notes", where, false);
            if (!t.contains("points") || !t["points"].is_array() || t["points"].size() < 2)
                throw Fault{where + ".points must hold at least two [longitude, latitude] pairs"};
            for (const json& p : t["points"]) {
                if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
                    throw Fault{where + ".points must hold [longitude, latitude] pairs"};
                track.points.push_back({p[0].get<double>(), p[1].get<double>()});
            }
            s.tracks.push_back(std::move(track));
        }
        i = 0;
        for (const json& p : list("passages")) {
            const std::string where = "passages[" + std::to_string(i++) + "]";
            if (!p.is_object()) throw Fault{where + " must be an object"};
            FixedPassage fp;
            fp.street = text(p, "street", where, true);
            fp.type = text(p, "type", where, true);
            const LocalTime end = time(text(p, "end", where, true), where + ".end");
            fp.end = end.ms;
            fp.serviceEnd = formatLocal(end.ms) + "." + end.fraction;
            if (p.contains("fromSearch")) {
                if (!p["fromSearch"].is_number_integer() || p["fromSearch"].get<int>() < 1)
                    throw Fault{where + ".fromSearch must be a whole number of at least 1"};
                fp.fromSearch = p["fromSearch"].get<int>();
            }
            s.passages.push_back(std::move(fp));
        }
        i = 0;
        for (const json& p : list("positions")) {
            const std::string where = "positions[" + std::to_string(i++) + "]";
            if (!p.is_object()) throw Fault{where + " must be an object"};
            s.positions.push_back({text(p, "zone", where, true), text(p, "street", where, true),
                                   text(p, "type", where, true), text(p, "trunk", where, true)});
            if (p.contains("answers")) {
                if (!p["answers"].is_number_integer() || p["answers"].get<int>() < 1)
                    throw Fault{where + ".answers must be a whole number of at least 1"};
                s.positions.back().answers = p["answers"].get<int>();
            }
        }
        for (const json& u : list("users")) {
            if (!u.is_string()) throw Fault{"users must be e-mail addresses"};
            s.users.push_back(u.get<std::string>());
        }
        if (doc.contains("failures")) {
            if (!doc["failures"].is_object()) throw Fault{"failures must be an object"};
            for (auto& [path, status] : doc["failures"].items()) {
                if (!status.is_number_integer() || status.get<int>() < 400 ||
                    status.get<int>() > 599)
                    throw Fault{"failures." + path + " must be an HTTP status from 400 to 599"};
                std::string p = path;
                while (!p.empty() && p.front() == '/') p.erase(p.begin());
                s.failures[p] = status.get<int>();
            }
        }
    } catch (const Fault& f) {
        error = f.message;
        return std::nullopt;
    }
    return s;
}

}  // namespace host
