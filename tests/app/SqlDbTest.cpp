#include "zz/SqlDb.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/headless/TestServices.h"
#include "runtime/services/KeyValueStoreFile.h"
#include "runtime/time/Clock.h"
#include "zz/Globals.h"

namespace {

namespace fs = std::filesystem;

std::string symbolRow(int n, const std::string& pad = "") {
    std::string row = pad + std::to_string(n) + pad;
    for (int i = 1; i < 32; ++i)
        row += ";" + pad + "f" + std::to_string(i) + "_" + std::to_string(n) + pad;
    return row;
}

std::string symbolsCsv(int rows) {
    std::string text = "id_simbolo";
    for (int i = 1; i < 32; ++i) text += ";c" + std::to_string(i);
    text += "\n";
    for (int n = 1; n <= rows; ++n) text += symbolRow(n) + "\n";
    return text;
}

const char* const ONE_DESCRIPTION =
    "id_simbolo;desc_ita;desc_eng;desc_fra;desc_ger;desc_es\n"
    "1;Neve;Snow;;Schnee;Nieve\n";

std::string descriptionsCsv(int rows) {
    std::string text = "id_simbolo;desc_ita;desc_eng;desc_fra;desc_ger;desc_es\n";
    for (int n = 1; n <= rows; ++n) {
        const std::string k = std::to_string(n);
        text += k + ";Neve " + k + ";Snow;;Schnee;Nieve\n";
    }
    return text;
}

// Counts rows with a connection of its own, as another process would.
int countRows(const std::string& dbPath, const std::string& table) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Another hand points the user table at a page the file does not have.
void pointUserTableAtAMissingPage(const std::string& dbPath) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA writable_schema=ON;"
                           "UPDATE sqlite_master SET rootpage=9999 WHERE name='user_data';"
                           "PRAGMA schema_version=1000;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
}

enum class Processors { All, One };

// While alive, the calling thread and the threads it starts run on the
// first processor it may use, as under `taskset -c 0`.
class OneProcessor {
  public:
    explicit OneProcessor(Processors p) {
        if (p != Processors::One || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &saved_)) {
                CPU_SET(c, &one);
                break;
            }
        }
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

  private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// When a first-start load of these tables commits on the virtual clock,
// from the pacing alone. The reader takes 1800 characters (not bytes) a
// frame, from the first tick after it is handed its table; every 301st
// insert, counted across both tables, is followed by a pause of 100 ms;
// the answers and the commit cost no time. A tick at the instant a pause
// ends runs after it, so a table handed over then is read from that tick.
double pacedCommitTime(const std::vector<std::string>& tables) {
    const double F = 1000.0 / 60;
    const std::size_t CHARS_PER_FRAME = 1800;
    const int PAUSE_AFTER = 301;
    const double PAUSE_MS = 100;
    double handedAt = 0;
    bool byPause = false;
    int count = 0;
    for (const std::string& table : tables) {
        std::size_t chars = 0;
        for (unsigned char c : table) chars += (c & 0xC0) != 0x80;
        const std::size_t slices =
            std::max<std::size_t>(1, (chars + CHARS_PER_FRAME - 1) / CHARS_PER_FRAME);
        const double firstTick =
            byPause ? std::ceil(handedAt / F - 1e-9) : std::floor(handedAt / F + 1e-9) + 1;
        double t = (firstTick + static_cast<double>(slices) - 1) * F;
        byPause = false;
        std::stringstream lines(table);
        std::string line;
        std::getline(lines, line);  // the header is not stored
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            if (++count == PAUSE_AFTER) {
                count = 0;
                t += PAUSE_MS;
                byPause = true;
            }
        }
        handedAt = t;
    }
    return handedAt;
}

// Which thread ran each insert of the load, as a trigger on the weather
// tables reports it through a function that every connection gets.
std::mutex insertThreadsMutex;
std::vector<std::thread::id> insertThreads;

void recordInsertThread(sqlite3_context* ctx, int, sqlite3_value**) {
    std::lock_guard lock(insertThreadsMutex);
    insertThreads.push_back(std::this_thread::get_id());
    sqlite3_result_null(ctx);
}

int addInsertThreadFunction(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "insert_thread", 0, SQLITE_UTF8, nullptr, recordInsertThread,
                                   nullptr, nullptr);
}

class SqlDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("sqldb-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "app" / "data");
        fs::create_directories(root / "storage");
        writeApp("3bmeteo_simbolizz.csv", symbolsCsv(1));
        writeApp("3bmeteo_simbolidesczz.csv", ONE_DESCRIPTION);
    }
    void TearDown() override {
        db.reset();
        services.reset();
        fs::remove_all(root);
    }

    void writeApp(const std::string& name, const std::string& text) {
        std::ofstream(root / "app" / "data" / name, std::ios::binary) << text;
    }
    std::string dbPath() const { return (root / "storage" / "datatormello.db").string(); }
    // No database yet: the next start is a first start.
    void fresh() {
        db.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dbPath() + suffix);
    }

    // A fresh start of the app on the same folders.
    void start(SqlDb::LoadSettings settings = {}) {
        db.reset();
        services.reset();
        headless::TestServicesOptions o;
        o.appDir = (root / "app").string();
        o.storageDir = (root / "storage").string();
        services = std::make_unique<headless::TestServices>(o);
        db = std::make_unique<SqlDb>();
        ended = 0;
        inserted = 0;
        auto user = settings.onInsert;
        settings.onInsert = [this, user](int n) {
            inserted = n;
            if (user) user(n);
        };
        db->setLoadSettings(settings);
        db->addEventListener(SqlDb::END_UPDATE_DB, [this](rt::Event&) { ++ended; });
        db->createDb();
    }

    // Runs frames and worker answers until pred holds (bounded in real time).
    bool runUntil(const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            services->flush();
            if (!pred()) services->advance(rt::Clock::FRAME_MS);
        }
        return true;
    }
    // Worker answers only, without moving the clock.
    bool answered(const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            services->flush();
            std::this_thread::yield();
        }
        return true;
    }
    void settle(int ms = 30) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            services->flush();
            std::this_thread::yield();
        }
    }
    bool loadEnds() {
        return runUntil([this] { return !db->isLoading(); });
    }

    fs::path root;
    std::unique_ptr<headless::TestServices> services;
    std::unique_ptr<SqlDb> db;
    int ended = 0;
    int inserted = 0;
};

TEST_F(SqlDbTest, SchemaIsCreatedAsSpecified) {
    start();
    ASSERT_TRUE(loadEnds());
    struct Case {
        const char* table;
        std::vector<std::string> columns;
    };
    std::vector<std::string> symbols = {"id"};
    for (const char* c : {"id_simbolo",
                          "num",
                          "codice_admin",
                          "codice",
                          "zz_icone",
                          "codice_statico_img",
                          "informazioni",
                          "inv_termica",
                          "inv_termica_val",
                          "asfalto_bagnato",
                          "inv_n_p",
                          "n_p",
                          "indice",
                          "probabilita",
                          "qta_prec",
                          "qta_prec_lt",
                          "qta_prec_autostrade",
                          "perc_sole",
                          "ord",
                          "descrizione_sms",
                          "descrizione_auto",
                          "id_autostrade",
                          "fenomeno",
                          "fenomeno2",
                          "descr_bollettino",
                          "prec_tipo",
                          "prec_int",
                          "prec_stima",
                          "descr_visib",
                          "irr",
                          "descr_vocali",
                          "tipo_tempo"}) {
        symbols.push_back(c);
    }
    const std::vector<Case> cases = {
        {"tracks",
         {"tracks_id", "start_date", "end_date", "distance_km", "duration_sec", "vel_media",
          "vel_max", "nome", "percorso", "uploaded", "online_track_id"}},
        {"user_data", {"id", "data_key", "data_value"}},
        {"meteo_simboli", symbols},
        {"meteo_descrizioni",
         {"id", "id_simbolo", "desc_ita", "desc_eng", "desc_fra", "desc_ger", "desc_es"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& r : db->selectQuery(std::string("PRAGMA table_info(") + c.table + ")")) {
            got.push_back(r.at("name"));
        }
        EXPECT_EQ(got, c.columns) << c.table;
    }
    // The one nullable description column.
    for (const auto& r : db->selectQuery("PRAGMA table_info(meteo_descrizioni)")) {
        if (r.at("name") == "id") continue;
        EXPECT_EQ(r.at("notnull"), r.at("name") == "desc_fra" ? "0" : "1") << r.at("name");
    }
    EXPECT_TRUE(fs::exists(dbPath()));
    EXPECT_TRUE(services->files().storageExcludedFromBackup());
}

// The schema is written without syncs; what the app stores after it must
// wait for the disk again, on a new file and on one that was there.
TEST_F(SqlDbTest, WritesAfterTheSchemaAreSynced) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        start();
        auto sync = db->selectQuery("PRAGMA synchronous");
        ASSERT_EQ(sync.size(), 1u);
        EXPECT_EQ(sync[0].at("synchronous"), "2");  // FULL
        auto mode = db->selectQuery("PRAGMA journal_mode");
        ASSERT_EQ(mode.size(), 1u);
        EXPECT_EQ(mode[0].at("journal_mode"), "wal");
        ASSERT_TRUE(loadEnds());
        db.reset();
    }
}

TEST_F(SqlDbTest, UserDataRoundTrips) {
    start();
    struct Step {
        const char* key;
        std::string value;
        std::optional<std::string> expect;
    };
    const std::vector<Step> steps = {
        {"email", "anna@example.it", "anna@example.it"},
        {"email", "", "anna@example.it"},  // empty text leaves the stored value
        {"provincia_id", "1", "1"},
        {"provincia_id", "2", "2"},
        {"nome", "D'Annunzio \"Gabriele\"", "D'Annunzio \"Gabriele\""},
        {"cognome", "x'); DROP TABLE user_data; --", "x'); DROP TABLE user_data; --"},
        {"it's \"a\" key", "v", "v"},
    };
    for (const auto& s : steps) {
        db->saveUserData(s.key, s.value);
        EXPECT_EQ(db->readUserData(s.key), s.expect) << s.key << " = " << s.value;
    }
    EXPECT_EQ(db->readUserData("userid"), std::nullopt);
    auto rows = db->selectQuery("SELECT data_value FROM user_data WHERE data_key = 'provincia_id'");
    ASSERT_EQ(rows.size(), 1u);
    // And it is all still there at the next start.
    ASSERT_TRUE(loadEnds());
    start();
    EXPECT_EQ(db->readUserData("nome"), "D'Annunzio \"Gabriele\"");
    EXPECT_EQ(db->readUserData("provincia_id"), "2");
}

TEST_F(SqlDbTest, SelectQueryJoinsAndFailsQuietly) {
    start();
    ASSERT_TRUE(loadEnds());
    auto rows = db->selectQuery(
        "SELECT * FROM meteo_simboli s JOIN meteo_descrizioni d ON s.id_simbolo = d.id_simbolo");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("zz_icone"), "f4_1");
    EXPECT_EQ(rows[0].at("desc_ita"), "Neve");
    EXPECT_EQ(rows[0].at("desc_fra"), "");
    // The weather screen's look-up, with the code bound.
    const std::string join =
        "SELECT s.zz_icone FROM meteo_simboli s JOIN meteo_descrizioni d ON s.id_simbolo = "
        "d.id_simbolo "
        "WHERE s.id_simbolo = ?";
    ASSERT_EQ(db->selectQuery(join, {"1"}).size(), 1u);
    EXPECT_TRUE(db->selectQuery(join, {"1' OR '1'='1"}).empty());
    EXPECT_TRUE(db->selectQuery(join, {"1", "too many"}).empty());
    EXPECT_TRUE(db->selectQuery("SELECT nope FROM nowhere").empty());
    EXPECT_TRUE(db->selectQuery("SELECT * FROM tracks").empty());
}

TEST_F(SqlDbTest, OneRowEachMakesTwoInsertsOneCommitOneEvent) {
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(0) + symbolRow(7, "  \t") + "\n");
    start();
    EXPECT_TRUE(db->isLoading());
    ASSERT_TRUE(loadEnds());
    services->advance(1000);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(inserted, 2);
    EXPECT_FALSE(db->loadFailed());
    auto rows = db->selectQuery("SELECT * FROM meteo_simboli");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("id"), "1");  // the row index, not the symbol code
    EXPECT_EQ(rows[0].at("id_simbolo"), "7");
    EXPECT_EQ(rows[0].at("tipo_tempo"), "f31_7");  // trimmed
    // A later start finds the tables filled and loads nothing.
    start();
    EXPECT_FALSE(db->isLoading());
    services->advance(1000);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 1);
}

TEST_F(SqlDbTest, PausesAHundredMillisecondsAfterEvery301Inserts) {
    // The count runs on across the files: with 400 symbols the second pause
    // comes after the 202nd description, not after the 301st.
    // On one processor the event thread runs the rows itself; the pauses
    // are the same.
    struct Case {
        int symbols;
        int descriptions;
        Processors processors;
    };
    for (const Case c : {Case{603, 1, Processors::All}, Case{400, 300, Processors::All},
                         Case{400, 300, Processors::One}}) {
        SCOPED_TRACE(std::to_string(c.symbols) + " symbols, " + std::to_string(c.descriptions) +
                     " descriptions" + (c.processors == Processors::One ? ", one processor" : ""));
        fresh();
        OneProcessor pin(c.processors);
        writeApp("3bmeteo_simbolizz.csv", symbolsCsv(c.symbols));
        writeApp("3bmeteo_simbolidesczz.csv", descriptionsCsv(c.descriptions));
        std::vector<double> at;  // clock time of each insert's result
        SqlDb::LoadSettings s;
        s.onInsert = [&](int) { at.push_back(services->clock().now()); };
        start(s);
        rt::Clock& clock = services->clock();
        // Each pause: the worker is idle, nothing moves until exactly 100 ms.
        for (int pauseAfter : {301, 602}) {
            ASSERT_TRUE(runUntil([&] { return inserted == pauseAfter; }));
            const double pausedAt = at.back();
            settle();
            EXPECT_EQ(inserted, pauseAfter) << "went on without the pause";
            clock.advanceTo(pausedAt + 99);
            settle();
            EXPECT_EQ(inserted, pauseAfter) << "pause shorter than 100 ms";
            clock.advanceTo(pausedAt + 100);
            ASSERT_TRUE(answered([&] { return inserted > pauseAfter; }));
            EXPECT_DOUBLE_EQ(at[pauseAfter], pausedAt + 100);
        }
        ASSERT_TRUE(loadEnds());
        EXPECT_EQ(inserted, c.symbols + c.descriptions);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), c.symbols);
        EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), c.descriptions);
    }
}

TEST_F(SqlDbTest, QuickAnswersDoNotHoldOffTheFrames) {
    // With a slice too short for two rows, each frame lets at most the row
    // that opens the slice and the one that uses it up through.
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(40));
    std::map<std::uint64_t, int> rowsInFrame;
    SqlDb::LoadSettings s;
    s.sliceMs = 1e-6;
    s.onInsert = [&](int) { ++rowsInFrame[services->clock().frameCount()]; };
    start(s);
    // The window's clock: its real time is what the slice measures.
    services->clock().setRealTime(true);
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(inserted, 41);
    EXPECT_EQ(ended, 1);
    for (const auto& [frame, n] : rowsInFrame) EXPECT_LE(n, 2) << "frame " << frame;
}

// On the virtual clock the load takes the time its pacing gives: a slice of
// text per frame and the pauses. How long the event thread or the worker
// take in real time changes nothing.
TEST_F(SqlDbTest, OnTheVirtualClockTheLoadTakesThePacingsTimeOnAnyMachine) {
    // A driver that waits for the worker's answers before it moves the clock,
    // as the runner does; returns the clock time at which the load committed.
    auto endTime = [this](SqlDb::LoadSettings s) {
        double endedAt = -1;
        start(s);
        db->addEventListener(SqlDb::END_UPDATE_DB,
                             [&](rt::Event&) { endedAt = services->clock().now(); });
        rt::Clock& clock = services->clock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (db->isLoading() && std::chrono::steady_clock::now() < until) {
            while (db->waitingForWorker() || clock.hasPosted()) {
                if (!clock.hasPosted()) clock.waitForPosted(1000);
                services->flush();
            }
            if (db->isLoading()) services->advance(rt::Clock::FRAME_MS);
        }
        return endedAt;
    };
    // One row each: the symbols are read on the first frame, the
    // descriptions on the second, and the commit comes at once.
    EXPECT_DOUBLE_EQ(endTime({}), 2 * rt::Clock::FRAME_MS);

    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(400));
    writeApp("3bmeteo_simbolidesczz.csv", descriptionsCsv(300));
    db.reset();
    fs::remove_all(root / "storage");
    fs::create_directories(root / "storage");
    const double quick = endTime({});
    // A frame per 1800 characters of each table and two pauses of 100 ms.
    // Each table is read from the first tick after it is handed over: a
    // frame's wait for the first, none for the second when the tick falls
    // at the very instant a pause ended.
    const double F = rt::Clock::FRAME_MS;
    const double frames = std::ceil(symbolsCsv(400).size() / 1800.0) +
                          std::ceil(descriptionsCsv(300).size() / 1800.0);
    EXPECT_GE(quick, (frames - 1) * F + 200 - 1e-6);
    EXPECT_LE(quick, frames * F + 200 + 1e-6);
    // The same load on a slow machine: every answer takes the event thread
    // a while in real time.
    db.reset();
    fs::remove_all(root / "storage");
    fs::create_directories(root / "storage");
    SqlDb::LoadSettings slow;
    slow.onInsert = [](int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    EXPECT_DOUBLE_EQ(endTime(slow), quick);
}

// The shipped tables and the shipped pacing give the commit's time: not
// yet a millisecond before it, done at it.
TEST_F(SqlDbTest, TheFirstStartLoadCommitsExactlyWhenItsPacingEnds) {
    const fs::path packaged = fs::path(TORMELLO_SOURCE_DIR) / "assets" / "data";
    const std::string symbols = readText(packaged / "3bmeteo_simbolizz.csv");
    const std::string descriptions = readText(packaged / "3bmeteo_simbolidesczz.csv");
    ASSERT_FALSE(symbols.empty());
    ASSERT_FALSE(descriptions.empty());
    struct Case {
        const char* what;
        std::string symbols;
        std::string descriptions;
    };
    const Case cases[] = {
        {"the packaged tables", symbols, descriptions},
        // The first pause falls inside the first table, so a pause's end
        // hands over the second; the second pause falls inside the second.
        {"400 symbols and 300 descriptions", symbolsCsv(400), descriptionsCsv(300)},
        // The 301st insert is the first table's last: its pause hands over
        // the second, and 600 inserts in all make no second pause.
        {"301 symbols and 299 descriptions", symbolsCsv(301), descriptionsCsv(299)},
    };
    for (const Case& c : cases) {
        for (const Processors p : {Processors::All, Processors::One}) {
            SCOPED_TRACE(std::string(c.what) +
                         (p == Processors::One ? ", one processor" : ", all processors"));
            fresh();
            writeApp("3bmeteo_simbolizz.csv", c.symbols);
            writeApp("3bmeteo_simbolidesczz.csv", c.descriptions);
            const double T = pacedCommitTime({c.symbols, c.descriptions});
            OneProcessor pin(p);
            start();
            ASSERT_EQ(services->clock().now(), 0);
            services->advance(T - 1);
            EXPECT_TRUE(db->isLoading());
            EXPECT_EQ(ended, 0);
            EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 0);
            EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), 0);
            services->advance(1);
            EXPECT_FALSE(db->isLoading()) << "not committed at " << T << " ms";
            EXPECT_EQ(ended, 1);
            EXPECT_FALSE(db->loadFailed());
            const auto rows = [](const std::string& t) {
                return static_cast<int>(std::count(t.begin(), t.end(), '\n')) - 1;
            };
            EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), rows(c.symbols));
            EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), rows(c.descriptions));
        }
    }
}

// The event thread runs the rows, on one processor as on many, except the
// first, which takes the file and may wait for another writer, and so waits
// on the worker.
TEST_F(SqlDbTest, TheEventThreadRunsTheRowsAfterTheFirst) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(addInsertThreadFunction));
    for (const Processors p : {Processors::All, Processors::One}) {
        SCOPED_TRACE(p == Processors::One ? "one processor" : "all processors");
        // The tables, empty: a start whose first table is missing makes them.
        fresh();
        fs::remove(root / "app" / "data" / "3bmeteo_simbolizz.csv");
        start();
        ASSERT_TRUE(loadEnds());
        ASSERT_TRUE(db->loadFailed());
        db.reset();
        sqlite3* own = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dbPath().c_str(), &own, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        for (const char* table : {"meteo_simboli", "meteo_descrizioni"}) {
            const std::string sql = std::string("CREATE TRIGGER mark_") + table +
                                    " AFTER INSERT ON " + table +
                                    " BEGIN SELECT insert_thread(); END";
            EXPECT_EQ(sqlite3_exec(own, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(own);
        writeApp("3bmeteo_simbolizz.csv", symbolsCsv(3));
        writeApp("3bmeteo_simbolidesczz.csv", descriptionsCsv(2));
        {
            std::lock_guard lock(insertThreadsMutex);
            insertThreads.clear();
        }
        OneProcessor pin(p);
        start();
        ASSERT_TRUE(loadEnds());
        EXPECT_EQ(ended, 1);
        std::lock_guard lock(insertThreadsMutex);
        ASSERT_EQ(insertThreads.size(), 5u);
        const std::thread::id eventThread = std::this_thread::get_id();
        EXPECT_NE(insertThreads[0], eventThread);
        for (std::size_t i = 1; i < insertThreads.size(); ++i) {
            EXPECT_EQ(insertThreads[i], eventThread) << "insert " << i + 1;
        }
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(addInsertThreadFunction));
}

// An app that goes away mid-load owes the clock no answer: the clock that
// drove the load goes on at once.
TEST_F(SqlDbTest, ALoadThatGoesAwayMidWayOwesTheClockNothing) {
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(40));
    // Gone with its first job still queued, or with a row on the worker.
    for (const int after : {0, 10}) {
        SCOPED_TRACE("gone after " + std::to_string(after) + " inserts");
        fresh();
        SqlDb::LoadSettings s;
        s.onInsert = [&](int n) {
            if (n == after) services->clock().post([&] { db.reset(); });
        };
        start(s);
        if (after == 0)
            db.reset();
        else
            ASSERT_TRUE(runUntil([&] { return !db; }));
        ASSERT_EQ(services->clock().expectedAnswers(), 0u);
        services->advance(1000);
    }
}

TEST_F(SqlDbTest, ABadRowRollsTheLoadBackAndTheNextStartRetries) {
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(3));
    writeApp("3bmeteo_simbolidesczz.csv",
             std::string(ONE_DESCRIPTION) + "2;Pioggia;Rain;Pluie;Regen\n3;a;b;c;d;e\n");
    start();
    ASSERT_TRUE(loadEnds());
    services->advance(1000);
    EXPECT_TRUE(db->loadFailed());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 0);
    EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), 0);
    // The transaction was given back: ordinary writes go through.
    db->saveUserData("email", "a@b.it");
    EXPECT_TRUE(db->lastWriteOk());
    EXPECT_EQ(db->deferredWrites(), 0);

    writeApp("3bmeteo_simbolidesczz.csv",
             std::string(ONE_DESCRIPTION) + "2;Pioggia;Rain;Pluie;Regen;Lluvia\n");
    start();
    EXPECT_TRUE(db->isLoading());
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 3);
    EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), 2);
    EXPECT_EQ(db->readUserData("email"), "a@b.it");
}

TEST_F(SqlDbTest, AWriteDuringTheLoadIsKeptAndWrittenAfterIt) {
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(400));
    db.reset();
    start();
    db->saveUserData("email", "old@b.it");
    ASSERT_TRUE(runUntil([&] { return inserted == 301; }));
    // The load's transaction holds the write lock now, during its pause.
    db->saveUserData("email", "new@b.it");
    EXPECT_FALSE(db->lastWriteOk());
    EXPECT_EQ(db->deferredWrites(), 1);
    EXPECT_EQ(db->readUserData("email"), "new@b.it");
    EXPECT_TRUE(fs::exists(root / "storage" / SqlDb::pendingFileName()));
    services->advance(100);
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(db->deferredWrites(), 0);
    EXPECT_FALSE(fs::exists(root / "storage" / SqlDb::pendingFileName()));
    start();
    EXPECT_EQ(db->readUserData("email"), "new@b.it");
}

TEST_F(SqlDbTest, AnotherWriterHoldingTheFileBrieflyDoesNotFailTheLoad) {
    // Another process's write can hold the file at the moment the load's
    // first insert asks for it; the load waits for it rather than giving up,
    // on one processor as on many.
    for (const Processors p : {Processors::All, Processors::One}) {
        SCOPED_TRACE(p == Processors::One ? "one processor" : "all processors");
        fresh();
        OneProcessor pin(p);
        std::atomic<bool> released{false};
        bool firstAfterRelease = false;
        SqlDb::LoadSettings s;
        s.onInsert = [&](int n) {
            if (n == 1) firstAfterRelease = released;
        };
        start(s);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(dbPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            released = true;
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        });
        const bool ends = loadEnds();
        holder.join();
        ASSERT_TRUE(ends);
        EXPECT_FALSE(db->loadFailed()) << "the load gave up on a busy file";
        EXPECT_TRUE(firstAfterRelease);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 1);
        EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), 1);
    }
}

TEST_F(SqlDbTest, MissingTableFileLeavesTheTablesEmptyAndTheAppRunning) {
    fs::remove(root / "app" / "data" / "3bmeteo_simbolidesczz.csv");
    start();
    ASSERT_TRUE(loadEnds());
    EXPECT_TRUE(db->loadFailed());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 0);
    db->saveUserData("provincia_id", "1");
    EXPECT_EQ(db->readUserData("provincia_id"), "1");
}

TEST_F(SqlDbTest, ADatabaseThatCannotBeOpenedAnswersNoData) {
    fs::create_directories(dbPath());  // a folder where the file should be
    start();
    EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(db->isLoading());
    db->saveUserData("email", "a@b.it");
    EXPECT_FALSE(db->lastWriteOk());
    EXPECT_EQ(db->readUserData("email"), std::nullopt);
    EXPECT_TRUE(db->selectQuery("SELECT 1").empty());
}

TEST_F(SqlDbTest, AFileThatIsNoDatabaseIsSetAsideAndANewOneMade) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"foreign bytes", std::string(5000, '\x5a')},
        {"a database header over garbage",
         std::string("SQLite format 3\0", 16) + std::string(8000, '\xa5')},
    };
    for (const auto& [name, bytes] : cases) {
        db.reset();
        services.reset();
        fs::remove_all(root / "storage");
        fs::create_directories(root / "storage");
        std::ofstream(dbPath(), std::ios::binary) << bytes;
        start();
        ASSERT_TRUE(loadEnds()) << name;
        EXPECT_EQ(ended, 1) << name;
        EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 1) << name;
        db->saveUserData("provincia_id", "2");
        EXPECT_TRUE(db->lastWriteOk()) << name;
        EXPECT_EQ(db->readUserData("provincia_id"), "2") << name;
        // The unreadable file is kept as it was, beside the new one.
        std::ifstream kept(dbPath() + ".corrupt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytes) << name;
    }
}

TEST_F(SqlDbTest, KilledDuringTheLoadTheNextStartLoadsBothTablesWhole) {
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(500));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SqlDb::LoadSettings s;
        s.onInsert = [](int n) {
            if (n == 450) ::kill(::getpid(), SIGKILL);
        };
        start(s);
        runUntil([] { return false; });
        ::_exit(0);  // not reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 0);
    EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), 0);
    start();
    EXPECT_TRUE(db->isLoading());
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 500);
    EXPECT_EQ(countRows(dbPath(), "meteo_descrizioni"), 1);
}

TEST_F(SqlDbTest, AWriteKeptBackByALoadThatIsKilledReachesTheDatabaseAtTheNextStart) {
    writeApp("3bmeteo_simbolizz.csv", symbolsCsv(500));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SqlDb::LoadSettings s;
        s.onInsert = [this](int n) {
            // The registration saves while the load holds the database.
            if (n == 301) db->saveUserData("email", "new@b.it");
            if (n == 301 && db->deferredWrites() != 1) ::_exit(3);
            if (n == 450) ::kill(::getpid(), SIGKILL);
        };
        start(s);
        runUntil([] { return false; });
        ::_exit(0);  // not reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(countRows(dbPath(), "user_data"), 0);
    start();
    // In the database before the new load takes it, and no longer kept aside.
    EXPECT_EQ(countRows(dbPath(), "user_data"), 1);
    EXPECT_EQ(db->deferredWrites(), 0);
    EXPECT_FALSE(fs::exists(root / "storage" / SqlDb::pendingFileName()));
    EXPECT_TRUE(db->isLoading());
    ASSERT_TRUE(loadEnds());
    db.reset();
    start();
    EXPECT_EQ(db->readUserData("email"), "new@b.it");
}

TEST_F(SqlDbTest, PackagedTablesLoadWhole) {
    headless::TestServicesOptions o;
    o.storageDir = (root / "storage").string();
    services = std::make_unique<headless::TestServices>(o);
    db = std::make_unique<SqlDb>();
    int events = 0;
    db->addEventListener(SqlDb::END_UPDATE_DB, [&](rt::Event&) { ++events; });
    db->createDb();
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(events, 1);
    const auto joined = db->selectQuery(
        "SELECT s.id_simbolo, s.zz_icone, d.desc_ita FROM meteo_simboli s "
        "JOIN meteo_descrizioni d ON s.id_simbolo = d.id_simbolo");
    ASSERT_GE(joined.size(), 20u);
    EXPECT_EQ(joined.size(), db->selectQuery("SELECT id FROM meteo_simboli").size());
    for (const auto& r : joined) {
        EXPECT_FALSE(r.at("zz_icone").empty()) << r.at("id_simbolo");
        EXPECT_FALSE(r.at("desc_ita").empty()) << r.at("id_simbolo");
    }
    // The file is an ordinary database for the sqlite3 tool.
    db.reset();
    const std::string cmd =
        "sqlite3 " + dbPath() +
        " 'SELECT count(*) FROM meteo_simboli; SELECT count(*) FROM meteo_descrizioni' 2>&1";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256] = {0};
        std::string out;
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
        const std::string n = std::to_string(joined.size());
        EXPECT_EQ(out, n + "\n" + n + "\n");
    }
}

TEST_F(SqlDbTest, PrefsAreAbsentUntilWrittenAndSurviveARestart) {
    start();
    const std::string prefsPath = (root / "storage" / "local_prefs.json").string();
    auto prefs = std::make_unique<rt::KeyValueStoreFile>(prefsPath);
    services->setPrefs(prefs.get());
    const nlohmann::json absent = db->readPrefsValue("legendaVisualizzata");
    EXPECT_TRUE(absent.is_null());
    EXPECT_NE(absent, true);
    EXPECT_NE(absent, false);
    db->writePrefsValue("legendaVisualizzata", false);
    EXPECT_EQ(db->readPrefsValue("legendaVisualizzata"), false);
    db->writePrefsValue("lastMeteoDate", "2026-01-15 09:00:00");
    // No flush step: the value is on disk already.
    prefs = std::make_unique<rt::KeyValueStoreFile>(prefsPath);
    services->setPrefs(prefs.get());
    EXPECT_EQ(db->readPrefsValue("legendaVisualizzata"), false);
    EXPECT_EQ(db->readPrefsValue("lastMeteoDate"), "2026-01-15 09:00:00");
    services->setPrefs(nullptr);
}

}  // namespace

TEST_F(SqlDbTest, TwoDamagedPagesAreFoundAtOpenAndTheAppGoesOnAnew) {
    start();
    ASSERT_TRUE(loadEnds());
    db->saveUserData("provincia_id", "2");
    for (int i = 0; i < 400; ++i) db->saveUserData("k" + std::to_string(i), std::string(100, 'v'));
    db.reset();
    services.reset();
    ASSERT_GT(fs::file_size(dbPath()), 6u * 4096);
    ASSERT_EQ(countRows(dbPath(), "meteo_simboli"), 1);
    // Pages 4 and 5 overwritten, as a failing flash chip or a careless tool might.
    std::string noise(2 * 4096, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    {
        std::fstream f(dbPath(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3 * 4096);
        f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    start();
    EXPECT_EQ(db->filesSetAside(), 1);
    EXPECT_TRUE(fs::exists(dbPath() + ".corrupt"));
    EXPECT_FALSE(db->readUserData("provincia_id")) << "the stored province went with the file";
    EXPECT_TRUE(db->isLoading()) << "the symbol tables load again";
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 1);
    db->saveUserData("provincia_id", "1");
    EXPECT_EQ(db->readUserData("provincia_id"), "1");

    // A whole file opens without any check failing it.
    start();
    EXPECT_EQ(db->filesSetAside(), 0);
    EXPECT_EQ(db->readUserData("provincia_id"), "1");
}

TEST_F(SqlDbTest, DamageMetByAQueryIsSetAsideAndTheNextWriteLands) {
    start();
    ASSERT_TRUE(loadEnds());
    db->saveUserData("email", "anna@example.it");
    EXPECT_EQ(db->filesSetAside(), 0);
    ASSERT_NO_FATAL_FAILURE(pointUserTableAtAMissingPage(dbPath()));

    EXPECT_FALSE(db->readUserData("email"));
    EXPECT_EQ(db->filesSetAside(), 1);
    EXPECT_TRUE(fs::exists(dbPath() + ".corrupt"));
    // The new file takes writes at once, and the weather tables are there
    // again at the next start.
    db->saveUserData("email", "bruno@example.it");
    EXPECT_TRUE(db->lastWriteOk());
    EXPECT_EQ(db->readUserData("email"), "bruno@example.it");
    EXPECT_TRUE(db->selectQuery("Select id from meteo_simboli").empty());
    EXPECT_EQ(db->filesSetAside(), 1) << "an empty table is no damage";
    start();
    ASSERT_TRUE(loadEnds());
    EXPECT_EQ(countRows(dbPath(), "meteo_simboli"), 1);
    EXPECT_EQ(db->readUserData("email"), "bruno@example.it");
}

TEST_F(SqlDbTest, AWriteThatMeetsDamageIsMadeOnTheNewFile) {
    start();
    ASSERT_TRUE(loadEnds());
    ASSERT_NO_FATAL_FAILURE(pointUserTableAtAMissingPage(dbPath()));
    db->saveUserData("provincia_id", "2");
    EXPECT_TRUE(db->lastWriteOk());
    EXPECT_EQ(db->filesSetAside(), 1);
    EXPECT_EQ(db->readUserData("provincia_id"), "2");
}
