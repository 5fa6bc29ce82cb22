#include "Fleet.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <unordered_map>

#include "TextEscape.h"

namespace host {

namespace {

constexpr const char* PROLOG = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string serviceEndText(TimeMs t) {
    // The second modulo keeps the milliseconds in 0 to 999 for times before the epoch: -1 gives
    // 999. The tenth is cut, not rounded, so 960 ms is written as .9.
    const TimeMs ms = ((t % 1000) + 1000) % 1000;
    return formatLocal(t) + "." + std::to_string(ms / 100);
}

std::string addressOf(const RoadTrack& t) {
    return t.street + ", " + t.streetType;
}

// Both parts are normalised, so a lookup ignores letter case and extra blanks. Building the street
// index and searching it must both go through here.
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
            // A blank is only remembered, and written when another character follows, so leading
            // and trailing blanks vanish and runs shrink to one: "  Via  ROMA " becomes "via
            // roma".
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
    // The stop must be later than the start on the same day, so a schedule across midnight is
    // refused.
    if (!a || !b || *b <= *a) return std::nullopt;
    return ServiceSchedule{*a, *b};
}

namespace {

// A track without points gets two default points, since front() and back() must not be called on
// an empty list.
std::pair<GeoPoint, GeoPoint> endsOf(const RoadTrack& t) {
    return t.points.empty() ? std::pair<GeoPoint, GeoPoint>{}
                            : std::pair{t.points.front(), t.points.back()};
}

}  // namespace

// The order a snowplow clears `tracks` in, starting where it stands (or at
// the first track): each time the nearest end of a track not cleared yet,
// ties to the earlier track. Ends are kept in a grid of cells about 200 m
// wide, so a zone of a thousand tracks is ordered in a moment.
std::vector<std::pair<size_t, bool>> Fleet::nearestFirst(const std::vector<size_t>& tracks,
                                                         std::optional<GeoPoint> from) const {
    constexpr double CELL = 0.002;  // degrees of latitude
    std::vector<std::pair<size_t, bool>> out;
    if (tracks.empty()) return out;
    // A degree of longitude is shorter than one of latitude by the cosine of the latitude, about
    // 0.71 at 44.7 degrees. Scaling by it makes distances comparable in both directions; the first
    // track's latitude serves for the whole set.
    const double k = std::cos(endsOf(tracks_[tracks[0]]).first.lat * M_PI / 180.0);
    auto xy = [&](GeoPoint p) { return std::pair{p.lng * k, p.lat}; };
    auto cellOf = [&](GeoPoint p) {
        auto [x, y] = xy(p);
        // Floor, not plain truncation, which would merge the cells on both sides of zero into one
        // of double width.
        return std::pair{static_cast<long>(std::floor(x / CELL)),
                         static_cast<long>(std::floor(y / CELL))};
    };
    auto key = [](long x, long y) {
        // The cell's x fills the upper 32 bits and y the lower. The cast to 32 bits keeps a
        // negative y from spreading its sign over x.
        return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
    };
    std::unordered_map<std::uint64_t, std::vector<size_t>> grid;  // cell -> positions in `tracks`
    long minX = LONG_MAX, maxX = LONG_MIN, minY = LONG_MAX, maxY = LONG_MIN;
    for (size_t n = 0; n < tracks.size(); ++n) {
        const auto [a, b] = endsOf(tracks_[tracks[n]]);
        for (GeoPoint p : {a, b}) {
            auto c = cellOf(p);
            auto& bucket = grid[key(c.first, c.second)];
            // When both ends fall in one cell the track is listed once; comparing with the last
            // entry is enough because tracks are added in order.
            if (bucket.empty() || bucket.back() != n) bucket.push_back(n);
            minX = std::min(minX, c.first), maxX = std::max(maxX, c.first);
            minY = std::min(minY, c.second), maxY = std::max(maxY, c.second);
        }
    }
    std::vector<bool> done(tracks.size(), false);
    auto distance = [&](GeoPoint a, GeoPoint b) {
        auto [ax, ay] = xy(a);
        auto [bx, by] = xy(b);
        return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    };
    size_t first = 0;
    for (size_t count = 0; count < tracks.size(); ++count) {
        size_t pick = SIZE_MAX;
        bool reversed = false;
        if (!from) {
            while (done[first]) ++first;
            // Reached only for the first pick without a starting point, as from is set at the end
            // of each pass. That track is driven from its front.
            pick = first;
        } else {
            double best = 0;
            const auto [cx, cy] = cellOf(*from);
            // The number of rings around the snowplow's cell that would cover every occupied cell.
            const long reach = std::max({std::labs(cx - minX), std::labs(cx - maxX),
                                         std::labs(cy - minY), std::labs(cy - maxY)});
            // Far from everything left, a plain scan beats ringing empty cells.
            const long rings = std::min(reach, 12L);
            auto consider = [&](size_t n) {
                if (done[n]) return;
                const auto [a, b] = endsOf(tracks_[tracks[n]]);
                const double da = distance(*from, a), db = distance(*from, b);
                const double d = std::min(da, db);
                // The tie rule makes the pick independent of the order in which cells are visited.
                // A track seen twice through its two ends does no harm.
                if (pick == SIZE_MAX || d < best || (d == best && n < pick)) {
                    best = d;
                    pick = n;
                    // True when the back end is strictly nearer, so the track is driven back to
                    // front.
                    reversed = db < da;
                }
            };
            // Rings grow outwards until no nearer end is possible. Since best is a squared
            // distance, the bound is squared too: with an end 0.003 degrees away, ring 2 is still
            // searched (0.002 is less), but ring 3 is not (0.004 is more).
            for (long r = 0; r <= rings; ++r) {
                // Nothing in ring r or beyond is nearer than (r - 1) cells.
                if (pick != SIZE_MAX && (r - 1) * CELL > 0 &&
                    ((r - 1) * CELL) * ((r - 1) * CELL) > best)
                    break;
                for (long gx = cx - r; gx <= cx + r; ++gx)
                    for (long gy = cy - r; gy <= cy + r; ++gy) {
                        // Only the border of the square is new; the cells inside it were visited
                        // in earlier rings.
                        if (std::labs(gx - cx) != r && std::labs(gy - cy) != r) continue;
                        auto it = grid.find(key(gx, gy));
                        if (it == grid.end()) continue;
                        for (size_t n : it->second) consider(n);
                    }
            }
            // Nothing within the rings, or something nearer may lie beyond them.
            if (pick == SIZE_MAX || (rings < reach && rings * CELL * rings * CELL <= best))
                for (size_t n = 0; n < tracks.size(); ++n) consider(n);
        }
        done[pick] = true;
        // The result holds indexes into tracks_, while pick is a position in the list passed in.
        out.emplace_back(tracks[pick], reversed);
        const auto [a, b] = endsOf(tracks_[tracks[pick]]);
        // The snowplow leaves by the end opposite to the one it entered, and the next search
        // starts there.
        from = reversed ? a : b;
    }
    return out;
}

namespace {

std::uint64_t mixed(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The same on every machine, unlike std::hash.
std::uint64_t hashOf(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

double unitOf(std::uint64_t h) {
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

// How a zone's tracks of one priority are shared out: a snowplow's round
// takes at most `longest` before the spread, which stretches or shrinks
// each round by a factor between `low` and `high`. A main road is cleared
// on both sides, there and back. High priority streets come round about
// every 1.5 hours, some a little later; the others every few hours. A
// snowplow done sooner than `shortest` stands by for the rest of it.
struct RoundPlan {
    const char* frequency;
    int sides;
    TimeMs longest;
    double low, high;
    TimeMs shortest;
};
constexpr RoundPlan PLANS[] = {{"1.5", 2, 100 * MINUTE_MS, 0.75, 1.3, 60 * MINUTE_MS},
                               {"7", 1, 270 * MINUTE_MS, 0.7, 1.5, 150 * MINUTE_MS}};

}  // namespace

TimeMs Fleet::Round::start(TimeMs k) const {
    TimeMs t = k / PAUSE_CYCLE * cycle;
    for (TimeMs j = 0; j < k % PAUSE_CYCLE; ++j) t += duration + pause[j];
    return t;
}

TimeMs Fleet::Round::roundAt(TimeMs elapsed) const {
    TimeMs k = elapsed / cycle * PAUSE_CYCLE, t = elapsed % cycle;
    for (int j = 0; j < PAUSE_CYCLE - 1 && t >= duration + pause[j]; ++j) {
        t -= duration + pause[j];
        ++k;
    }
    return k;
}

Fleet::Fleet(const std::vector<RoadTrack>& tracks, const HostClock& clock, FleetSetup setup)
    : tracks_(tracks), clock_(clock), setup_(std::move(setup)) {
    trackStop_.assign(tracks_.size(), {});
    const double metresPerMs = setup_.speedKmh * 1000.0 / HOUR_MS;
    // High priority tracks first, then low priority. Within each, the
    // snowplows' route takes the nearest track not cleared yet (from either
    // end), so they drive along streets instead of jumping across the zone;
    // the route is then cut into rounds, one snowplow each. Tracks cleared
    // without GPS are not driven by a tracked snowplow.
    auto ends = [&](size_t i) { return endsOf(tracks_[i]); };
    std::vector<std::optional<GeoPoint>> at;  // where each zone's route stands
    for (size_t plan = 0; plan < std::size(PLANS); ++plan) {
        const RoundPlan& rp = PLANS[plan];
        std::vector<std::vector<size_t>> todo(zones_.size());
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const RoadTrack& t = tracks_[i];
            if (t.frequency != rp.frequency) continue;
            auto [it, fresh] = zoneIndex_.emplace(t.zoneCode, zones_.size());
            if (fresh) {
                zones_.push_back({t.zoneCode, {}});
                todo.emplace_back();
                at.emplace_back();
            }
            todo[it->second].push_back(i);
        }
        for (size_t zi = 0; zi < todo.size(); ++zi) {
            if (todo[zi].empty()) continue;
            Zone& z = zones_[zi];
            std::vector<std::pair<size_t, TimeMs>> route;  // track, driving time
            TimeMs total = 0;
            for (const auto& [i, reversed] : nearestFirst(todo[zi], at[zi])) {
                const auto [a, b] = ends(i);
                at[zi] = reversed ? a : b;
                const TimeMs drive = std::max<TimeMs>(
                    SECOND_MS, std::llround(rp.sides * tracks_[i].lengthMeters / metresPerMs));
                route.emplace_back(i, drive);
                total += drive;
            }
            const std::uint64_t salt = hashOf(z.code) ^ (plan << 56);
            const size_t count = static_cast<size_t>((total + rp.longest - 1) / rp.longest);
            std::vector<double> cuts;  // where each round's share of the route ends
            double sum = 0;
            for (size_t r = 0; r < count; ++r) {
                sum += rp.low + (rp.high - rp.low) * unitOf(mixed(salt + r));
                cuts.push_back(sum);
            }
            for (double& c : cuts) c = c / sum * static_cast<double>(total);
            const size_t first = z.rounds.size();
            z.rounds.emplace_back();
            TimeMs driven = 0;
            for (const auto& [i, drive] : route) {
                Round* r = &z.rounds.back();
                const size_t n = z.rounds.size() - first - 1;
                if (n + 1 < count && !r->stops.empty() &&
                    static_cast<double>(driven) + drive / 2.0 > cuts[n]) {
                    z.rounds.emplace_back();
                    r = &z.rounds.back();
                }
                driven += drive;
                r->duration += drive;
                trackStop_[i] = {zi, z.rounds.size() - 1, r->stops.size()};
                r->stops.push_back({i, r->duration});
            }
            for (size_t n = first; n < z.rounds.size(); ++n) {
                Round& r = z.rounds[n];
                r.cycle = 0;
                for (int k = 0; k < PAUSE_CYCLE; ++k) {
                    const TimeMs standBy =
                        setup_.standBy ? std::max<TimeMs>(0, rp.shortest - r.duration) : 0;
                    r.pause[k] = standBy + std::llround(static_cast<double>(r.duration) *
                                                        setup_.roundPause *
                                                        unitOf(mixed(salt + 1000 * (n + 1) + k)));
                    r.cycle += r.duration + r.pause[k];
                }
            }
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
    if (setup_.stormStart) {
        const TimeMs start = *setup_.stormStart, stop = start + setup_.stormLength;
        if (now < start) return std::nullopt;
        return Period{start, now < stop ? std::nullopt : std::optional<TimeMs>(stop)};
    }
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
    if (!setup_.service && setup_.simulate && !setup_.stormStart)
        if (auto before = period(p->start - 1)) out.push_back(*before);
    return out;
}

void Fleet::simulatedPassages(size_t trackIndex, TimeMs now, const Period& p,
                              std::vector<Finish>& out) const {
    const Place place = trackStop_[trackIndex];
    if (place.zone == SIZE_MAX) return;
    const Zone& z = zones_[place.zone];
    const Round& r = z.rounds[place.round];
    const TimeMs endsAt = r.stops[place.stop].endsAt;
    const RoadTrack& t = tracks_[trackIndex];
    const TimeMs until = (p.stop ? std::min(now, *p.stop) : now) - p.start;
    if (until < endsAt) return;
    for (TimeMs k = r.roundAt(until); k >= 0; --k) {
        const TimeMs end = p.start + r.start(k) + endsAt;
        if (end - p.start > until) continue;
        out.push_back({{end, serviceEndText(end), addressOf(t), t.trunkCode, z.code},
                       place.zone,
                       place.round,
                       k});
    }
}

std::vector<Fleet::Passage> Fleet::passages(std::string_view street, std::string_view type,
                                            TimeMs now, size_t max, int search) const {
    std::vector<Passage> out;
    const std::string k = key(street, type);
    for (const auto& fp : setup_.passages)
        if (key(fp.street, fp.type) == k && (search == 0 || search >= fp.fromSearch))
            out.push_back({fp.end, fp.serviceEnd, fp.street + ", " + fp.type, "", ""});
    auto latestFirst = [](const Passage& a, const Passage& b) { return a.end > b.end; };
    if (setup_.simulate)
        if (auto it = streetTracks_.find(k); it != streetTracks_.end()) {
            // Local time conversions take a process-wide lock: once per request.
            const auto periods = recentPeriods(now);
            for (size_t n = 0; n < periods.size(); ++n) {
                std::vector<Finish> finished;
                for (size_t i : it->second) simulatedPassages(i, now, periods[n], finished);
                if (finished.empty()) continue;
                // A snowplow along a street finishes its tracks one after the
                // other: one pass a round, at the time it finished the last.
                std::sort(finished.begin(), finished.end(), [](const Finish& a, const Finish& b) {
                    return std::tie(a.zone, a.round, a.k, b.passage.end) <
                           std::tie(b.zone, b.round, b.k, a.passage.end);
                });
                std::vector<const Finish*> rounds;
                for (size_t j = 0; j < finished.size(); ++j) {
                    const Finish& f = finished[j];
                    if (j == 0 || f.zone != finished[j - 1].zone ||
                        f.round != finished[j - 1].round || f.k != finished[j - 1].k)
                        rounds.push_back(&f);
                }
                std::stable_sort(rounds.begin(), rounds.end(), [](const Finish* a, const Finish* b) {
                    return a->passage.end > b->passage.end;
                });
                // Two snowplows along the street a few minutes apart are seen
                // as one pass.
                const Finish* kept = nullptr;
                for (const Finish* f : rounds) {
                    if (kept && kept->passage.end - f->passage.end < PASS_GAP &&
                        (kept->zone != f->zone || kept->round != f->round))
                        continue;
                    // The period before tells only its last pass.
                    if (n > 0 && kept) break;
                    out.push_back(f->passage);
                    kept = f;
                }
                break;
            }
        }
    std::stable_sort(out.begin(), out.end(), latestFirst);
    if (out.size() > max) out.resize(max);
    return out;
}

std::optional<Fleet::Position> Fleet::position(std::string_view zone, TimeMs now) const {
    // A zone with fixed positions that give way: each search takes the
    // next answer, so a test sees the snowplow move request by request.
    bool givesWay = false;
    for (const auto& fp : setup_.positions) givesWay = givesWay || (fp.zone == zone && fp.answers > 0);
    if (givesWay) {
        std::lock_guard<std::mutex> lock(asked_->mutex);
        int n = asked_->count[std::string(zone)]++;
        const FixedPosition* fixed = nullptr;
        for (const auto& fp : setup_.positions) {
            if (fp.zone != zone) continue;
            fixed = &fp;
            if (fp.answers <= 0 || n < fp.answers) break;
            n -= fp.answers;
        }
        return Position{fixed->zone, fixed->street + ", " + fixed->type, fixed->trunk};
    }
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
    if (z.rounds.empty()) return std::nullopt;
    const Round& r = z.rounds.front();
    const TimeMs elapsed = now - p->start;
    const TimeMs into = elapsed - r.start(r.roundAt(elapsed));
    auto stop = std::upper_bound(r.stops.begin(), r.stops.end(), into,
                                 [](TimeMs v, const Stop& s) { return v < s.endsAt; });
    // Past its last track the snowplow makes its stop there.
    if (stop == r.stops.end()) --stop;
    const RoadTrack& t = tracks_[stop->track];
    return Position{z.code, addressOf(t), t.trunkCode};
}

std::vector<TimeMs> Fleet::roundDurations(std::string_view zone) const {
    std::vector<TimeMs> out;
    auto it = zoneIndex_.find(std::string(zone));
    if (it != zoneIndex_.end())
        for (const Round& r : zones_[it->second].rounds) out.push_back(r.duration);
    return out;
}

std::string Fleet::lastReportXml() const {
    // The clock is read once, so all events carry the same time and the positions agree with it.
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
        // Remembering the zone limits the report to one event per zone: the first given position
        // wins, and the simulation only fills zones not yet listed.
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
    // The passes of the day: a reader of the first one still has the last.
    int search = 0;
    {
        std::lock_guard<std::mutex> lock(asked_->mutex);
        search = ++asked_->streetSearches[key(street, type)];
    }
    const auto list = passages(street, type, clock_.now(), 64, search);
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
    // An unknown zone and a zone out of service hours get the same empty search element, unless
    // the setup gives a position.
    if (!pos) return out + "<search/>\n";
    out += "<search>\n  <Event";
    attr(out, "address", pos->address);
    attr(out, "idAddress", pos->trunk);
    attr(out, "zone", pos->zone);
    out += "/>\n</search>\n";
    return out;
}

}  // namespace host
