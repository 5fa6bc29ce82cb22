// The first-start load of the weather tables, with its pauses turned off,
// against the sqlite3 command-line tool's .import of the same files.
//
// Both start from an empty database file in WAL mode with
// synchronous=NORMAL, create the tables and fill them in one transaction. Ours parses a slice per frame on a virtual clock that
// runs as fast as it can, one row in flight at a time, each answered on the
// event thread; the peer is a separate sqlite3 process. The program runs
// once on every processor it may use, then again on one of them (as under
// `taskset -c 0`), and prints the goal's verdict for each.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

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
        // The same durability as the load: a write-ahead log, no flush at
        // the commit.
        std::ofstream(peer / "import.sql")
            << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n"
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
        // Frames run back to back; the virtual clock waits for each answer
        // of the worker before it moves on.
        while (db.isLoading()) services.advance(rt::Clock::FRAME_MS);
        if (db.loadFailed()) return -1;
        return std::stoi(db.selectQuery("SELECT count(*) AS n FROM meteo_simboli")[0]["n"]) +
               std::stoi(db.selectQuery("SELECT count(*) AS n FROM meteo_descrizioni")[0]["n"]);
    }

    int cli() {
        const std::string cmd = "sqlite3 " + (peer / "peer.db").string() + " < " +
                                (peer / "import.sql").string() + " > /dev/null 2>&1";
        return std::system(cmd.c_str());
    }

    // The rows the CLI loaded, read after its run (outside the time).
    int cliRows() {
        const std::string cmd = "sqlite3 " + (peer / "peer.db").string() +
                                " 'SELECT (SELECT count(*) FROM meteo_simboli) + (SELECT count(*) "
                                "FROM meteo_descrizioni)'";
        FILE* f = ::popen(cmd.c_str(), "r");
        if (!f) return -1;
        int n = -1;
        if (std::fscanf(f, "%d", &n) != 1) n = -1;
        ::pclose(f);
        return n;
    }
};

Bench* bench = nullptr;

int RUNS = 15;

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
// with their spread, the ratio of the medians and the goal's verdict.
bool compare(const char* setting, double goal, const char* goalText) {
    std::vector<double> ours, peer;
    for (int i = 0; i < RUNS; ++i) {
        bench->prepareOurs();
        const double a = seconds([] { return bench->ours() == 2 * ROWS; });
        bench->clear(bench->peer);
        double b = seconds([] { return bench->cli() == 0; });
        if (b >= 0 && bench->cliRows() != 2 * ROWS) b = -1;
        if (a < 0 || b < 0) {
            std::printf("%s: a run failed\n", setting);
            return false;
        }
        ours.push_back(a);
        peer.push_back(b);
    }
    const Spread o = spreadOf(ours), p = spreadOf(peer);
    const double ratio = p.median / o.median;
    std::printf("%s, %d runs each, %d + %d rows, pauses off:\n", setting, RUNS, ROWS, ROWS);
    std::printf("  ours          median %7.1f ms  (%.1f .. %.1f)\n", o.median * 1e3, o.low * 1e3,
                o.high * 1e3);
    std::printf("  sqlite3 CLI   median %7.1f ms  (%.1f .. %.1f)\n", p.median * 1e3, p.low * 1e3,
                p.high * 1e3);
    std::printf("  %s: %.2fx the CLI's speed (%.0f ms against %.0f ms); goal %s: %s\n", setting,
                ratio, o.median * 1e3, p.median * 1e3, goalText, ratio >= goal ? "met" : "NOT met");
    std::fflush(stdout);
    return true;
}

constexpr const char* ONE_CORE = "--one-core";

// The same program again, on the first processor this one may use: the
// load, its worker and the CLI it starts all share that one.
bool runOnOneCore(const char* self) {
    cpu_set_t allowed, one;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    CPU_ZERO(&one);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
    CPU_SET(cpu, &one);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(2);
        const std::string cpuArg = std::to_string(cpu);
        ::execl(self, self, ONE_CORE, cpuArg.c_str(), static_cast<char*>(nullptr));
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// IMPORT_RUNS=N changes the number of runs (for a quick look).
int main(int argc, char** argv) {
    if (const char* r = std::getenv("IMPORT_RUNS")) RUNS = std::max(1, std::atoi(r));
    Bench b;
    bench = &b;
    bool ok = true;
    if (argc >= 3 && std::string(argv[1]) == ONE_CORE) {
        const std::string setting = std::string("One core (cpu ") + argv[2] + ")";
        ok = compare(setting.c_str(), 0.5, "at least 0.5x, no more than 2x its time");
    } else {
        ok = compare("All cores", 0.8, "at least 0.8x");
        std::printf("\n");
        if (!runOnOneCore("/proc/self/exe")) {
            std::printf("One core: the run on one processor failed\n");
            ok = false;
        }
    }
    bench = nullptr;
    return ok ? 0 : 1;
}
