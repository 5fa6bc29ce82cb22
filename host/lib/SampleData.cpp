#include "SampleData.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace host {

namespace {

// A SplitMix generator: the state moves by a fixed odd step and the output is a scrambled copy of
// it. Unsigned overflow wraps by definition, so the sequence is the same on every platform.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fit a double exactly and the factor is 2 to the power -53, so the result is
    // at least 0 and always below 1.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    // n must be above zero; below(3) gives 0, 1 or 2.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return uniform() < p; }

  private:
    std::uint64_t state_;
};

// Fisher-Yates from the back, spending size - 1 draws. Changing the length of a name list
// therefore moves every later draw of the town too.
template <class T>
void shuffle(std::vector<T>& v, Rng& rng) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(static_cast<int>(i))]);
}

// These stand ahead of the first name and surname pairs in the general pool, so the streets laid
// out first get them. Some hold apostrophes or accented UTF-8 letters, which text built from them
// has to allow for.
const char* PERSONS[] = {
    "Garibaldi",
    "Mazzini",
    "Cavour",
    "Verdi",
    "Puccini",
    "Rossini",
    "Donizetti",
    "Bellini",
    "Manzoni",
    "Leopardi",
    "Carducci",
    "Pascoli",
    "Foscolo",
    "Petrarca",
    "Boccaccio",
    "Ariosto",
    "Tasso",
    "Alfieri",
    "Goldoni",
    "Parini",
    "Volta",
    "Galvani",
    "Marconi",
    "Fermi",
    "Galilei",
    "Colombo",
    "Vespucci",
    "Matteotti",
    "Gramsci",
    "Gobetti",
    "Turati",
    "De Gasperi",
    "Einaudi",
    "Pertini",
    "Don Minzoni",
    "Don Sturzo",
    "Toscanini",
    "Paganini",
    "Vivaldi",
    "Monteverdi",
    "Correggio",
    "Tiziano",
    "Raffaello",
    "Michelangelo",
    "Leonardo da Vinci",
    "Giotto",
    "Canova",
    "Mantegna",
    "Tintoretto",
    "Caravaggio",
    "Piero della Francesca",
    "Botticelli",
    "Dante Alighieri",
    "Machiavelli",
    "Beccaria",
    "Spallanzani",
    "Vallisneri",
    "Morgagni",
    "Malpighi",
    "Golgi",
    "Avogadro",
    "Meucci",
    "Pacinotti",
    "Galileo Ferraris",
    "Righi",
    "Lagrange",
    "Cardano",
    "Fibonacci",
    "Cassini",
    "Secchi",
    "Schiaparelli",
    "Tassoni",
    "Boiardo",
    "Muratori",
    "Ruffini",
    "Bixio",
    "Cairoli",
    "Ciro Menotti",
    "Pisacane",
    "Mameli",
    "Cesare Battisti",
    "Nazario Sauro",
    "Oberdan",
    "Fabio Filzi",
    "Baracca",
    "Armando Diaz",
    "D'Annunzio",
    "D'Azeglio",
    "Sant'Antonio",
    "Sant'Ilario",
    "Sant'Agostino",
    "Sant'Anna",
    "Sant'Eufemia",
    "Sant'Ambrogio",
    "Salvo D'Acquisto",
    "Dell'Industria",
    "Dell'Artigianato",
    "Dell'Agricoltura",
    "Dell'Aeronautica",
    "Dell'Unità d'Italia",
    "dell'Europa",
    "XX Settembre",
    "IV Novembre",
    "XXV Aprile",
    "II Giugno",
    "I Maggio",
    "dei Mille",
    "della Repubblica",
    "della Costituzione",
    "della Libertà",
    "della Resistenza",
    "dei Partigiani",
    "Fratelli Cervi",
    "Fratelli Rosselli",
    "Martiri della Libertà",
    "Caduti sul Lavoro",
    "della Pace",
    "della Stazione",
    "del Lavoro",
    "dello Sport",
    "della Scienza",
    "Milano",
    "Torino",
    "Napoli",
    "Firenze",
    "Bologna",
    "Modena",
    "Piacenza",
    "Mantova",
    "Cremona",
    "Genova",
    "Venezia",
    "Trieste",
    "Trento",
    "Bolzano",
    "Ancona",
    "Perugia",
    "Bari",
    "Palermo",
    "Cagliari",
    "Verona",
    "Padova",
    "Vicenza",
    "Brescia",
    "Bergamo",
    "Ferrara",
    "Ravenna",
    "Forlì",
    "Rimini",
    "Lucca",
    "Pisa",
    "Livorno",
    "Siena",
    "Arezzo",
    "Pistoia",
    "La Spezia",
    "Sassuolo",
    "Carpi",
    "Guastalla",
    "Scandiano",
    "Montecchio",
    "Novellara",
    "Brescello",
    "Busseto",
    "Fidenza",
    "Langhirano",
    "Collecchio",
    "Sorbolo",
    "Colorno",
};

// The constructor adds two farm names for each surname, 36 + 2 * 98 = 232 in all, enough for the
// 150 lanes of the larger town.
const char* RURAL[] = {
    "dei Tigli",    "delle Querce",  "dei Pioppi",   "delle Viole",    "dei Gelsi",
    "dei Castagni", "degli Olmi",    "dei Platani",  "delle Rose",     "dei Ciliegi",
    "delle Acacie", "dei Salici",    "del Molino",   "dei Campi",      "della Fornace",
    "del Canale",   "del Cimitero",  "della Chiesa", "del Castello",   "della Torre",
    "delle Fonti",  "del Ponte",     "della Cava",   "della Bonifica", "dei Prati",
    "del Bosco",    "della Valle",   "del Colle",    "della Pieve",    "del Guado",
    "dell'Argine",  "dell'Oratorio", "delle Risaie", "dei Mulini",     "della Ghiaia",
    "del Rio",
};

const char* FIRST_NAMES[] = {"Giuseppe", "Giovanni", "Antonio", "Mario",  "Luigi",  "Francesco",
                             "Carlo",    "Pietro",   "Paolo",   "Angelo", "Enrico", "Giorgio",
                             "Alberto",  "Aldo",     "Bruno",   "Renato", "Sergio", "Piero",
                             "Nello",    "Nilde",    "Anna",    "Maria",  "Teresa", "Lucia",
                             "Giulia",   "Clara",    "Rosa",    "Elena",  "Laura",  "Ada"};

const char* SURNAMES[] = {
    "Rossi",      "Bianchi",    "Ferrari",    "Russo",     "Romano",     "Ricci",    "Marino",
    "Greco",      "Gallo",      "Conti",      "De Luca",   "Costa",      "Giordano", "Mancini",
    "Rizzo",      "Lombardi",   "Moretti",    "Barbieri",  "Fontana",    "Santoro",  "Mariani",
    "Rinaldi",    "Caruso",     "Galli",      "Martini",   "Leone",      "Longo",    "Gentile",
    "Martinelli", "Vitale",     "Serra",      "Coppola",   "De Santis",  "D'Angelo", "Marchetti",
    "Parisi",     "Villa",      "Ferraro",    "Ferri",     "Fabbri",     "Marini",   "Grasso",
    "Valentini",  "Sala",       "De Angelis", "Gatti",     "Pellegrini", "Palumbo",  "Farina",
    "Rizzi",      "Cattaneo",   "Morelli",    "Amato",     "Silvestri",  "Mazza",    "Testa",
    "Grassi",     "Carbone",    "Giuliani",   "Benedetti", "Barone",     "Rossetti", "Caputo",
    "Montanari",  "Guerra",     "Palmieri",   "Bernardi",  "Fiore",      "De Rosa",  "Ferretti",
    "Basile",     "Riva",       "Donati",     "Vitali",    "Battaglia",  "Sartori",  "Neri",
    "Costantini", "Milani",     "Pagano",     "Orlando",   "D'Amico",    "Negri",    "Bertolini",
    "Iotti",      "Prampolini", "Zanni",      "Bonacini",  "Ligabue",    "Canovi",   "Spaggiari",
    "Davoli",     "Ferrarini",  "Zini",       "Bigi",      "Manfredi",   "Tondelli", "Catellani",
};

// street() picks an index below 8, so the list must keep at least eight entries.
const char* NOTES[] = {"senso unico", "tratto in salita", "zona scolastica", "ponte",
                       "sottopasso",  "accesso ospedale", "fermata autobus", "curva pericolosa"};

// Metres east (x) and north (y) of the province's centre point; geo() turns them into degrees.
struct XY {
    double x, y;
};

XY operator+(XY a, XY b) {
    return {a.x + b.x, a.y + b.y};
}
XY operator-(XY a, XY b) {
    return {a.x - b.x, a.y - b.y};
}
XY operator*(XY a, double k) {
    return {a.x * k, a.y * k};
}
double dist(XY a, XY b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
XY rotated(XY p, double a) {
    return {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)};
}
XY polar(double r, double a) {
    return {r * std::cos(a), r * std::sin(a)};
}

double cross(XY o, XY a, XY b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool segmentsCross(XY a, XY b, XY c, XY d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c),
                 d4 = cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

bool insidePolygon(const std::vector<XY>& poly, XY p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

double segmentDistance(XY p, XY a, XY b) {
    const XY ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return dist(p, a + ab * t);
}

double lineDistance(XY p, const std::vector<XY>& line) {
    double best = 1e18;
    for (size_t i = 1; i < line.size(); ++i) best = std::min(best, segmentDistance(p, line[i - 1], line[i]));
    return best;
}

// The shape of a town, a village or a park: a circle of radius `r` with a
// wavy edge. `waves` are (amplitude as a share of r, frequency, phase).
struct Blob {
    XY c;
    double r;
    double waves[3][3];
    double radiusAt(double a) const {
        double k = 1;
        for (const auto& w : waves) k += w[0] * std::sin(w[1] * a + w[2]);
        return r * k;
    }
    bool contains(XY p) const {
        const XY d = p - c;
        return std::hypot(d.x, d.y) < radiusAt(std::atan2(d.y, d.x));
    }
    std::vector<XY> outline(int n = 48) const {
        std::vector<XY> out;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            out.push_back(c + polar(radiusAt(a), a));
        }
        return out;
    }
};

const char* VILLAGES_ONE[] = {"Bagnolo Alto", "San Prospero", "Cella", "Gavasseto", "Masone",
                              "Sabbione", "Roncadella", "Fogliano", "Rivalta", "Canali",
                              "Coviolo", "Sesso", "Mancasale", "Pratofontana", "Castellazzo",
                              "Marmirolo", "Bosco", "Corticella", "Gaida", "Cavazzoli"};
const char* QUARTERS_ONE[] = {"Santa Croce", "San Pellegrino", "Ospizio", "Rosta Nuova",
                              "Orologio", "Baragalla", "Mirabello", "Migliolungo",
                              "Gardenia", "Buco del Signore"};
const char* VILLAGES_TWO[] = {"Vicofertile", "San Pancrazio", "Fognano", "Vigatto",
                              "Corcagnano", "Baganzola", "Castelnovo", "Ravadese",
                              "Botteghino", "Alberi", "Moletolo", "Eia"};
const char* QUARTERS_TWO[] = {"Oltretorrente", "San Lazzaro", "Cittadella", "Montanara",
                              "Pablo", "San Leonardo", "Molinetto"};

struct Town {
    double centreRadius;  // the old centre
    double ringRadius;    // the ring of viali around it
    double suburbRadius;  // where the suburbs end
    int radials;          // roads out to the villages at their ends
    double villageMin, villageMax;
    int extraVillages;  // villages off the radials, each with its own road
    int vicinali;
    double riverOffset;  // the river passes this far south of the centre
    double riverWidth;
    int suburbParks;
    const char* const* villages;
    const char* const* quarters;
    int quarterCount;
};

class Builder {
  public:
    Builder(const ProvinceInfo& p, Rng& rng, std::vector<RoadTrack>& out, int firstTrunk,
            std::vector<std::string> specialNames)
        : p_(p), rng_(rng), out_(out), trunk_(firstTrunk) {
        for (const char* n : PERSONS) general_.push_back(n);
        shuffle(general_, rng_);
        std::vector<std::string> combos;
        for (const char* f : FIRST_NAMES)
            for (const char* s : SURNAMES) combos.push_back(std::string(f) + " " + s);
        shuffle(combos, rng_);
        general_.insert(general_.end(), combos.begin(), combos.end());
        // The first streets named "Via" take these, in the old centre.
        specials_ = std::move(specialNames);
        for (const char* n : RURAL) rural_.push_back(n);
        // Farmsteads name many country lanes.
        for (const char* s : SURNAMES) {
            rural_.push_back(std::string("Ca' ") + s);
            rural_.push_back(std::string("Corte ") + s);
        }
        shuffle(rural_, rng_);
    }

    std::string name(const std::string& type, bool rural = false) {
        while (type == "Via" && !rural && nextSpecial_ < specials_.size()) {
            const std::string& n = specials_[nextSpecial_++];
            if (used_.insert({type, n}).second) return n;
        }
        auto& pool = rural ? rural_ : general_;
        size_t& next = rural ? nextRural_ : nextGeneral_;
        while (next < pool.size()) {
            const std::string& n = pool[next++];
            if (!excluded_.count(n) && used_.insert({type, n}).second) return n;
        }
        if (rural) return name(type, false);
        // Only reached when the pools run dry: numbered names stay unique.
        std::string n = "Nuova " + std::to_string(++numbered_);
        used_.insert({type, n});
        return n;
    }

    // Blocks a name for one type only, and only for later name() calls.
    void reserve(const std::string& type, const std::string& n) { used_.insert({type, n}); }

    // Splits the line into `count` tracks of a few points each.
    void street(const std::string& type, const std::string& n, const std::vector<XY>& line,
                int count, const std::string& frequency) {
        if (line.size() < 2 || count < 1) return;
        std::vector<double> cum{0};
        for (size_t i = 1; i < line.size(); ++i)
            cum.push_back(cum.back() +
                          std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y));
        const double total = cum.back();
        // Finds the leg that holds distance d and interpolates on it. The search stops at the last
        // leg, so a d rounded past the total still resolves, and the seg test avoids dividing by
        // zero when two points coincide. With cum {0, 100, 250}, at(175) is halfway along the
        // second leg.
        auto at = [&](double d) {
            size_t i = 1;
            while (i + 1 < line.size() && cum[i] < d) ++i;
            const double seg = cum[i] - cum[i - 1];
            const double t = seg > 0 ? (d - cum[i - 1]) / seg : 0;
            return XY{line[i - 1].x + (line[i].x - line[i - 1].x) * t,
                      line[i - 1].y + (line[i].y - line[i - 1].y) * t};
        };
        for (int k = 0; k < count; ++k) {
            // Equal shares by length: 1,200 m in 12 tracks cuts every 100 m. One track's d1 is
            // computed just as the next one's d0, so neighbours share an identical end point. A
            // bend between two cuts is not kept as a point of its own.
            const double d0 = total * k / count, d1 = total * (k + 1) / count;
            std::vector<XY> pts{at(d0)};
            // Up to two inner points, so a track has 2 to 4. Only these are shifted, by up to 3 m
            // on each axis; the ends stay put so that tracks still join.
            const int inner = rng_.below(3);
            for (int j = 1; j <= inner; ++j) {
                XY q = at(d0 + (d1 - d0) * j / (inner + 1));
                q.x += rng_.range(-3, 3);
                q.y += rng_.range(-3, 3);
                pts.push_back(q);
            }
            pts.push_back(at(d1));
            RoadTrack t;
            for (const XY& q : pts) t.points.push_back(geo(q));
            t.street = n;
            t.streetType = type;
            t.trunkCode = std::to_string(trunk_++);
            t.frequency = frequency;
            t.notes = rng_.chance(0.12) ? NOTES[rng_.below(8)] : "";
            // Taken on the line without the random shift, track by track, so one long street can
            // pass through several zones.
            const XY mid = at((d0 + d1) / 2);
            t.zoneCode = zoneAt(mid);
            out_.push_back(std::move(t));
        }
    }

    // A run of nodes as tracks, one a stretch between two nodes.
    void run(const std::string& type, const std::string& n, const std::vector<XY>& nodes,
             const std::string& frequency) {
        for (size_t k = 1; k < nodes.size(); ++k) street(type, n, {nodes[k - 1], nodes[k]}, 1, frequency);
    }

    bool crossesRiver(XY a, XY b) const {
        for (size_t i = 1; i < river_.size(); ++i)
            if (segmentsCross(a, b, river_[i - 1], river_[i])) return true;
        return false;
    }
    bool inPark(XY p) const {
        for (const Blob& b : parks_)
            if (b.contains(p)) return true;
        for (const auto& poly : parkPolygons_)
            if (insidePolygon(poly, p)) return true;
        return false;
    }
    bool nearRoad(XY p, double d) const {
        for (const auto& l : arteries_)
            if (lineDistance(p, l) < d) return true;
        return false;
    }

    struct Grid {
        XY origin;
        double angle;
        double spacingMin, spacingMax;
        double extent;
        std::function<bool(XY)> region;
        double drop;         // chance a stretch is missing: a bigger block
        int piecesMin, piecesMax;  // stretches of one named street
        double mainLines;    // chance a line is a main road
        bool axes = false;   // the old centre: Roma and its corso cross at the origin
    };

    // Streets along the lines of a bent, uneven grid: rows and columns
    // through jittered nodes, kept where the region and the land allow.
    void grid(const Grid& g) {
        auto lines = [&](double extent) {
            std::vector<double> at{0};
            for (int side : {1, -1}) {
                double v = 0;
                while (std::fabs(v) < extent) {
                    v += side * rng_.range(g.spacingMin, g.spacingMax);
                    at.push_back(v);
                }
            }
            std::sort(at.begin(), at.end());
            return at;
        };
        const std::vector<double> us = lines(g.extent), vs = lines(g.extent);
        const double p1 = rng_.range(0, 6.28), p2 = rng_.range(0, 6.28);
        const size_t nu = us.size(), nv = vs.size();
        std::vector<XY> node(nu * nv);
        std::vector<bool> kept(nu * nv);
        for (size_t i = 0; i < nu; ++i)
            for (size_t j = 0; j < nv; ++j) {
                double u = us[i], v = vs[j];
                const bool axis = g.axes && (u == 0 || v == 0);
                if (!axis) {
                    u += rng_.range(-0.12, 0.12) * g.spacingMin;
                    v += rng_.range(-0.12, 0.12) * g.spacingMin;
                }
                u += 0.1 * g.extent * std::sin(v / g.extent * 2.1 + p1) * (g.axes ? 0.3 : 1);
                v += 0.1 * g.extent * std::sin(u / g.extent * 1.7 + p2) * (g.axes ? 0.3 : 1);
                const XY q = g.origin + rotated({u, v}, g.angle);
                node[i * nv + j] = q;
                kept[i * nv + j] = g.region(q) && !inPark(q) &&
                                   lineDistance(q, river_) > riverHalf_ + 25 &&
                                   (axis || !nearRoad(q, 28));
            }
        const size_t ci = std::find(us.begin(), us.end(), 0.0) - us.begin();
        const size_t cj = std::find(vs.begin(), vs.end(), 0.0) - vs.begin();
        for (int dir = 0; dir < 2; ++dir) {
            const size_t lineCount = dir ? nv : nu, along = dir ? nu : nv;
            for (size_t l = 0; l < lineCount; ++l) {
                auto at = [&](size_t k) { return dir ? k * nv + l : l * nv + k; };
                const bool centreColumn = g.axes && dir == 0 && l == ci;
                const bool centreRow = g.axes && dir == 1 && l == cj;
                const bool axis = centreColumn || centreRow;
                const bool main = axis || rng_.chance(g.mainLines);
                std::vector<std::vector<XY>> runs{{}};
                std::vector<size_t> runStart{0};
                for (size_t k = 0; k < along; ++k) {
                    if (!kept[at(k)]) {
                        runs.emplace_back();
                        runStart.push_back(k + 1);
                        continue;
                    }
                    if (!runs.back().empty()) {
                        const XY a = runs.back().back(), b = node[at(k)];
                        const bool gap = crossesRiver(a, b) || inPark((a + b) * 0.5) ||
                                         (!axis && rng_.chance(g.drop));
                        if (gap) {
                            runs.emplace_back();
                            runStart.push_back(k);
                        }
                    }
                    runs.back().push_back(node[at(k)]);
                    // Via Roma ends at the middle, where Roma Nord begins.
                    if (centreColumn && k == cj) {
                        runs.push_back({node[at(k)]});
                        runStart.push_back(k);
                    }
                }
                for (size_t r = 0; r < runs.size(); ++r) {
                    const auto& nodes = runs[r];
                    // A lone stretch outside the old centre is a driveway.
                    if (nodes.size() < (g.axes ? 2u : 3u)) continue;
                    if (centreColumn) {
                        // Via Roma runs up to the middle; Roma Nord from it.
                        const bool north = runStart[r] >= cj;
                        run("Via", specialAxis_[north ? 1 : 0], nodes, "1.5");
                        continue;
                    }
                    size_t k = 0;
                    while (k + 1 < nodes.size()) {
                        size_t take = centreRow ? nodes.size() - 1
                                                : static_cast<size_t>(g.piecesMin +
                                                    rng_.below(g.piecesMax - g.piecesMin + 1));
                        take = std::min(take, nodes.size() - 1 - k);
                        if (nodes.size() - 1 - k - take == 1) ++take;  // no lone stretch left
                        std::vector<XY> piece(nodes.begin() + k, nodes.begin() + k + take + 1);
                        std::string type = "Via";
                        const double pick = rng_.uniform();
                        if (centreRow)
                            type = "Corso";
                        else if (take <= 2 && g.axes && pick < 0.4)
                            type = "Vicolo";
                        else if (!g.axes && pick < 0.05)
                            type = "Viale";
                        else if (!g.axes && pick < 0.07)
                            type = "Largo";
                        const std::string n =
                            type == "Via" && !firstSuburb_.empty() && !g.axes
                                ? std::exchange(firstSuburb_, std::string())
                                : name(type);
                        std::string freq = main ? "1.5" : "7";
                        if (!main && (type == "Vicolo" ? rng_.chance(0.5) : rng_.chance(0.04)))
                            freq = "0";
                        run(type, n, piece, freq);
                        k += take;
                    }
                }
            }
        }
    }

    void piazza(XY c, double side, const std::string& frequency) {
        const double a = rng_.range(0, M_PI / 2);
        if (inPark(c) || lineDistance(c, river_) < riverHalf_ + side * 1.5 + 20) return;
        std::vector<XY> loop;
        for (int k = 0; k <= 4; ++k) loop.push_back(c + rotated(polar(side, M_PI / 4 + k * M_PI / 2), a));
        street("Piazza", name("Piazza"), loop, 4, frequency);
    }

    Blob blob(XY c, double r, double wobble) {
        Blob b{c, r, {}};
        const double f[3] = {2, 3, 5};
        for (int k = 0; k < 3; ++k) {
            b.waves[k][0] = wobble * rng_.range(0.3, 1) / (k + 1);
            b.waves[k][1] = f[k];
            b.waves[k][2] = rng_.range(0, 2 * M_PI);
        }
        return b;
    }

    // A wobbly road from `q` on `heading`, in steps, until `done` says so.
    std::vector<XY> road(XY q, double heading, double step, int steps, double wobble) {
        std::vector<XY> line{q};
        for (int i = 0; i < steps; ++i) {
            heading += rng_.range(-wobble, wobble);
            q = q + polar(step, heading);
            line.push_back(q);
        }
        return line;
    }

    void town(const Town& t) {
        ringRadius_ = t.ringRadius;
        // The river: from west to east, bending, south of the centre.
        {
            const double slope = rng_.range(-0.25, 0.25), p1 = rng_.range(0, 6.28),
                         p2 = rng_.range(0, 6.28);
            for (double x = -26000; x <= 26000; x += 150)
                river_.push_back({x, -t.riverOffset + slope * x + 380 * std::sin(x / 1500 + p1) +
                                         120 * std::sin(x / 430 + p2) -
                                         380 * std::sin(p1) - 120 * std::sin(p2)});
            riverHalf_ = t.riverWidth / 2;
            std::vector<XY> left, right;
            for (size_t i = 0; i < river_.size(); ++i) {
                const XY a = river_[i ? i - 1 : 0], b = river_[std::min(i + 1, river_.size() - 1)];
                const double len = dist(a, b);
                const XY normal{-(b.y - a.y) / len, (b.x - a.x) / len};
                left.push_back(river_[i] + normal * riverHalf_);
                right.push_back(river_[i] - normal * riverHalf_);
            }
            std::vector<XY> water = left;
            water.insert(water.end(), right.rbegin(), right.rend());
            area("water", water);
            // A park along the town's bank.
            std::vector<XY> bank, far;
            for (const XY& q : left)
                if (q.x > -900 && q.x < 900) {
                    bank.push_back(q + XY{0, 20});
                    far.push_back(q + XY{0, 200});
                }
            std::vector<XY> park = bank;
            park.insert(park.end(), far.rbegin(), far.rend());
            parkPolygons_.push_back(park);
        }
        const Blob centre = blob({0, 0}, t.centreRadius, 0.35);
        const Blob suburbs = blob({0, 0}, t.suburbRadius, 0.3);
        area("built", suburbs.outline(96));
        // Parks: one between the old centre and the ring, some in the suburbs.
        parks_.push_back(blob(polar((t.centreRadius + t.ringRadius) / 2 + 30, rng_.range(0, 6.28)),
                              rng_.range(100, 140), 0.25));
        for (int k = 0; k < t.suburbParks; ++k)
            parks_.push_back(blob(polar(rng_.range(t.ringRadius + 350, t.suburbRadius * 0.85),
                                        rng_.range(0, 6.28)),
                                  rng_.range(140, 260), 0.3));
        // The ring of viali.
        std::vector<XY> ring;
        const Blob ringShape = blob({0, 0}, t.ringRadius, 0.12);
        for (int k = 0; k <= 96; ++k) {
            const double a = 2 * M_PI * k / 96;
            ring.push_back(polar(ringShape.radiusAt(a), a));
        }
        arteries_.push_back(ring);
        for (int s = 0; s < 8; ++s) {
            std::vector<XY> arc(ring.begin() + s * 12, ring.begin() + s * 12 + 13);
            street("Viale", name("Viale"), arc, 6, "1.5");
        }
        // Radial roads from the old centre's edge out to the villages.
        std::vector<std::pair<XY, double>> villageSites;  // centre, heading
        for (int r = 0; r < t.radials; ++r) {
            const double heading = 2 * M_PI * (r + 0.5) / t.radials + rng_.range(-0.12, 0.12);
            const XY from = polar(centre.radiusAt(heading) + 15, heading);
            const double length = rng_.range(t.villageMin, t.villageMax);
            const int steps = static_cast<int>(length / 250);
            auto line = road(from, heading, 250, steps, 0.07);
            arteries_.push_back(line);
            radialLines_.push_back(line);
            villageSites.push_back({line.back(), heading});
        }
        for (size_t v = 0; v < villageSites.size(); ++v) {
            const std::string place = t.villages[v];
            street("Via", place, radialLines_[v], static_cast<int>(radialLines_[v].size() - 1), "1.5");
            reserve("Via", place);
        }
        // Villages off the radials, each on a road of its own to the nearest.
        for (int e = 0; e < t.extraVillages; ++e) {
            XY c{};
            for (int tries = 0; tries < 40; ++tries) {
                c = polar(rng_.range(t.villageMin * 0.7, t.villageMax), rng_.range(0, 6.28));
                bool apart = lineDistance(c, river_) > 600;
                for (const auto& [o, h] : villageSites) apart = apart && dist(o, c) > 2200;
                if (apart) break;
            }
            XY best{};
            double d = 1e18;
            for (const auto& l : radialLines_)
                for (const XY& q : l)
                    if (dist(q, c) < d && std::hypot(q.x, q.y) > t.suburbRadius) d = dist(q, c), best = q;
            const XY to = c - best;
            const double heading = std::atan2(to.y, to.x);
            const int steps = std::max(2, static_cast<int>(d / 250));
            std::vector<XY> line{best};
            for (int i = 1; i < steps; ++i)
                line.push_back(best + to * (static_cast<double>(i) / steps) +
                               polar(rng_.range(-40, 40), heading + M_PI / 2));
            line.push_back(c);
            arteries_.push_back(line);
            const std::string place = t.villages[t.radials + e];
            street("Via", place, line, steps, crossesAny(line) ? "1.5" : "7");
            reserve("Via", place);
            villageSites.push_back({c, heading});
        }
        // The old centre: narrow, bent streets in blocks of every size.
        grid({{0, 0}, rng_.range(-0.25, 0.25), 55, 115, t.centreRadius * 1.4,
              [&](XY q) { return centre.contains(q); }, 0.12, 2, 4, 0.08, true});
        for (int s = 0; s < 4; ++s) piazza(polar(rng_.range(0, t.centreRadius * 0.7), rng_.range(0, 6.28)), rng_.range(25, 40), "1.5");
        // The suburbs, quarter by quarter between the radials: each its own
        // grid, turned its own way, with blocks of its own size.
        for (int r = 0; r < t.radials; ++r) {
            const double a0 = 2 * M_PI * (r + 0.5) / t.radials, a1 = 2 * M_PI * (r + 1.5) / t.radials;
            const double mid = (a0 + a1) / 2;
            const double spacing = rng_.range(70, 125);
            auto inQuarter = [&, a0, a1](XY q) {
                double a = std::atan2(q.y, q.x);
                while (a < a0) a += 2 * M_PI;
                while (a > a0 + 2 * M_PI) a -= 2 * M_PI;
                return a < a1 && suburbs.contains(q) && !centre.contains(q) &&
                       std::hypot(q.x, q.y) > centre.radiusAt(a) + 40;
            };
            grid({polar(t.suburbRadius * 0.55, mid), mid + rng_.range(-0.4, 0.4), spacing * 0.8,
                  spacing * 1.25, t.suburbRadius * 0.9, inQuarter, 0.04, 5, 10, 0.1});
            if (r < t.quarterCount)
                places_.push_back({t.quarters[r], "quarter",
                                   geo(polar((t.ringRadius + t.suburbRadius) / 2, mid))});
            for (int s = 0; s < 3; ++s)
                piazza(polar(rng_.range(t.ringRadius, t.suburbRadius * 0.9), rng_.range(a0, a1)),
                       rng_.range(30, 50), "7");
        }
        // Villages: a small grid round the road's end and a square.
        std::vector<Blob> villages;
        for (size_t v = 0; v < villageSites.size(); ++v) {
            const auto [c, heading] = villageSites[v];
            const Blob shape = blob(c, rng_.range(300, 560), 0.3);
            villages.push_back(shape);
            area("built", shape.outline());
            places_.push_back({t.villages[v], "village", geo(c)});
            grid({c, heading, 70, 115, shape.r * 1.5, [&shape](XY q) { return shape.contains(q); },
                  0.08, 4, 7, 0.0});
            piazza(c + polar(60, heading + M_PI / 2), rng_.range(25, 40), "7");
        }
        // Country lanes from the villages into the fields; none fords the river.
        for (int s = 0; s < t.vicinali; ++s) {
            const Blob& v = villages[s % villages.size()];
            const double heading = rng_.range(0, 2 * M_PI);
            auto line = road(v.c + polar(v.radiusAt(heading), heading), heading, 280,
                             5 + rng_.below(7), 0.25);
            for (size_t i = 1; i < line.size(); ++i)
                if (crossesRiver(line[i - 1], line[i])) {
                    line.resize(i);
                    break;
                }
            if (line.size() < 2) continue;
            street("Strada Vicinale", name("Strada Vicinale", true), line,
                   static_cast<int>(line.size() - 1), rng_.chance(0.5) ? "0" : "7");
        }
        places_.push_back({townName_, "town", geo({0, 0})});
        for (const Blob& b : parks_) area("park", b.outline(32));
        for (const auto& poly : parkPolygons_) area("park", poly);
    }

    bool crossesAny(const std::vector<XY>& line) const {
        for (size_t i = 1; i < line.size(); ++i)
            if (crossesRiver(line[i - 1], line[i])) return true;
        return false;
    }

    void area(const char* kind, const std::vector<XY>& ring) {
        MapArea a{kind, {}};
        for (const XY& q : ring) a.ring.push_back(geo(q));
        areas_.push_back(std::move(a));
    }

    std::vector<std::string> specialAxis_;
    std::string firstSuburb_;
    std::string townName_;
    std::vector<MapArea> areas_;
    std::vector<MapPlace> places_;

  private:
    std::vector<XY> river_;
    double riverHalf_ = 0;
    std::vector<Blob> parks_;
    std::vector<std::vector<XY>> parkPolygons_;
    std::vector<std::vector<XY>> arteries_, radialLines_;
    double ringRadius_ = 0;
    // Treats the area as flat. A degree of longitude shrinks with the cosine of the centre's
    // latitude, to about 79 km at 44.7 degrees, so 1,000 m east adds about 0.0126. The result is
    // rounded to the six decimals that locationCellJson prints.
    GeoPoint geo(XY q) const {
        const double lat = p_.lat + q.y / 111320.0;
        const double lng = p_.lng + q.x / (111320.0 * std::cos(p_.lat * M_PI / 180.0));
        return {std::round(lng * 1e6) / 1e6, std::round(lat * 1e6) / 1e6};
    }

    std::string zoneAt(XY q) const {
        // The old town is split north/south; the rest in sectors by bearing.
        const size_t n = p_.zones.size();
        const double r = std::hypot(q.x, q.y);
        double a = std::atan2(q.y, q.x);
        if (a < 0) a += 2 * M_PI;
        if (r < ringRadius_) {
            if (n >= 6) return p_.zones[q.y >= 0 ? 0 : 1];
            return p_.zones[0];
        }
        const size_t first = n >= 6 ? 2 : 1;
        const size_t sectors = n - first;
        size_t s = static_cast<size_t>(a / (2 * M_PI) * sectors);
        if (s >= sectors) s = sectors - 1;
        return p_.zones[first + s];
    }

    const ProvinceInfo& p_;
    Rng& rng_;
    std::vector<RoadTrack>& out_;
    int trunk_;
    std::vector<std::string> general_, rural_;
    size_t nextGeneral_ = 0, nextRural_ = 0, nextSpecial_ = 0;
    std::vector<std::string> specials_;

  public:
    // Names this province never gives, so that a case's street is one place.
    std::set<std::string> excluded_;

  private:
    int numbered_ = 0;
    // Keyed by type and name, so a name reserved as a Via can still become a Piazza.
    std::set<std::pair<std::string, std::string>> used_;
    std::vector<XY> radialEnds_;
};

}  // namespace

// Built on the first call and kept until the program ends, so references to it stay valid.
// generateRoadNetwork picks entries by index, so their order matters.
const std::vector<ProvinceInfo>& sampleProvinces() {
    static const std::vector<ProvinceInfo> provinces = {
        {1,
         "Reggio Emilia",
         44.6983,
         10.6312,
         20,
         "reggioemilia",
         {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8", "Z9", "Z10", "Z11", "Z12"}},
        {2, "Parma", 44.8015, 10.3279, 10, "parma", {"Z21", "Z22", "Z23", "Z24", "Z25"}},
    };
    return provinces;
}

// The first match wins, so a zone code must not appear in two provinces, and no province may have
// the id 0.
int provinceOfZone(const std::string& zone) {
    for (const auto& p : sampleProvinces())
        for (const auto& z : p.zones)
            if (z == zone) return p.id;
    return 0;
}

ProvinceMaps generateProvinceMaps(std::uint64_t seed) {
    ProvinceMaps out;
    const auto& provinces = sampleProvinces();
    auto keep = [&](Builder& b) {
        // Built-up land under the parks, the water over both.
        auto rank = [](const MapArea& a) { return a.kind == "built" ? 0 : a.kind == "park" ? 1 : 2; };
        std::stable_sort(b.areas_.begin(), b.areas_.end(),
                         [&](const MapArea& x, const MapArea& y) { return rank(x) < rank(y); });
        out.areas.insert(out.areas.end(), b.areas_.begin(), b.areas_.end());
        out.places.insert(out.places.end(), b.places_.begin(), b.places_.end());
    };
    {
        Rng rng(seed);
        // Streets that the app's own cases, tests and scripts name.
        Builder b(provinces[0], rng, out.tracks, 1,
                  {"XX Settembre", "dei Mille", "Turati", "Sant'Ambrogio", "Collecchio"});
        b.townName_ = provinces[0].name;
        b.specialAxis_ = {"Roma", "Roma Nord"};
        b.reserve("Via", "Roma");
        b.reserve("Via", "Roma Nord");
        b.reserve("Via", "Dell'Orto");
        b.firstSuburb_ = "Dell'Orto";
        b.town({560, 950, 3300, 10, 5000, 9500, 8, 150, 1500, 60, 5, VILLAGES_ONE, QUARTERS_ONE,
                static_cast<int>(std::size(QUARTERS_ONE))});
        keep(b);
    }
    {
        Rng rng(seed ^ 0x5A5A5A5A5A5A5A5Aull);
        Builder b(provinces[1], rng, out.tracks, 50001, {"XX Settembre"});
        b.excluded_ = {"dei Mille", "Turati", "Sant'Ambrogio", "Collecchio"};
        b.townName_ = provinces[1].name;
        b.specialAxis_ = {"Repubblica", "Emilia Est"};
        b.reserve("Via", "Repubblica");
        b.reserve("Via", "Emilia Est");
        b.town({430, 720, 2000, 7, 3800, 7000, 4, 50, 1050, 45, 3, VILLAGES_TWO, QUARTERS_TWO,
                static_cast<int>(std::size(QUARTERS_TWO))});
        keep(b);
    }
    return out;
}

std::vector<RoadTrack> generateRoadNetwork(std::uint64_t seed) {
    return generateProvinceMaps(seed).tracks;
}

std::string basemapJson(const ProvinceMaps& maps) {
    nlohmann::json areas = nlohmann::json::array(), places = nlohmann::json::array();
    auto point = [](GeoPoint p) { return nlohmann::json::array({p.lat, p.lng}); };
    for (const MapArea& a : maps.areas) {
        nlohmann::json ring = nlohmann::json::array();
        for (GeoPoint p : a.ring) ring.push_back(point(p));
        areas.push_back({{"kind", a.kind}, {"ring", std::move(ring)}});
    }
    for (const MapPlace& p : maps.places)
        places.push_back({{"name", p.name}, {"kind", p.kind}, {"lat", p.at.lat}, {"lng", p.at.lng}});
    return nlohmann::json{{"areas", std::move(areas)}, {"places", std::move(places)}}.dump();
}

}  // namespace host
