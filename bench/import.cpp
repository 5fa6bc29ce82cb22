// The first-start load of the weather tables, with its pauses turned off,
// against the sqlite3 command-line tool's .import of the same files.
//
// Both start from an empty database file, create the tables and fill them
// in one transaction. Ours parses a slice per frame on a virtual clock that
// runs as fast as it can and sends every row to the worker connection and
// back; the peer is a separate sqlite3 process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/headless/TestServices.h"
#include "zz/SqlDb.h"

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int ROWS = 20000;

struct Bench {
    fs::path root = fs::temp_directory_path() / ("tormello-import-" + std::to_string(::getpid()));
    fs::path app = root / "app";
    fs::path storage = root / "storage";
    fs::path peer = root / "peer";

    Bench() {
        fs::remove_all(root);
        fs::create_directories(app / "data");
        fs::create_directories(storage);
        fs::create_directories(peer);
        const fs::path assets = fs::path(TORMELLO_SOURCE_DIR) / "assets" / "data";
        for (const char* name : {"3bmeteo_simbolizz.csv", "3bmeteo_simbolidesczz.csv"}) {
            std::ofstream(app / "data" / name, std::ios::binary)
                << benchsupport::grown(benchsupport::readFile(assets / name), ROWS);
        }
        // The peer's tables are ours without the id, which .import cannot fill.
        std::string symbols = benchsupport::readFile(assets / "3bmeteo_simbolizz.csv");
        std::string header = symbols.substr(0, symbols.find('\n'));
        std::string columns;
        std::stringstream hs(header);
        for (std::string c; std::getline(hs, c, ';');)
            columns += (columns.empty() ? "" : ", ") + c + " TEXT NOT NULL";
        std::ofstream(peer / "import.sql")
            << "CREATE TABLE meteo_simboli (" << columns << ");\n"
            << "CREATE TABLE meteo_descrizioni (id_simbolo TEXT NOT NULL, desc_ita TEXT NOT NULL, "
               "desc_eng TEXT NOT NULL, desc_fra TEXT, desc_ger TEXT NOT NULL, desc_es TEXT NOT "
               "NULL);\n"
            << ".mode csv\n.separator ;\n"
            << ".import --skip 1 " << (app / "data" / "3bmeteo_simbolizz.csv").string()
            << " meteo_simboli\n"
            << ".import --skip 1 " << (app / "data" / "3bmeteo_simbolidesczz.csv").string()
            << " meteo_descrizioni\n";
    }
    ~Bench() {
        db.reset();
        services.reset();
        fs::remove_all(root);
    }

    void clear(const fs::path& dir) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() != ".sql") fs::remove(e.path());
        }
    }

    std::unique_ptr<headless::TestServices> services;
    std::unique_ptr<SqlDb> db;

    void prepareOurs() {
        db.reset();
        services.reset();
        clear(storage);
        headless::TestServicesOptions o;
        o.appDir = app.string();
        o.storageDir = storage.string();
        services = std::make_unique<headless::TestServices>(o);
        db = std::make_unique<SqlDb>();
        SqlDb::LoadSettings s;
        s.pauseMs = 0;
        db->setLoadSettings(s);
    }

    // From the start of the load to its commit. Returns the rows loaded.
    int ours() {
        SqlDb& db = *this->db;
        headless::TestServices& services = *this->services;
        db.createDb();
        // Frames run back to back; while a row is with the worker, only its
        // answer is waited for.
        while (db.isLoading()) {
            while (db.waitingForWorker()) {
            }
            services.flush();
            if (db.isLoading() && !db.waitingForWorker()) services.advance(rt::Clock::FRAME_MS);
        }
        if (db.loadFailed()) return -1;
        return std::stoi(db.selectQuery("SELECT count(*) AS n FROM meteo_simboli")[0]["n"]) +
               std::stoi(db.selectQuery("SELECT count(*) AS n FROM meteo_descrizioni")[0]["n"]);
    }

    int cli() {
        const std::string cmd = "sqlite3 " + (peer / "peer.db").string() + " < " +
                                (peer / "import.sql").string() + " > /dev/null 2>&1";
        return std::system(cmd.c_str());
    }
};

Bench* bench = nullptr;

void BM_SqlDbLoadNoPauses(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        bench->prepareOurs();
        state.ResumeTiming();
        const int rows = bench->ours();
        if (rows != 2 * ROWS) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * ROWS);
}
BENCHMARK(BM_SqlDbLoadNoPauses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_sqlite3CliImport(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        bench->clear(bench->peer);
        state.ResumeTiming();
        if (bench->cli() != 0) state.SkipWithError("sqlite3 failed");
    }
    state.SetItemsProcessed(state.iterations() * 2 * ROWS);
}
BENCHMARK(BM_sqlite3CliImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    Bench b;
    bench = &b;
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0, peer = 0;
    for (const auto& [name, t] : reporter.seconds) {
        if (name.rfind("BM_SqlDbLoadNoPauses", 0) == 0) ours = t;
        if (name.rfind("BM_sqlite3CliImport", 0) == 0) peer = t;
    }
    if (ours > 0 && peer > 0) {
        std::printf(
            "\nImport of %d + %d rows, pauses off, against sqlite3 .import: %.2fx (goal: at least "
            "0.8x)\n",
            ROWS, ROWS, peer / ours);
    }
    benchmark::Shutdown();
    bench = nullptr;
    return 0;
}
