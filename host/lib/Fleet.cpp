#include "Fleet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "TextEscape.h"

namespace host {

namespace {

constexpr const char* PROLOG = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string serviceEndText(TimeMs t) {
    const TimeMs ms = ((t % 1000) + 1000) % 1000;
    return formatLocal(t) + "." + std::to_string(ms / 100);
}

std::string addressOf(const RoadTrack& t) {
    return t.street + ", " + t.streetType;
}

std::string key(std::string_view street, std::string_view type) {
    return normaliseName(street) + "|" + normaliseName(type);
}

void attr(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendXmlEscaped(out, value);
    out += '"';
}

}  // namespace

std::string normaliseName(std::string_view s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<ServiceSchedule> parseSchedule(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto a = parseTimeOfDay(text.substr(0, dash));
    auto b = parseTimeOfDay(text.substr(dash + 1));
    if (!a || !b || *b <= *a) return std::nullopt;
    return ServiceSchedule{*a, *b};
}

Fleet::Fleet(const std::vector<RoadTrack>& tracks, const HostClock& clock, FleetSetup setup)
    : tracks_(tracks), clock_(clock), setup_(std::move(setup)) {
    trackStop_.assign(tracks_.size(), {SIZE_MAX, SIZE_MAX});
    const double metresPerMs = setup_.speedKmh * 1000.0 / HOUR_MS;
    // Rounds: high priority tracks first, then low priority, each in table
    // order (which follows the streets); tracks cleared without GPS are not
    // driven by a tracked snowplow.
    for (const char* freq : {"1.5", "7"}) {
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const RoadTrack& t = tracks_[i];
            if (t.frequency != freq) continue;
            auto [it, fresh] = zoneIndex_.emplace(t.zoneCode, zones_.size());
            if (fresh) zones_.push_back({t.zoneCode, {}, 0});
            Zone& z = zones_[it->second];
            const TimeMs drive =
                std::max<TimeMs>(SECOND_MS, std::llround(t.lengthMeters / metresPerMs));
            z.duration += drive;
            trackStop_[i] = {it->second, z.round.size()};
            z.round.push_back({i, z.duration});
        }
    }
    for (size_t i = 0; i < tracks_.size(); ++i)
        streetTracks_[key(tracks_[i].street, tracks_[i].streetType)].push_back(i);
}

std::optional<Fleet::Period> Fleet::period(TimeMs now) const {
    if (setup_.service) {
        auto start = parseLocalTime(setup_.service->first);
        if (!start) return std::nullopt;
        Period p{start->ms, std::nullopt};
        if (auto stop = parseLocalTime(setup_.service->second); stop && stop->ms > start->ms)
            p.stop = stop->ms;
        return p;
    }
    if (!setup_.simulate) return std::nullopt;
    // Local time conversions go through the C library's time zone lock; each
    // worker thread works out its day once and reuses it.
    struct Day {
        TimeMs from = 0, to = -1;  // [local midnight, next local midnight)
        TimeMs start = 0, stop = 0, startBefore = 0, stopBefore = 0;
        ServiceSchedule schedule;
    };
    // Two days: a passage list asks for today and the day before.
    thread_local Day days[2];
    thread_local int older = 0;
    auto fits = [&](const Day& d) {
        return now >= d.from && now < d.to && d.schedule.startOfDay == setup_.schedule.startOfDay &&
               d.schedule.stopOfDay == setup_.schedule.stopOfDay;
    };
    Day* found = fits(days[0]) ? &days[0] : fits(days[1]) ? &days[1] : nullptr;
    if (!found) {
        found = &days[older];
        older = 1 - older;
        Day& day = *found;
        const LocalFields f = localFields(now);
        auto at = [&](int dayOffset, TimeMs ofDay) {
            const TimeMs midnight = fromLocalFields(f.year, f.month, f.day + dayOffset, 0, 0, 0);
            const LocalFields m = localFields(midnight);
            return fromLocalFields(m.year, m.month, m.day, static_cast<int>(ofDay / HOUR_MS),
                                   static_cast<int>(ofDay % HOUR_MS / MINUTE_MS), 0);
        };
        day.from = at(0, 0);
        day.to = at(1, 0);
        day.start = at(0, setup_.schedule.startOfDay);
        day.stop = at(0, setup_.schedule.stopOfDay);
        day.startBefore = at(-1, setup_.schedule.startOfDay);
        day.stopBefore = at(-1, setup_.schedule.stopOfDay);
        day.schedule = setup_.schedule;
    }
    const Day& day = *found;
    if (now < day.start) return Period{day.startBefore, day.stopBefore};
    if (now < day.stop) return Period{day.start, std::nullopt};
    return Period{day.start, day.stop};
}

std::vector<Fleet::Period> Fleet::recentPeriods(TimeMs now) const {
    std::vector<Period> out;
    auto p = period(now);
    if (!p) return out;
    out.push_back(*p);
    // The day before still matters when today's round is young.
    if (!setup_.service && setup_.simulate)
        if (auto before = period(p->start - 1)) out.push_back(*before);
    return out;
}

void Fleet::simulatedPassages(size_t trackIndex, TimeMs now, const std::vector<Period>& periods,
                              std::vector<Passage>& out) const {
    const auto [zi, stop] = trackStop_[trackIndex];
    if (zi == SIZE_MAX) return;
    const Zone& z = zones_[zi];
    const RoadTrack& t = tracks_[trackIndex];
    for (const Period& p : periods) {
        const TimeMs until = p.stop ? std::min(now, *p.stop) : now;
        const TimeMs first = p.start + z.round[stop].endsAt;
        if (until < first) continue;
        // The last two rounds are enough for "latest first" lists.
        const TimeMs k = (until - first) / z.duration;
        for (TimeMs j = k; j >= 0 && j >= k - 1; --j) {
            const TimeMs end = first + j * z.duration;
            out.push_back({end, serviceEndText(end), addressOf(t), t.trunkCode, z.code});
        }
    }
}

std::vector<Fleet::Passage> Fleet::passages(std::string_view street, std::string_view type,
                                            TimeMs now, size_t max) const {
    std::vector<Passage> out;
    const std::string k = key(street, type);
    for (const auto& fp : setup_.passages)
        if (key(fp.street, fp.type) == k)
            out.push_back({fp.end, fp.serviceEnd, fp.street + ", " + fp.type, "", ""});
    if (setup_.simulate)
        if (auto it = streetTracks_.find(k); it != streetTracks_.end()) {
            // Local time conversions take a process-wide lock: once per request.
            const auto periods = recentPeriods(now);
            for (size_t i : it->second) simulatedPassages(i, now, periods, out);
        }
    std::stable_sort(out.begin(), out.end(),
                     [](const Passage& a, const Passage& b) { return a.end > b.end; });
    if (out.size() > max) out.resize(max);
    return out;
}

std::optional<Fleet::Position> Fleet::position(std::string_view zone, TimeMs now) const {
    return positionIn(zone, now, setup_.simulate ? period(now) : std::nullopt);
}

std::optional<Fleet::Position> Fleet::positionIn(std::string_view zone, TimeMs now,
                                                 const std::optional<Period>& p) const {
    for (const auto& fp : setup_.positions)
        if (fp.zone == zone) return Position{fp.zone, fp.street + ", " + fp.type, fp.trunk};
    if (!setup_.simulate) return std::nullopt;
    auto it = zoneIndex_.find(std::string(zone));
    if (it == zoneIndex_.end()) return std::nullopt;
    if (!p || p->stop || now < p->start) return std::nullopt;
    const Zone& z = zones_[it->second];
    const TimeMs into = (now - p->start) % z.duration;
    auto stop = std::upper_bound(z.round.begin(), z.round.end(), into,
                                 [](TimeMs v, const Stop& s) { return v < s.endsAt; });
    if (stop == z.round.end()) stop = z.round.begin();
    const RoadTrack& t = tracks_[stop->track];
    return Position{z.code, addressOf(t), t.trunkCode};
}

TimeMs Fleet::roundDuration(std::string_view zone) const {
    auto it = zoneIndex_.find(std::string(zone));
    return it == zoneIndex_.end() ? 0 : zones_[it->second].duration;
}

std::string Fleet::lastReportXml() const {
    const TimeMs now = clock_.now();
    std::string start, stop;
    const auto p = period(now);
    if (setup_.service) {
        start = setup_.service->first;
        stop = setup_.service->second;
    } else if (p) {
        start = formatLocal(p->start);
        if (p->stop) stop = formatLocal(*p->stop);
    }
    std::string out = PROLOG;
    out += "<lastreport";
    attr(out, "start", start);
    attr(out, "stop", stop);
    out += ">\n";
    std::vector<std::string> seen;
    const std::string time = formatLocal(now);
    auto event = [&](const Position& pos) {
        out += "  <Event";
        attr(out, "zone", pos.zone);
        attr(out, "address", pos.address);
        attr(out, "idAddress", pos.trunk);
        attr(out, "time", time);
        out += "/>\n";
        seen.push_back(pos.zone);
    };
    for (const auto& fp : setup_.positions)
        if (std::find(seen.begin(), seen.end(), fp.zone) == seen.end())
            event({fp.zone, fp.street + ", " + fp.type, fp.trunk});
    if (setup_.simulate)
        for (const Zone& z : zones_)
            if (std::find(seen.begin(), seen.end(), z.code) == seen.end())
                if (auto pos = positionIn(z.code, now, p)) event(*pos);
    out += "</lastreport>\n";
    return out;
}

std::string Fleet::searchByStreetXml(std::string_view via) const {
    std::string_view street = via, type;
    if (const size_t comma = via.rfind(','); comma != std::string_view::npos) {
        street = via.substr(0, comma);
        type = via.substr(comma + 1);
    }
    std::string out = PROLOG;
    const auto list = passages(street, type, clock_.now(), 10);
    if (list.empty()) return out + "<search/>\n";
    out += "<search>\n";
    for (const auto& p : list) {
        out += "  <Event";
        attr(out, "serviceEnd", p.serviceEnd);
        attr(out, "address", p.address);
        if (!p.trunk.empty()) attr(out, "idAddress", p.trunk);
        if (!p.zone.empty()) attr(out, "zone", p.zone);
        out += "/>\n";
    }
    out += "</search>\n";
    return out;
}

std::string Fleet::searchByZoneXml(std::string_view zone) const {
    std::string out = PROLOG;
    auto pos = position(zone, clock_.now());
    if (!pos) return out + "<search/>\n";
    out += "<search>\n  <Event";
    attr(out, "address", pos->address);
    attr(out, "idAddress", pos->trunk);
    attr(out, "zone", pos->zone);
    out += "/>\n</search>\n";
    return out;
}

}  // namespace host
