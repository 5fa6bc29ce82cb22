/*
 * Builds two towns as lists of short street tracks from a seed. For each province
 * generateRoadNetwork makes a random generator and a Builder, fixes a few street names, then calls
 * town(), which lays out streets in metres around the centre. Each street passes through street(),
 * which cuts it into tracks, converts them to degrees, assigns zones and appends them to the
 * shared output. A town's random choices come from one sequence, so adding, removing or reordering
 * a draw shifts every later draw in that town.
 */
#include "SampleData.h"

#include <cmath>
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

// Lengths are in metres. The values are filled by position, so the field order must match the
// lists in generateRoadNetwork. An odd gridLines puts a line through the centre and whole blocks
// on both sides of it.
struct Town {
    double ringRadius;
    int gridLines;       // per direction
    double gridSpacing;  // metres
    int radials;
    double radialOuter;
    int ringStreets;
    int suburbs;
    double suburbOuter;
    int piazze;
    int villages;
    int villageStreets;
    int vicinali;
};

// Holds the state of one town: the name pools and their cursors, the names used and the next trunk
// number. The province, generator and output are kept by reference and must outlive it. Reserved
// names, specialsByGrid_ and firstSuburb_ have to be set before town() runs.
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
        // Shuffled apart from PERSONS, so the 30 * 98 = 2,940 pairs stay behind those names.
        shuffle(combos, rng_);
        general_.insert(general_.end(), combos.begin(), combos.end());
        general_.insert(general_.begin(), specialNames.begin(), specialNames.end());
        for (const char* n : RURAL) rural_.push_back(n);
        // Farmsteads name many country lanes.
        for (const char* s : SURNAMES) {
            rural_.push_back(std::string("Ca' ") + s);
            rural_.push_back(std::string("Corte ") + s);
        }
        shuffle(rural_, rng_);
    }

    // Hands out the next pool name not yet used with this type. The cursor is shared by all types
    // and moves on even past a refused name, so a pool entry is given at most once per town. No
    // random number is drawn here.
    std::string name(const std::string& type, bool rural = false) {
        auto& pool = rural ? rural_ : general_;
        size_t& next = rural ? nextRural_ : nextGeneral_;
        while (next < pool.size()) {
            const std::string& n = pool[next++];
            if (used_.insert({type, n}).second) return n;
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

    // The order of the parts decides the random draws and which streets get the first names, and
    // the lanes need the village centres found before them.
    void town(const Town& t) {
        // zoneAt() reads ringRadius from this copy, so it must be set before the first street().
        town_ = t;
        // The grid of the old town: each line is two streets, north/south or east/west.
        const double half = t.gridSpacing * (t.gridLines - 1) / 2;
        const int blocks = t.gridLines - 1;
        for (int dir = 0; dir < 2; ++dir) {
            for (int k = 0; k < t.gridLines; ++k) {
                const double c = -half + k * t.gridSpacing;
                const bool centre = k == t.gridLines / 2;
                // The centre line is a main street even where its index is no multiple of four,
                // such as k = 6 of 13 lines.
                const bool main = k % 4 == 0 || centre;
                for (int h = 0; h < 2; ++h) {
                    std::vector<XY> line;
                    // h = 0 runs from the southern or western edge to the centre, h = 1 from the
                    // centre on. dir 0 fixes x, dir 1 fixes y.
                    const double a = h ? 0 : -half, b = h ? half : 0;
                    line = dir ? std::vector<XY>{{a, c}, {b, c}} : std::vector<XY>{{c, a}, {c, b}};
                    std::string type = "Via";
                    if (main && k % 8 == 0)
                        type = "Corso";
                    else if (!main && rng_.chance(0.08))
                        type = "Vicolo";
                    std::string n;
                    // The north-south line through the centre takes the two fixed names, southern
                    // half first. They are reserved under Via, so the type is set to match.
                    if (centre && dir == 0 && specialsByGrid_.size() >= 2) {
                        type = "Via";
                        n = specialsByGrid_[h];
                    } else {
                        n = name(type);
                    }
                    std::string freq =
                        main ? "1.5" : (type == "Vicolo" && rng_.chance(0.5) ? "0" : "7");
                    // Half the blocks over half the line puts each cut at a crossing: 24 blocks
                    // give 12 tracks of 100 m.
                    street(type, n, line, blocks / 2, freq);
                }
            }
        }
        // The ring of viali around the old town.
        for (int s = 0; s < t.ringStreets; ++s) {
            std::vector<XY> arc;
            // Ten ring streets take 36 degrees each; at a radius of 1,500 m their 12 tracks are
            // about 79 m long.
            const double a0 = 2 * M_PI * s / t.ringStreets, a1 = 2 * M_PI * (s + 1) / t.ringStreets;
            for (int i = 0; i <= 12; ++i) {
                const double a = a0 + (a1 - a0) * i / 12;
                arc.push_back({t.ringRadius * std::cos(a), t.ringRadius * std::sin(a)});
            }
            street("Viale", name("Viale"), arc, 12, "1.5");
        }
        // Radial roads out to the villages.
        for (int r = 0; r < t.radials; ++r) {
            // The half step keeps the roads off the axes, where the centre lines run: 12 radials
            // start at 15, 45, 75 degrees and so on.
            double heading = 2 * M_PI * (r + 0.5) / t.radials;
            XY q{t.ringRadius * std::cos(heading), t.ringRadius * std::sin(heading)};
            std::vector<XY> line{q};
            // Whole legs only: (9000 - 1500) / 250 gives 30, while 5800 / 250 is cut down to 23.
            // One track per leg puts the cuts at the bends.
            const int steps = static_cast<int>((t.radialOuter - t.ringRadius) / 250);
            for (int i = 0; i < steps; ++i) {
                heading += rng_.range(-0.05, 0.05);
                q = {q.x + 250 * std::cos(heading), q.y + 250 * std::sin(heading)};
                line.push_back(q);
            }
            street("Via", name("Via"), line, steps, "1.5");
            radialEnds_.push_back(q);
        }
        // Suburbs: curving streets between the ring and the outskirts.
        for (int s = 0; s < t.suburbs; ++s) {
            // Only the first point is kept at least 100 m outside the ring; the street may wander
            // back in.
            const double r = rng_.range(t.ringRadius + 100, t.suburbOuter);
            const double a = rng_.range(0, 2 * M_PI);
            XY q{r * std::cos(a), r * std::sin(a)};
            double heading = rng_.range(0, 2 * M_PI);
            const int count = 4 + rng_.below(6);
            std::vector<XY> line{q};
            for (int i = 0; i < count; ++i) {
                heading += rng_.range(-0.35, 0.35);
                const double step = rng_.range(80, 150);
                q = {q.x + step * std::cos(heading), q.y + step * std::sin(heading)};
                line.push_back(q);
            }
            const double pick = rng_.uniform();
            std::string type = pick < 0.84   ? "Via"
                               : pick < 0.9  ? "Viale"
                               : pick < 0.95 ? "Vicolo"
                                             : "Largo";
            // The second draw happens only when the first fails, so "0" comes to 5% of the
            // remaining 85%, or 4.25%.
            std::string freq = rng_.chance(0.15) ? "1.5" : rng_.chance(0.05) ? "0" : "7";
            // The fixed name is reserved under Via, so the type is forced to match on the next
            // line. The draw for the type is already spent, so setting firstSuburb_ moves no
            // street.
            const std::string n = s == 0 && !firstSuburb_.empty() ? firstSuburb_ : name(type);
            if (s == 0 && !firstSuburb_.empty()) type = "Via";
            street(type, n, line, count, freq);
        }
        // Squares: a short loop each.
        for (int s = 0; s < t.piazze; ++s) {
            const double r = rng_.range(0, t.suburbOuter * 0.7);
            const double a = rng_.range(0, 2 * M_PI);
            const XY c{r * std::cos(a), r * std::sin(a)};
            // This is half the width: 50 makes a square 100 m across, and four tracks over the
            // closed loop put one on each edge.
            const double side = rng_.range(40, 80);
            std::vector<XY> loop{{c.x - side, c.y - side},
                                 {c.x + side, c.y - side},
                                 {c.x + side, c.y + side},
                                 {c.x - side, c.y + side},
                                 {c.x - side, c.y - side}};
            street("Piazza", name("Piazza"), loop, 4, r < t.ringRadius ? "1.5" : "7");
        }
        // Villages: a main street and a handful of short ones each.
        std::vector<XY> centres;
        for (int v = 0; v < t.villages; ++v) {
            const double r = rng_.range(t.suburbOuter + 1000, t.radialOuter + 3000);
            const double a = rng_.range(0, 2 * M_PI);
            const XY c{r * std::cos(a), r * std::sin(a)};
            centres.push_back(c);
            // Half a turn covers every direction, because the main street runs 500 m both ways
            // from the centre.
            const double h = rng_.range(0, M_PI);
            std::vector<XY> main{{c.x - 500 * std::cos(h), c.y - 500 * std::sin(h)},
                                 {c.x + 500 * std::cos(h), c.y + 500 * std::sin(h)}};
            street("Via", name("Via"), main, 7, "1.5");
            for (int s = 0; s < t.villageStreets; ++s) {
                XY q{c.x + rng_.range(-450, 450), c.y + rng_.range(-450, 450)};
                double heading = rng_.range(0, 2 * M_PI);
                const int count = 3 + rng_.below(4);
                std::vector<XY> line{q};
                for (int i = 0; i < count; ++i) {
                    heading += rng_.range(-0.3, 0.3);
                    q = {q.x + 90 * std::cos(heading), q.y + 90 * std::sin(heading)};
                    line.push_back(q);
                }
                std::string type = rng_.chance(0.9) ? "Via" : "Vicolo";
                street(type, name(type), line, count, rng_.chance(0.04) ? "0" : "7");
            }
        }
        // Country lanes from the villages into the fields.
        for (int s = 0; s < t.vicinali; ++s) {
            // Lanes go round the villages in turn, so 150 lanes over 28 villages give five or six
            // each; without villages they start at the town centre.
            XY q = centres.empty() ? XY{0, 0} : centres[s % centres.size()];
            double heading = rng_.range(0, 2 * M_PI);
            const int count = 6 + rng_.below(6);
            std::vector<XY> line{q};
            for (int i = 0; i < count; ++i) {
                heading += rng_.range(-0.25, 0.25);
                q = {q.x + 300 * std::cos(heading), q.y + 300 * std::sin(heading)};
                line.push_back(q);
            }
            street("Strada Vicinale", name("Strada Vicinale", true), line, count,
                   rng_.chance(0.5) ? "0" : "7");
        }
    }

    std::vector<std::string> specialsByGrid_;
    std::string firstSuburb_;

  private:
    // Treats the area as flat. A degree of longitude shrinks with the cosine of the centre's
    // latitude, to about 79 km at 44.7 degrees, so 1,000 m east adds about 0.0126. The result is
    // rounded to the six decimals that locationCellJson prints.
    GeoPoint geo(XY q) const {
        const double lat = p_.lat + q.y / 111320.0;
        const double lng = p_.lng + q.x / (111320.0 * std::cos(p_.lat * M_PI / 180.0));
        return {std::round(lng * 1e6) / 1e6, std::round(lat * 1e6) / 1e6};
    }

    // Picks by position in the province's list, so its order matters and it needs at least two
    // zones. With 12 zones the last ten cover 36 degrees each, counterclockwise from east: a point
    // due north outside the ring gives 0.25 * 10, cut to 2, hence zones[4], "Z5". With five zones
    // the old town is one and four sectors of 90 degrees remain.
    std::string zoneAt(XY q) const {
        // The old town is split north/south; the rest in sectors by bearing.
        const size_t n = p_.zones.size();
        const double r = std::hypot(q.x, q.y);
        double a = std::atan2(q.y, q.x);
        if (a < 0) a += 2 * M_PI;
        if (r < town_.ringRadius) {
            if (n >= 6) return p_.zones[q.y >= 0 ? 0 : 1];
            return p_.zones[0];
        }
        const size_t first = n >= 6 ? 2 : 1;
        const size_t sectors = n - first;
        size_t s = static_cast<size_t>(a / (2 * M_PI) * sectors);
        // A tiny negative angle plus a full turn can round to the full turn itself, which would
        // index one past the last sector.
        if (s >= sectors) s = sectors - 1;
        return p_.zones[first + s];
    }

    const ProvinceInfo& p_;
    Rng& rng_;
    std::vector<RoadTrack>& out_;
    int trunk_;
    Town town_{};
    std::vector<std::string> general_, rural_;
    size_t nextGeneral_ = 0, nextRural_ = 0;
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

// Each town has its own generator, the second seeded with the seed XORed with a constant, so a
// change in one town's draws leaves the other's tracks alone.
std::vector<RoadTrack> generateRoadNetwork(std::uint64_t seed) {
    std::vector<RoadTrack> out;
    const auto& provinces = sampleProvinces();
    {
        Rng rng(seed);
        // Trunk numbers from 1 here and from 50001 below cannot meet: with these counts the first
        // town makes at most 12,298 tracks.
        Builder b(provinces[0], rng, out, 1, {});
        b.specialsByGrid_ = {"Roma", "Roma Nord"};
        b.reserve("Via", "Roma");
        b.reserve("Via", "Roma Nord");
        b.reserve("Via", "Dell'Orto");
        b.firstSuburb_ = "Dell'Orto";
        b.town({1500, 25, 100, 12, 9000, 10, 500, 4000, 60, 28, 24, 150});
    }
    {
        Rng rng(seed ^ 0x5A5A5A5A5A5A5A5Aull);
        Builder b(provinces[1], rng, out, 50001, {});
        b.specialsByGrid_ = {"Repubblica", "Emilia Est"};
        b.reserve("Via", "Repubblica");
        b.reserve("Via", "Emilia Est");
        b.town({1200, 13, 100, 8, 7000, 6, 150, 3200, 20, 10, 18, 50});
    }
    return out;
}

}  // namespace host
