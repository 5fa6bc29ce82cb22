// One keystroke of the street search, the filter and the twenty rows built
// and laid out, at 100,000 and at 1,000,000 street names, against a raw
// lower-case substring scan of the same "type name" labels and a SQLite
// LIKE '%text%' query on them, in the same run. The first keystroke on a
// list that has just arrived is timed on its own: the list is handed over
// as the map hands it, its index is built off the event thread, then the
// key comes. Each figure is the median of repeated runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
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
#include "zz/StreetIndexCache.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SMALL = 100000, LARGE = 1000000;
constexpr int REPEATS = 7;

// Street names as a province's list has them: a type and a name of one to
// three words, some of them people's names, some places, some numbered.
std::vector<StreetData> makeStreets(int count) {
    const char* types[] = {"Via",    "Viale", "Piazza", "Corso",    "Strada",
                           "Vicolo", "Largo", "Borgo",  "Localita'"};
    const char* words[] = {
        "Roma",     "Garibaldi", "Mazzini",     "Emilia",    "Verdi",        "Cavour",  "Dante",
        "Porta",    "Santo",     "Stefano",     "Matteotti", "Gramsci",      "Aldo",    "Moro",
        "Europa",   "Kennedy",   "Montegrappa", "Tricolore", "Risorgimento", "Mulino",  "Chiesa",
        "Castello", "Fontana",   "Prati",       "Campi",     "Ponte",        "Vecchio", "Nuova",
        "San",      "Martino",   "Pietro",      "Giovanni",  "Lunga",        "Alta"};
    const int nTypes = sizeof(types) / sizeof(*types), nWords = sizeof(words) / sizeof(*words);
    std::vector<StreetData> out;
    out.reserve(count);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < count; ++i) {
        StreetData s;
        s.type = types[next() % nTypes];
        const int n = 1 + next() % 3;
        for (int w = 0; w < n; ++w) s.name += (w ? " " : "") + std::string(words[next() % nWords]);
        s.name += " " + std::to_string(i % 997);
        out.push_back(std::move(s));
    }
    return out;
}

const std::vector<StreetData>& streets(int count) {
    static std::map<int, std::vector<StreetData>> lists;
    auto& list = lists[count];
    if (list.empty()) list = makeStreets(count);
    return list;
}

// The bar on a stage of the test services.
struct App {
    headless::TestServices services;
    std::shared_ptr<SearchBar> bar;
    App() {
        Globals::reset();
        rt::ClipLibrary::instance().load();
        bar = std::make_shared<SearchBar>();
        services.stage().addChild(bar);
        services.stage().setFocus(bar->field().get());
    }
};

App& app() {
    static App a;
    return a;
}

std::map<int, std::vector<double>> g_arrivalMs, g_buildMs;

// A new list reaches the app as the map's reply hands it over. Returns
// the time on the event thread; the build's own time goes to g_buildMs.
double listArrives(int count) {
    Globals::streetNamesList = streets(count);
    const auto t0 = Clock::now();
    StreetIndexCache::listArrived();
    const auto t1 = Clock::now();
    StreetIndexCache::current();  // the build, off the event thread, waited for here
    g_buildMs[count].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void useList(int count) {
    if (Globals::streetNamesList.size() != static_cast<std::size_t>(count)) listArrives(count);
}

// The key, then the rows' texts laid out, as painting them will.
std::size_t keystroke(App& a, const std::string& key) {
    a.services.stage().keyDown(0, key);
    double width = 0;
    auto box = a.bar->autoCompContainer;
    for (int i = 0; i < box->numChildren(); ++i) {
        auto row = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(box->getChildAt(i));
        if (!row) continue;
        for (const char* f : {"label_txt", "label2_txt"})
            if (auto t = std::dynamic_pointer_cast<rt::TextField>(row->getChildByName(f)))
                width += t->textWidth();
    }
    benchmark::DoNotOptimize(width);
    return static_cast<std::size_t>(box->numChildren());
}

// A keystroke on a list searched before.
void ourKeystroke(benchmark::State& state, int count, const std::string& before,
                  const std::string& key) {
    App& a = app();
    useList(count);
    a.bar->field()->setText(before);
    keystroke(a, key);
    for (auto _ : state) {
        a.bar->field()->setText(before);
        benchmark::DoNotOptimize(keystroke(a, key));
    }
    state.counters["matches"] = static_cast<double>(a.bar->currentResultArray.count());
}

// The first keystroke after the list arrived: each run gets a new list.
void ourFirstKeystroke(benchmark::State& state, int count, const std::string& before,
                       const std::string& key) {
    App& a = app();
    std::size_t rows = 0;
    for (auto _ : state) {
        g_arrivalMs[count].push_back(listArrives(count));
        a.bar->field()->setText(before);
        const auto t0 = Clock::now();
        rows = keystroke(a, key);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    if (rows == 0) state.SkipWithError("the first keystroke listed nothing");
    state.counters["matches"] = static_cast<double>(a.bar->currentResultArray.count());
}

// The labels as the app searches them, "type name", lower-cased once.
const std::vector<std::string>& loweredLabels(int count) {
    static std::map<int, std::vector<std::string>> lists;
    auto& out = lists[count];
    if (out.empty())
        for (const StreetData& s : streets(count)) out.push_back(StreetIndex::lower(s.label()));
    return out;
}

// The peer: each lower-cased label searched for the text.
void rawScan(benchmark::State& state, int count, const std::string& before,
             const std::string& key) {
    const std::vector<std::string>& lowered = loweredLabels(count);
    std::size_t matches = 0;
    for (auto _ : state) {
        const std::string text = StreetIndex::lower(before + key);
        std::vector<int> found;
        for (int i = 0; i < static_cast<int>(lowered.size()); ++i)
            if (lowered[i].find(text) != std::string::npos) found.push_back(i);
        benchmark::DoNotOptimize(found.data());
        matches = found.size();
    }
    state.counters["matches"] = static_cast<double>(matches);
}

// The peer: the same labels in an in-memory SQLite table, one prepared LIKE.
void sqliteLike(benchmark::State& state, int count, const std::string& before,
                const std::string& key) {
    static std::map<int, sqlite3*> dbs;
    sqlite3*& db = dbs[count];
    if (!db) {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE streets(label TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO streets VALUES(?)", -1, &ins, nullptr);
        for (const StreetData& s : streets(count)) {
            const std::string label = s.label();
            sqlite3_bind_text(ins, 1, label.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM streets WHERE label LIKE ?", -1, &q, nullptr);
    const std::string pattern = "%" + before + key + "%";
    std::size_t matches = 0;
    for (auto _ : state) {
        sqlite3_bind_text(q, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<sqlite3_int64> found;
        while (sqlite3_step(q) == SQLITE_ROW) found.push_back(sqlite3_column_int64(q, 0));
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
// "garib" is rare, "via" broad (most labels), "via ro" a type and a rest.
const Keystroke KEYSTROKES[] = {{"rom", "ro", "m"},
                                {"garib", "gari", "b"},
                                {"mo", "m", "o"},
                                {"via", "vi", "a"},
                                {"via ro", "via r", "o"}};
const Keystroke FIRST = {"first: ro", "r", "o"};

std::string nameOf(int count, const char* label, const char* who) {
    return "keystroke/" + std::to_string(count) + "/" + label + "/" + who;
}

template <typename F>
void add(int count, const Keystroke& k, const char* who, F f) {
    benchmark::RegisterBenchmark(nameOf(count, k.label, who).c_str(), f, count, k.before, k.key)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(REPEATS)
        ->ReportAggregatesOnly(true);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    for (const int count : {SMALL, LARGE}) {
        benchmark::RegisterBenchmark(nameOf(count, FIRST.label, "search_bar").c_str(),
                                     ourFirstKeystroke, count, FIRST.before, FIRST.key)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(9)
            ->Repetitions(REPEATS)
            ->ReportAggregatesOnly(true);
        add(count, FIRST, "raw_scan", rawScan);
        for (const Keystroke& k : KEYSTROKES) {
            add(count, k, "search_bar", ourKeystroke);
            add(count, k, "raw_scan", rawScan);
            if (count == SMALL) add(count, k, "sqlite_like", sqliteLike);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int measured = 0, missing = 0;
    for (const int count : {SMALL, LARGE}) {
        const double goalMs = count == SMALL ? 2.0 : 5.0;
        std::printf("\nOne keystroke over %d street names (filter, 20 rows built and laid out), "
                    "medians of %d runs; the peer scans the lower-cased \"type name\" labels:\n",
                    count, REPEATS);
        std::vector<Keystroke> all = {FIRST};
        for (const Keystroke& k : KEYSTROKES) all.push_back(k);
        for (const Keystroke& k : all) {
            const double ours = reporter.seconds[nameOf(count, k.label, "search_bar")];
            const double raw = reporter.seconds[nameOf(count, k.label, "raw_scan")];
            const double sql = reporter.seconds[nameOf(count, k.label, "sqlite_like")];
            if (ours <= 0 || raw <= 0) {  // all in microseconds
                std::printf("  \"%s\": not measured: FAILED\n", k.label);
                ++missing;
                continue;
            }
            ++measured;
            const bool met = ours / 1e3 <= goalMs;
            std::printf("  \"%s\": %.3f ms, raw scan %.3f ms, %.2fx the raw scan's time", k.label,
                        ours / 1e3, raw / 1e3, ours / raw);
            if (sql > 0) std::printf(", %.1fx faster than SQLite LIKE", sql / ours);
            std::printf(" (goal <= %.0f ms): %s\n", goalMs, met ? "met" : "NOT met");
        }
        std::printf("  the list's arrival: %.2f ms on the event thread, its index built off it in "
                    "%.1f ms (medians)\n",
                    median(g_arrivalMs[count]), median(g_buildMs[count]));
    }
    benchmark::Shutdown();
    return missing == 0 && measured > 0 ? 0 : 1;
}
