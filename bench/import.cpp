// The first-start load of the weather tables, with its pauses turned off,
// against the sqlite3 command-line tool's .import of the same files.
//
// Both start from an empty database file, create the tables and fill them
// in one transaction. Ours parses a slice per frame on a virtual clock that
// runs as fast as it can and sends every row to the worker connection and
// back; the peer is a separate sqlite3 process.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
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
        // Frames run back to back; while a row is with the worker, the
        // driver sleeps until its answer is posted.
        rt::Clock& clock = services.clock();
        while (db.isLoading()) {
            if (db.waitingForWorker() && !clock.hasPosted()) clock.waitForPosted(1000);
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

constexpr int RUNS = 15;

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

double seconds(const std::function<bool()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs ours and the peer in turn, RUNS times each, and prints the medians
// with their spread and the ratio of the medians.
bool compare(const char* setting) {
    std::vector<double> ours, peer;
    for (int i = 0; i < RUNS; ++i) {
        bench->prepareOurs();
        const double a = seconds([] { return bench->ours() == 2 * ROWS; });
        bench->clear(bench->peer);
        const double b = seconds([] { return bench->cli() == 0; });
        if (a < 0 || b < 0) {
            std::printf("%s: a run failed\n", setting);
            return false;
        }
        ours.push_back(a);
        peer.push_back(b);
    }
    const Spread o = spreadOf(ours), p = spreadOf(peer);
    std::printf("%s, %d runs each, %d + %d rows, pauses off:\n", setting, RUNS, ROWS, ROWS);
    std::printf("  ours          median %7.1f ms  (%.1f .. %.1f)\n", o.median * 1e3, o.low * 1e3,
                o.high * 1e3);
    std::printf("  sqlite3 CLI   median %7.1f ms  (%.1f .. %.1f)\n", p.median * 1e3, p.low * 1e3,
                p.high * 1e3);
    std::printf("  speed against the CLI: %.2fx\n", p.median / o.median);
    return true;
}

}  // namespace

int main() {
    Bench b;
    bench = &b;
    bool ok = compare("All cores");
    std::printf("  goal: at least 0.8x\n\n");
    // One core for both: the process, its worker thread and the CLI it starts.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) {
        ok = compare("One core (cpu 0)") && ok;
        std::printf("  goal: no slower than 0.5x\n");
    } else {
        std::printf("One core: cannot pin the process\n");
    }
    bench = nullptr;
    return ok ? 0 : 1;
}
