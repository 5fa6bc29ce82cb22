// The Fusion query engine of tormello-host against plain SQLite on the same
// database: what our parser, SQL building and JSON writing cost on top of
// the database's own work. Prints the ratio of the two in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "HostServer.h"
#include "RoadStore.h"

namespace {

const std::string TABLE = host::DEFAULT_TABLE_ID;
const std::string STREET_SQL =
    "SELECT location FROM " + TABLE +
    " WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = '289'";
// The backslash escapes the quote inside the statement, so this looks for the same name that the
// peer binds as plain Dell'Orto.
const std::string FIT_SQL = "SELECT location FROM " + TABLE + " where street like 'Dell\\'Orto'";

std::string dataDir() {
    static const std::string dir =
        (std::filesystem::temp_directory_path() / "tormello-host-bench").string();
    return dir;
}

// Opens the database once, on the first call, and shares it among the benchmarks. Without a
// database there is nothing to compare, so a failure prints its reason and ends the program with
// status 1.
host::RoadStore& store() {
    static std::unique_ptr<host::RoadStore> s = [] {
        std::string error;
        auto path = host::ensureRoadDatabase(dataDir(), 0, error);
        auto st = path ? host::RoadStore::open(*path, TABLE, {}, error) : nullptr;
        if (!st) {
            std::fprintf(stderr, "host_query: %s\n", error.c_str());
            std::exit(1);
        }
        return st;
    }();
    return *s;
}

// Uses queryUncached() so that each iteration does the work of the query again.
void hostEngine(benchmark::State& state, const std::string& sql) {
    for (auto _ : state) benchmark::DoNotOptimize(store().queryUncached(sql));
}

void hostCached(benchmark::State& state, const std::string& sql) {
    for (auto _ : state) benchmark::DoNotOptimize(store().query(sql));
}

// The peer: one prepared statement with the values bound, rows copied out
// into a JSON-ish text of the same cells.
void plainSqlite(benchmark::State& state, const char* where, std::vector<std::string> values) {
    // Called for its effect alone: it ends the program if the database cannot be opened, before
    // the path is used below.
    store();
    std::string error;
    auto path = host::ensureRoadDatabase(dataDir(), 0, error);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const std::string sql =
        std::string("SELECT location FROM roads WHERE ") + where + " ORDER BY id";
    // Prepared once outside the loop, so the peer's time holds no SQL parsing while the host
    // engine's does.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    for (auto _ : state) {
        // A statement that has been stepped must be reset before it can be bound and run again.
        sqlite3_reset(st);
        // SQLite numbers parameters from 1. `values` outlives the steps, so SQLITE_STATIC can
        // spare a copy.
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_STATIC);
        std::string out = "{\"rows\":[";
        while (sqlite3_step(st) == SQLITE_ROW) {
            out += "[";
            out.append(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                       sqlite3_column_bytes(st, 0));
            // The comma after the last row stays: the text is only there to cost about what
            // building an answer costs.
            out += "],";
        }
        out += "]}";
        benchmark::DoNotOptimize(out);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Keeps each benchmark's time per iteration under its name for the ratios in main(), and still
// prints the usual table. A later run of the same name replaces the earlier one.
class Collect : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nsPerOp;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) nsPerOp[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("street/host", hostEngine, STREET_SQL);
    benchmark::RegisterBenchmark("street/host_cached", hostCached, STREET_SQL);
    benchmark::RegisterBenchmark("street/sqlite", plainSqlite,
                                 "street = ? AND street_type = ? AND trunk_code = ?",
                                 std::vector<std::string>{"Roma", "Via", "289"});
    benchmark::RegisterBenchmark("fit/host", hostEngine, FIT_SQL);
    benchmark::RegisterBenchmark("fit/sqlite", plainSqlite, "street LIKE ?",
                                 std::vector<std::string>{"Dell'Orto"});
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* peer) {
        // A filter may have left one of the pair out. Looking it up with [] would add a zero and
        // print a meaningless ratio.
        if (!reporter.nsPerOp.count(ours) || !reporter.nsPerOp.count(peer)) return;
        std::printf("%-20s %.3fx the time of %s (plain SQLite, same database)\n", ours,
                    reporter.nsPerOp[ours] / reporter.nsPerOp[peer], peer);
    };
    ratio("street/host", "street/sqlite");
    // The cached run has the same peer as the uncached one, so the two ratios can be compared
    // directly.
    ratio("street/host_cached", "street/sqlite");
    ratio("fit/host", "fit/sqlite");
    benchmark::Shutdown();
    return 0;
}
