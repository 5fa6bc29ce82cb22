#include "zz/SqlDb.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/events/EventTypes.h"
#include "runtime/services/Files.h"
#include "runtime/services/KeyValueStore.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "zz/Globals.h"
#include "zz/Utils/CSVToArrayAsync.h"

namespace {

// ---- A thin RAII layer over the C API ----

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept {
        std::swap(stmt_, o.stmt_);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    bool bind(int index, std::string_view text) {
        return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // The text must stay alive and unchanged until the statement is reset.
    bool bindStatic(int index, std::string_view text) {
        return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_STATIC) == SQLITE_OK;
    }
    bool bind(int index, sqlite3_int64 value) {
        return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    }
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
  public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const std::string& path) {
        close();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            close();
            return false;
        }
        return true;
    }
    void close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    bool exec(const std::string& sql) {
        return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

  private:
    sqlite3* db_ = nullptr;
};

// ---- Schema ----

const char* const SYMBOL_COLUMNS[] = {
    "id_simbolo",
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
    "tipo_tempo",
};
const char* const DESCRIPTION_COLUMNS[] = {"id_simbolo", "desc_ita", "desc_eng",
                                           "desc_fra",   "desc_ger", "desc_es"};

std::string symbolsTableSql() {
    std::string sql =
        "CREATE TABLE IF NOT EXISTS meteo_simboli (id INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const char* c : SYMBOL_COLUMNS) sql += std::string(", ") + c + " TEXT NOT NULL";
    return sql + ")";
}

const char* const TRACKS_SQL =
    "CREATE TABLE IF NOT EXISTS tracks (tracks_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "start_date DATE, end_date DATE, distance_km REAL, duration_sec REAL, vel_media REAL, "
    "vel_max REAL, nome TEXT, percorso TEXT, uploaded INTEGER NOT NULL DEFAULT 0, "
    "online_track_id INTEGER NULL)";
const char* const USER_DATA_SQL =
    "CREATE TABLE IF NOT EXISTS user_data (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "data_key TEXT UNIQUE, data_value TEXT)";
const char* const DESCRIPTIONS_SQL =
    "CREATE TABLE IF NOT EXISTS meteo_descrizioni (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "id_simbolo TEXT NOT NULL, desc_ita TEXT NOT NULL, desc_eng TEXT NOT NULL, desc_fra TEXT, "
    "desc_ger TEXT NOT NULL, desc_es TEXT NOT NULL)";

template <std::size_t N>
std::string insertSql(const char* table, const char* const (&columns)[N]) {
    std::string sql = std::string("INSERT INTO ") + table + " (id";
    std::string values = "?";
    for (const char* c : columns) {
        sql += std::string(", ") + c;
        values += ", ?";
    }
    return sql + ") VALUES (" + values + ")";
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A file whose pages cannot be read: nothing in it comes back, now or at
// any later start.
bool isDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// SQLITE_OK, or the code of the first statement that failed.
int createSchema(Connection& db) {
    // The schema goes in without waiting for the disk: a start that finds
    // it missing or damaged writes it again. On a first start its ten syncs
    // were a third of the time to the first frame. What is written after
    // it is synced as before.
    db.exec("PRAGMA synchronous=OFF");
    // WAL lets this connection read while the load's transaction is open.
    db.exec("PRAGMA journal_mode=WAL");
    int rc = SQLITE_OK;
    for (const std::string& sql : {std::string(TRACKS_SQL), std::string(USER_DATA_SQL),
                                   symbolsTableSql(), std::string(DESCRIPTIONS_SQL)}) {
        if (!db.exec(sql) && rc == SQLITE_OK) rc = sqlite3_errcode(db.get());
    }
    db.exec("PRAGMA synchronous=FULL");
    return rc;
}

// The schema, then a check of every page: the file is small, so this costs
// about a millisecond at a start, and damage found now cannot turn into a
// blank screen later.
bool damagedAtOpen(Connection& db) {
    if (const int rc = createSchema(db); rc != SQLITE_OK) return isDamage(rc);
    Statement check(db.get(), "PRAGMA quick_check(1)");
    if (!check) return isDamage(sqlite3_errcode(db.get()));
    const int rc = check.step();
    if (rc != SQLITE_ROW) return isDamage(rc);
    const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
    return !verdict || std::string_view(reinterpret_cast<const char*>(verdict)) != "ok";
}

// The damaged file and its companions keep their bytes under another name.
void setAside(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string from = path + suffix;
        if (std::filesystem::exists(from, ec))
            std::filesystem::rename(from, path + ".corrupt" + suffix, ec);
    }
}

// ---- The worker that owns the load's connection ----
//
// Jobs run in order on one thread. Rows have a lane of their own: the load
// sends one row at a time and waits for its answer, so a row is handed over
// as a bare index, without a queue or an allocation. The worker sleeps
// until a row or a job comes and is woken for it. It never spins: a spin
// holds a processor that others on a busy machine need, and on a single
// processor it is the very one the row's sender needs.
class Worker {
  public:
    explicit Worker(std::function<void(std::int64_t)> runRow)
        : runRow_(std::move(runRow)), thread_([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void push(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    void pushRow(std::int64_t index) {
        {
            std::lock_guard lock(mutex_);
            row_ = index;
        }
        cv_.notify_one();
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || row_ >= 0 || !jobs_.empty(); });
            if (stop_) return;
            if (row_ >= 0) {
                const std::int64_t index = row_;
                row_ = -1;
                lock.unlock();
                runRow_(index);
                lock.lock();
                continue;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::function<void(std::int64_t)> runRow_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::int64_t row_ = -1;
    bool stop_ = false;
    std::thread thread_;
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

// ---- The bulk load ----

struct BulkLoad {
    enum class Target { Symbols, Descriptions };

    SqlDb::LoadSettings settings;
    std::string dbPath;
    rt::EventDispatcher* frameSource;
    std::function<void(bool committed)> finished;

    // Worker side: touched only by jobs.
    Connection conn;
    Statement insert;
    std::size_t insertColumns = 0;

    // Event thread side.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    rt::EventDispatcher ownFrames;
    rt::TimerHandle frameTicks = 0;
    std::unique_ptr<CSVToArrayAsync> reader;
    std::shared_ptr<const Rows> rows;
    Target target = Target::Symbols;
    bool hasNext = true;
    std::size_t index = 1;
    int count = 0;
    int inserted = 0;
    rt::TimerHandle pause = 0;
    bool stopped = false;
    std::uint64_t asked = 0;
    std::uint64_t sliceFrame = ~std::uint64_t{0};
    std::chrono::steady_clock::time_point sliceStart;
    rt::TimerHandle frameWait = 0;
    std::atomic<std::uint64_t> answeredCount{0};

    // What the worker answers for a row, read on the event thread once the
    // posted callback runs. The callback carries only the load's address
    // and generation, small enough to travel without an allocation, and
    // finds the load gone when it was destroyed meanwhile.
    bool rowOk = false;
    std::string rowError;
    std::uint32_t generation = ++lastGeneration();
    static std::uint32_t& lastGeneration() {
        static std::uint32_t n = 0;
        return n;
    }
    static std::map<const BulkLoad*, std::uint32_t>& live() {
        static std::map<const BulkLoad*, std::uint32_t> loads;
        return loads;
    }
    std::shared_ptr<const Rows> workerRows;
    rt::Clock* clock = &rt::Runtime::clock();
    // A row handed to the worker and back costs two thread switches: on one
    // processor any runnable task may take it first at each, and with spare
    // processors each wakes an idle one, several times the insert itself.
    // So the event thread runs the rows. The answer still comes back as
    // posted work in order and the next row still waits for it: one
    // statement in flight, the same pauses and frames, and in the window
    // the real-time slice bounds what a frame gives the load. The first
    // insert takes the write lock and may wait for another writer, so it
    // goes to the worker; once the transaction holds the lock, an insert
    // has nothing to wait for.
    // Declared last: joined first, before the connection it uses goes.
    std::unique_ptr<Worker> worker =
        std::make_unique<Worker>([this](std::int64_t at) { runRow(static_cast<std::size_t>(at)); });

    BulkLoad(SqlDb::LoadSettings settings, std::string dbPath, rt::EventDispatcher* frameSource,
             std::function<void(bool)> finished)
        : settings(std::move(settings)),
          dbPath(std::move(dbPath)),
          frameSource(frameSource),
          finished(std::move(finished)) {
        live()[this] = generation;
    }

    ~BulkLoad() {
        *alive = false;
        reader.reset();
        if (frameTicks) clock->removeFrameListener(frameTicks);
        if (pause) clock->cancel(pause);
        if (frameWait) clock->removeFrameListener(frameWait);
        worker.reset();
        // What the worker dropped unrun will never answer.
        clock->forgetAnswers(asked - answeredCount.load(std::memory_order_acquire));
        live().erase(this);
    }

    // Runs job on the worker, then answer(ok, error) on the event thread
    // unless the load was stopped meanwhile.
    void ask(std::function<bool(std::string&)> job,
             std::function<void(bool, const std::string&)> answer) {
        ++asked;
        clock->expectAnswer();
        std::weak_ptr<bool> token = alive;
        worker->push([this, job = std::move(job), answer = std::move(answer), token]() mutable {
            std::string error;
            bool ok = job(error);
            clock->postAnswer([answer = std::move(answer), token, ok, error] {
                if (auto a = token.lock(); a && *a) answer(ok, error);
            });
            answeredCount.fetch_add(1, std::memory_order_release);
        });
    }

    void start() {
        ask(
            [this](std::string& error) {
                if (!conn.open(dbPath)) {
                    error = conn.error();
                    return false;
                }
                // An ordinary write may hold the file for a moment when the
                // first insert asks for it; waiting here costs the event
                // thread nothing, giving up would cost the whole load.
                sqlite3_busy_timeout(conn.get(), 5000);
                // The whole load is one transaction: keep its pages in memory
                // rather than spilling them before the commit.
                conn.exec("PRAGMA cache_size=-32768");
                // The commit only appends to the log; copying it into the
                // file is left for after the load, off its critical path.
                conn.exec("PRAGMA wal_autocheckpoint=0");
                // No flush at the commit: the log stays consistent, and should
                // a power cut undo the commit, the tables are empty again and
                // the next start loads them anew.
                conn.exec("PRAGMA synchronous=NORMAL");
                return true;
            },
            [this](bool ok, const std::string&) { ok ? opened() : fail(); });
    }

    void opened() {
        rt::EventDispatcher* source = frameSource;
        if (!source) {
            // The clock's frame ticks, the same 60 per second the display sees.
            frameTicks = clock->addFrameListener(
                [this] { ownFrames.dispatchEvent(rt::EventType::ENTER_FRAME); });
            source = &ownFrames;
        }
        reader = std::make_unique<CSVToArrayAsync>(*source);
        reader->addEventListener(CSVToArrayAsync::PARSE_COMPLETE_EVENT,
                                 [this](rt::Event&) { parsed(); });
        ask(
            [this](std::string& error) {
                if (!conn.exec("BEGIN")) {
                    error = conn.error();
                    return false;
                }
                return true;
            },
            [this](bool ok, const std::string&) { ok ? readFile() : fail(); });
    }

    void readFile() {
        const std::string& name =
            target == Target::Symbols ? settings.symbolsFile : settings.descriptionsFile;
        std::optional<std::string> text = rt::Runtime::files().readApp(settings.csvPath + name);
        if (!text) {
            fail();
            return;
        }
        reader->startParse(std::move(*text), ';');
    }

    void parsed() {
        rows = std::make_shared<const Rows>(std::move(reader->finalData));
        reader->finalData.clear();
        index = 1;
        const bool symbols = target == Target::Symbols;
        ask(
            [this, symbols](std::string& error) {
                insert = Statement(conn.get(),
                                   symbols ? insertSql("meteo_simboli", SYMBOL_COLUMNS)
                                           : insertSql("meteo_descrizioni", DESCRIPTION_COLUMNS));
                insertColumns =
                    symbols ? std::size(SYMBOL_COLUMNS) : std::size(DESCRIPTION_COLUMNS);
                if (!insert) {
                    error = conn.error();
                    return false;
                }
                return true;
            },
            [this](bool ok, const std::string&) { ok ? next() : fail(); });
    }

    void next() {
        pause = 0;
        if (index >= rows->size()) {
            endOfFile();
            return;
        }
        ++asked;
        clock->expectAnswer();
        if (workerRows != rows) workerRows = rows;
        const std::size_t at = index++;
        if (inserted > 0) {
            runRow(at);
            return;
        }
        worker->pushRow(static_cast<std::int64_t>(at));
    }

    // One row into the prepared insert: the first on the worker, the rest
    // on the event thread.
    void runRow(std::size_t at) {
        const auto& row = (*workerRows)[at];
        bool ok = false;
        std::string error;
        if (row.size() != insertColumns) {
            error = "row " + std::to_string(at) + " has " + std::to_string(row.size()) +
                    " fields, not " + std::to_string(insertColumns);
        } else {
            insert.bind(1, static_cast<sqlite3_int64>(at));
            for (std::size_t i = 0; i < row.size(); ++i) {
                insert.bindStatic(static_cast<int>(i) + 2, trim(row[i]));
            }
            ok = insert.step() == SQLITE_DONE;
            if (!ok) error = conn.error();
            // Every parameter is bound again for the next row.
            sqlite3_reset(insert.get());
        }
        rowOk = ok;
        rowError = std::move(error);
        clock->postAnswer([load = this, generation = generation] {
            auto it = live().find(load);
            if (it != live().end() && it->second == generation) load->rowAnswered();
        });
        answeredCount.fetch_add(1, std::memory_order_release);
    }

    void rowAnswered() { rowOk ? insertDone() : fail(); }

    void insertDone() {
        ++inserted;
        if (settings.onInsert) settings.onInsert(inserted);
        if (++count > settings.insertsBeforePause) {
            count = 0;
            if (settings.pauseMs > 0) {
                pause = clock->callLater(settings.pauseMs, [this] { next(); });
                return;
            }
        }
        // Answers that come back quickly chain on the event thread without
        // a frame in between; past the slice, the next row waits for a frame.
        if (!clock->isRealTime()) {
            next();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (clock->frameCount() != sliceFrame) {
            sliceFrame = clock->frameCount();
            sliceStart = now;
        } else if (settings.sliceMs > 0 &&
                   now - sliceStart > std::chrono::duration<double, std::milli>(settings.sliceMs)) {
            frameWait = clock->addFrameListener([this] {
                clock->removeFrameListener(frameWait);
                frameWait = 0;
                next();
            });
            return;
        }
        next();
    }

    void endOfFile() {
        rows.reset();
        index = 1;
        if (hasNext) {
            hasNext = false;
            target = Target::Descriptions;
            readFile();
            return;
        }
        stopped = true;
        ask(
            [this](std::string& error) {
                insert = Statement();
                if (!conn.exec("COMMIT")) {
                    error = conn.error();
                    conn.exec("ROLLBACK");
                    return false;
                }
                return true;
            },
            [this](bool ok, const std::string&) {
                if (ok) worker->push([this] { conn.exec("PRAGMA wal_checkpoint(PASSIVE)"); });
                end(ok);
            });
    }

    // Stops handling results, gives the transaction back and reports.
    void fail() {
        if (stopped) return;
        stopped = true;
        rows.reset();
        if (pause) clock->cancel(pause);
        pause = 0;
        ask(
            [this](std::string&) {
                insert = Statement();
                if (conn) conn.exec("ROLLBACK");
                return true;
            },
            [this](bool, const std::string&) { end(false); });
    }

    // The reader and its frames are no longer needed; the connection stays.
    void end(bool committed) {
        if (frameTicks) clock->removeFrameListener(frameTicks);
        frameTicks = 0;
        reader.reset();
        finished(committed);
    }
};

// ---- SqlDb ----

struct SqlDb::Impl {
    LoadSettings settings;
    Connection db;
    rt::EventDispatcher* frameSource = nullptr;
    std::unique_ptr<BulkLoad> load;
    bool loading = false;
    bool loadFailed = false;
    bool lastWriteOk = false;
    // Writes that met the load's lock, in order; written when it ends.
    std::vector<std::pair<std::string, std::string>> deferred;
    std::string path;
    bool recovering = false;
    int setAsideCount = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

SqlDb::SqlDb() : impl_(std::make_unique<Impl>()) {}

SqlDb::~SqlDb() = default;

std::string SqlDb::fileName() {
    return "data" + Globals::dbFileName;
}

void SqlDb::setLoadSettings(const LoadSettings& settings) {
    impl_->settings = settings;
}
void SqlDb::setFrameSource(rt::EventDispatcher* source) {
    impl_->frameSource = source;
}
bool SqlDb::isOpen() const {
    return static_cast<bool>(impl_->db);
}
bool SqlDb::isLoading() const {
    return impl_->loading;
}
bool SqlDb::waitingForWorker() const {
    const BulkLoad* load = impl_->load.get();
    return load && load->answeredCount.load(std::memory_order_acquire) < load->asked;
}
bool SqlDb::loadFailed() const {
    return impl_->loadFailed;
}
bool SqlDb::lastWriteOk() const {
    return impl_->lastWriteOk;
}
int SqlDb::deferredWrites() const {
    return static_cast<int>(impl_->deferred.size());
}

void SqlDb::createDb() {
    rt::Files& files = rt::Runtime::files();
    files.setStorageExcludedFromBackup(true);
    const std::string path = files.storagePath(fileName());
    impl_->path = path;
    // Without a database the app still runs: user data reads as absent,
    // writes are dropped and the weather screen finds no symbols.
    if (!impl_->db.open(path)) return;
    // A damaged file would fail statements in every run, and with them the
    // stored province. Nothing in it can be trusted, so it is set aside,
    // untouched, and the app goes on with a new one.
    if (damagedAtOpen(impl_->db)) {
        impl_->db.close();
        setAside(path);
        ++impl_->setAsideCount;
        if (!impl_->db.open(path)) return;
        createSchema(impl_->db);
    }
    // Writes kept back by a load that was cut short reach the database now,
    // before a new load can hold it.
    replayPendingWrites();
    if (!selectQuery("Select id from meteo_simboli").empty()) return;
    if (impl_->load) return;

    impl_->loading = true;
    impl_->load = std::make_unique<BulkLoad>(impl_->settings, path, impl_->frameSource,
                                             [this](bool committed) {
                                                 impl_->loading = false;
                                                 impl_->loadFailed = !committed;
                                                 // The load's connection stays, idle, until the end
                                                 // of the run.
                                                 auto pending = std::move(impl_->deferred);
                                                 impl_->deferred.clear();
                                                 writeBack(pending);
                                                 if (committed) dispatchEvent(END_UPDATE_DB);
                                             });
    impl_->load->start();
}

bool SqlDb::recoverFrom(int rc) {
    if (!isDamage(rc) || impl_->recovering || impl_->path.empty()) return false;
    impl_->recovering = true;
    // Statements still open on the old connection finish on it; it closes
    // when they are gone. A load running on the old file goes on there and
    // its tables are loaded again at the next start.
    impl_->db.close();
    setAside(impl_->path);
    ++impl_->setAsideCount;
    const bool open = impl_->db.open(impl_->path) && createSchema(impl_->db) == SQLITE_OK;
    impl_->recovering = false;
    return open;
}

int SqlDb::filesSetAside() const {
    return impl_->setAsideCount;
}

std::optional<std::string> SqlDb::readUserData(const std::string& key) {
    for (auto it = impl_->deferred.rbegin(); it != impl_->deferred.rend(); ++it) {
        if (it->first == key) return it->second;
    }
    if (!impl_->db) return std::nullopt;
    Statement st(impl_->db.get(), "SELECT data_value FROM user_data WHERE data_key = ?");
    if (!st) {
        recoverFrom(sqlite3_errcode(impl_->db.get()));
        return std::nullopt;
    }
    if (!st.bind(1, key)) return std::nullopt;
    if (const int rc = st.step(); rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE) recoverFrom(rc);
        return std::nullopt;
    }
    const unsigned char* v = sqlite3_column_text(st.get(), 0);
    const int n = sqlite3_column_bytes(st.get(), 0);
    return v ? std::string(reinterpret_cast<const char*>(v), static_cast<std::size_t>(n)) : "";
}

void SqlDb::saveUserData(const std::string& key, const std::string& value) {
    impl_->lastWriteOk = false;
    if (value.empty() || !impl_->db) return;
    Statement st(impl_->db.get(),
                 "INSERT OR REPLACE INTO user_data (data_key, data_value) VALUES (?, ?)");
    if (!st) {
        // On a new file the value is not lost.
        if (recoverFrom(sqlite3_errcode(impl_->db.get()))) saveUserData(key, value);
        return;
    }
    if (!st.bind(1, key) || !st.bind(2, value)) return;
    const int rc = st.step();
    if (rc == SQLITE_DONE) {
        impl_->lastWriteOk = true;
        return;
    }
    if (recoverFrom(rc)) {
        saveUserData(key, value);
        return;
    }
    // The load holds the write lock until its commit; keep the value and
    // write it then. A failed statement changed nothing.
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && impl_->loading) {
        impl_->deferred.emplace_back(key, value);
        // Kept on disk too until it reaches the database: the load may be
        // cut short by the system, and the registration's data with it.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [k, v] : impl_->deferred) list.push_back({k, v});
        rt::Runtime::files().writeStorage(pendingFileName(), list.dump());
    }
}

std::string SqlDb::pendingFileName() {
    return fileName() + "-pending";
}

void SqlDb::writeBack(const std::vector<std::pair<std::string, std::string>>& writes) {
    bool all = true;
    for (const auto& [k, v] : writes) {
        saveUserData(k, v);
        all = all && lastWriteOk();
    }
    // A write that failed even now stays on disk for the next start.
    rt::Files& files = rt::Runtime::files();
    if (all && files.existsStorage(pendingFileName())) files.removeStorage(pendingFileName());
}

void SqlDb::replayPendingWrites() {
    std::optional<std::string> text = rt::Runtime::files().readStorage(pendingFileName());
    if (!text) return;
    std::vector<std::pair<std::string, std::string>> writes;
    const nlohmann::json list = nlohmann::json::parse(*text, nullptr, false);
    if (list.is_array()) {
        for (const auto& w : list) {
            if (w.is_array() && w.size() == 2 && w[0].is_string() && w[1].is_string())
                writes.emplace_back(w[0].get<std::string>(), w[1].get<std::string>());
        }
    }
    writeBack(writes);
}

std::vector<SqlDb::Record> SqlDb::selectQuery(const std::string& sql) {
    return selectQuery(sql, {});
}

std::vector<SqlDb::Record> SqlDb::selectQuery(const std::string& sql,
                                              const std::vector<std::string>& params) {
    std::vector<Record> out;
    if (!impl_->db) return out;
    Statement st(impl_->db.get(), sql);
    if (!st) {
        recoverFrom(sqlite3_errcode(impl_->db.get()));
        return out;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!st.bind(static_cast<int>(i) + 1, params[i])) return out;
    }
    const int columns = sqlite3_column_count(st.get());
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        Record r;
        for (int i = 0; i < columns; ++i) {
            const unsigned char* v = sqlite3_column_text(st.get(), i);
            const int n = sqlite3_column_bytes(st.get(), i);
            r[sqlite3_column_name(st.get(), i)] =
                v ? std::string(reinterpret_cast<const char*>(v), static_cast<std::size_t>(n)) : "";
        }
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        out.clear();
        recoverFrom(rc);
    }
    return out;
}

bool SqlDb::execute(const std::string& sql, const std::vector<std::string>& params) {
    if (!impl_->db) return false;
    Statement st(impl_->db.get(), sql);
    if (!st) {
        recoverFrom(sqlite3_errcode(impl_->db.get()));
        return false;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!st.bind(static_cast<int>(i) + 1, params[i])) return false;
    }
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) return true;
    recoverFrom(rc);
    return false;
}

nlohmann::json SqlDb::readPrefsValue(const std::string& key) {
    rt::KeyValueStore* prefs = rt::Runtime::services().prefs;
    return prefs ? prefs->get(key) : nlohmann::json();
}

void SqlDb::writePrefsValue(const std::string& key, const nlohmann::json& value) {
    if (rt::KeyValueStore* prefs = rt::Runtime::services().prefs) prefs->put(key, value);
}
