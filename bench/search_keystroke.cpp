// One keystroke of the street search over 100,000 street names: the filter
// and the twenty rows built and laid out, against a raw lower-case substring
// scan of the same names and a SQLite LIKE '%text%' query on them, in the
// same run. Prints the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/headless/TestServices.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/library/ClipLibrary.h"
#include "zz/Globals.h"
#include "zz/SearchBar.h"
#include "zz/StreetIndex.h"

namespace {

// Each of the four typed texts is run through four benchmarks: the real search bar, its index
// alone, a raw scan and an SQLite query, which all work on the one list that streets() hands out.
// What is costly to prepare sits in function-local statics, built at first use outside the timed
// loops and kept for later calls. The custom reporter collects the times under the benchmark
// names, and main looks them up by those same names once the run is over, so names and lookups
// must change together.
constexpr int STREETS = 100000;

// Street names as a province's list has them: a type and a name of one to
// three words, some of them people's names, some places, some numbered.
std::vector<StreetData> makeStreets() {
    const char* types[] = {"Via",    "Viale", "Piazza", "Corso",    "Strada",
                           "Vicolo", "Largo", "Borgo",  "Localita'"};
    const char* words[] = {
        "Roma",     "Garibaldi", "Mazzini",     "Emilia",    "Verdi",        "Cavour",  "Dante",
        "Porta",    "Santo",     "Stefano",     "Matteotti", "Gramsci",      "Aldo",    "Moro",
        "Europa",   "Kennedy",   "Montegrappa", "Tricolore", "Risorgimento", "Mulino",  "Chiesa",
        "Castello", "Fontana",   "Prati",       "Campi",     "Ponte",        "Vecchio", "Nuova",
        "San",      "Martino",   "Pietro",      "Giovanni",  "Lunga",        "Alta"};
    // The counts come from the arrays themselves, 9 types and 34 words now, so entries can be
    // added without touching the draws below.
    const int nTypes = sizeof(types) / sizeof(*types), nWords = sizeof(words) / sizeof(*words);
    std::vector<StreetData> out;
    out.reserve(STREETS);
    // A fixed seed gives the same list on every run, which keeps results comparable. The draws are
    // used in order, so one draw more or less changes all the streets after it.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after very few steps (bit 0 just alternates),
        // so the low eight are dropped and the next sixteen used.
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < STREETS; ++i) {
        StreetData s;
        s.type = types[next() % nTypes];
        // A remainder of 0, 1 or 2 gives one, two or three words.
        const int n = 1 + next() % 3;
        for (int w = 0; w < n; ++w) s.name += (w ? " " : "") + std::string(words[next() % nWords]);
        // The number runs from 0 to 996 and starts again: street 997 ends in " 0", as street 0
        // does.
        s.name += " " + std::to_string(i % 997);
        out.push_back(std::move(s));
    }
    return out;
}

const std::vector<StreetData>& streets() {
    static const std::vector<StreetData> list = makeStreets();
    return list;
}

// The bar on a stage of the test services, with the list loaded.
struct App {
    // Declared before the bar, so the services are still there when this struct lets go of its
    // bar.
    headless::TestServices services;
    std::shared_ptr<SearchBar> bar;
    App() {
        Globals::reset();
        rt::ClipLibrary::instance().load();
        Globals::streetNamesList = streets();
        bar = std::make_shared<SearchBar>();
        services.stage().addChild(bar);
        // Keys are sent to the stage, not to the field, so the field needs the focus for them to
        // reach it.
        services.stage().setFocus(bar->field().get());
    }
};

App& app() {
    static App a;
    return a;
}

// The text before the keystroke, and the key.
void ourKeystroke(benchmark::State& state, const std::string& before, const std::string& key) {
    // All calls share this one bar, so the field may still hold the text of an earlier benchmark
    // until setText replaces it.
    App& a = app();
    // The index is built at the first keystroke of a list, not at every one.
    a.bar->field()->setText(before);
    a.services.stage().keyDown(0, key);
    std::size_t matches = 0;
    for (auto _ : state) {
        // Puts the text back before each key. Without it the second pass would type onto "rom" and
        // search for "romm".
        a.bar->field()->setText(before);
        a.services.stage().keyDown(0, key);
        // Lay the rows' texts out, as painting them will.
        double width = 0;
        auto box = a.bar->autoCompContainer;
        for (int i = 0; i < box->numChildren(); ++i) {
            auto row = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(box->getChildAt(i));
            // Children that are no containers hold no labels and are passed over; a row lacking
            // one of the two fields just adds nothing.
            if (!row) continue;
            for (const char* f : {"label_txt", "label2_txt"})
                if (auto t = std::dynamic_pointer_cast<rt::TextField>(row->getChildByName(f)))
                    width += t->textWidth();
        }
        // The sum has no other use, so this keeps the compiler from dropping the work behind it.
        benchmark::DoNotOptimize(width);
        matches = a.bar->currentResultArray.size();
    }
    state.counters["matches"] = static_cast<double>(matches);
}

// Our filter alone, without the rows.
void ourFilter(benchmark::State& state, const std::string& before, const std::string& key) {
    // Built outside the loop, so the time covers the lookup and not the indexing.
    static const StreetIndex index = [] {
        StreetIndex i;
        i.build(streets());
        return i;
    }();
    std::size_t matches = 0;
    for (auto _ : state) {
        // Joins the two parts into the full text, "ro" and "m" to "rom", since no field does it
        // here.
        auto found = index.matches(before + key);
        benchmark::DoNotOptimize(found.data());
        matches = found.size();
    }
    state.counters["matches"] = static_cast<double>(matches);
}

// The peer: the names lower-cased once, then each one searched for the text.
void rawScan(benchmark::State& state, const std::string& before, const std::string& key) {
    static const std::vector<std::string> lowered = [] {
        std::vector<std::string> out;
        // Only the name is searched, not the type. No word of the generator contains "via", so
        // that keystroke finds nothing in this scan.
        for (const StreetData& s : streets()) out.push_back(StreetIndex::lower(s.name));
        return out;
    }();
    std::size_t matches = 0;
    for (auto _ : state) {
        // Lower-casing the typed text is timed, as it has to be done anew for each keystroke.
        const std::string text = StreetIndex::lower(before + key);
        std::vector<int> found;
        // Positions are collected rather than just counted, so the cost of building a result list
        // is included.
        for (int i = 0; i < static_cast<int>(lowered.size()); ++i)
            if (lowered[i].find(text) != std::string::npos) found.push_back(i);
        benchmark::DoNotOptimize(found.data());
        matches = found.size();
    }
    state.counters["matches"] = static_cast<double>(matches);
}

// The peer: the same names in an in-memory SQLite table, one prepared LIKE.
void sqliteLike(benchmark::State& state, const std::string& before, const std::string& key) {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d, "CREATE TABLE streets(type TEXT, name TEXT)", nullptr, nullptr, nullptr);
        // One transaction around all the inserts spares a commit for each of the 100,000 rows.
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO streets VALUES(?, ?)", -1, &ins, nullptr);
        for (const StreetData& s : streets()) {
            sqlite3_bind_text(ins, 1, s.type.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, s.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        return d;
    }();
    sqlite3_stmt* q = nullptr;
    // Prepared before the loop, so parsing the SQL is not timed.
    sqlite3_prepare_v2(db, "SELECT rowid FROM streets WHERE name LIKE ?", -1, &q, nullptr);
    // LIKE ignores the case of ASCII letters by default, so the text needs no lower-casing. The
    // leading % means a match may start anywhere, which makes SQLite go through the whole table.
    const std::string pattern = "%" + before + key + "%";
    std::size_t matches = 0;
    for (auto _ : state) {
        sqlite3_bind_text(q, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<sqlite3_int64> found;
        while (sqlite3_step(q) == SQLITE_ROW) found.push_back(sqlite3_column_int64(q, 0));
        // Rewinds the query; the next pass could not bind its pattern otherwise.
        sqlite3_reset(q);
        benchmark::DoNotOptimize(found.data());
        matches = found.size();
    }
    sqlite3_finalize(q);
    state.counters["matches"] = static_cast<double>(matches);
}

struct Keystroke {
    // Names the benchmarks and the summary line; in each entry below it equals before followed by
    // key.
    const char* label;
    const char* before;
    const char* key;
};
const Keystroke KEYSTROKES[] = {
    {"rom", "ro", "m"}, {"garib", "gari", "b"}, {"mo", "m", "o"}, {"via", "vi", "a"}};

}  // namespace

int main(int argc, char** argv) {
    for (const Keystroke& k : KEYSTROKES) {
        const std::string name = k.label;
        benchmark::RegisterBenchmark(("keystroke/" + name + "/search_bar").c_str(), ourKeystroke,
                                     k.before, k.key)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("keystroke/" + name + "/filter_only").c_str(), ourFilter,
                                     k.before, k.key)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("keystroke/" + name + "/raw_scan").c_str(), rawScan, k.before,
                                     k.key)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("keystroke/" + name + "/sqlite_like").c_str(), sqliteLike,
                                     k.before, k.key)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    // Given this reporter, the library passes it the results, and its map is filled when the call
    // returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nOne keystroke over %d street names (filter, 20 rows built and laid out):\n",
                STREETS);
    for (const Keystroke& k : KEYSTROKES) {
        const std::string base = std::string("keystroke/") + k.label + "/";
        const double ours = reporter.seconds[base + "search_bar"];
        const double raw = reporter.seconds[base + "raw_scan"];
        const double sql = reporter.seconds[base + "sqlite_like"];  // all in microseconds
        // A benchmark left out by a filter has no time and reads as zero. Its keystroke is
        // skipped, which also avoids dividing by zero.
        if (ours <= 0 || raw <= 0 || sql <= 0) continue;
        // All three goals must hold. With 1500 for the bar, 1200 for the scan and 9000 for SQLite,
        // the figures are 1.25x, 1.5 ms and 6x: met.
        const bool met = ours / raw <= 1.5 && ours / 1e3 <= 2.0 && sql / ours >= 5.0;
        std::printf(
            "  \"%s\": %.3f ms (goal <= 2 ms), %.2fx the raw scan (goal <= 1.5x), %.1fx faster "
            "than SQLite LIKE (goal >= 5x): %s\n",
            k.label, ours / 1e3, ours / raw, sql / ours, met ? "met" : "NOT met");
    }
    return 0;
}
