#include "RoadStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "FusionSql.h"
#include "TextEscape.h"

namespace host {

namespace {

// A geometry column may be selected, but run() refuses to compare, group or order by it. Its cells
// are already JSON, so they go into the reply without escaping.
struct ColumnDef {
    const char* name;
    bool geometry;
};

// The road table's columns as the Fusion table shows them; SQL is only ever
// built from these names, never from the query text.
constexpr ColumnDef COLUMNS[] = {
    {"location", true},   {"street", false}, {"street_type", false}, {"trunk_code", false},
    {"frequency", false}, {"notes", false},  {"zone_code", false},
};

// The match is exact and minds case, so "Street" finds nothing. The result points into the static
// table and stays valid; null means the query must be refused.
const ColumnDef* findColumn(std::string_view name) {
    for (const auto& c : COLUMNS)
        if (name == c.name) return &c;
    return nullptr;
}

// The length and both end points stand beside the full line so that loadTracks() need not parse
// the location JSON. The id follows the order of insertion and serves as the table's order.
// SQLite's LIKE ignores ASCII case, so it can only use a street index that has the NOCASE
// collation.
const char* SCHEMA =
    "CREATE TABLE roads(id INTEGER PRIMARY KEY, location TEXT NOT NULL, street TEXT NOT NULL,"
    " street_type TEXT NOT NULL, trunk_code TEXT NOT NULL, frequency TEXT NOT NULL,"
    " notes TEXT NOT NULL, zone_code TEXT NOT NULL, length_m REAL NOT NULL,"
    " lng0 REAL NOT NULL, lat0 REAL NOT NULL, lng1 REAL NOT NULL, lat1 REAL NOT NULL);"
    "CREATE INDEX roads_street ON roads(street, street_type, trunk_code);"
    "CREATE INDEX roads_street_nocase ON roads(street COLLATE NOCASE);"
    "CREATE INDEX roads_zone ON roads(zone_code);"
    "CREATE INDEX roads_trunk ON roads(trunk_code);";

// Runs one or more statements and sets the error only on failure. SQLite allocates the message, so
// it is copied and then freed here.
bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : "sqlite error";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Runs one prepared INSERT for all tracks and stops at the first that fails, leaving earlier rows
// in the caller's open transaction. Without a given id, SQLite numbers new rows after the largest
// one present, so tracks added to a copied table come last in its order.
bool insertTracks(sqlite3* db, const std::vector<RoadTrack>& tracks, std::string& error) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO roads(location, street, street_type, trunk_code, frequency,"
                           " notes, zone_code, length_m, lng0, lat0, lng1, lat1)"
                           " VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bool ok = true;
    for (const auto& t : tracks) {
        const std::string loc = locationCellJson(t.points);
        sqlite3_bind_text(st, 1, loc.c_str(), static_cast<int>(loc.size()), SQLITE_TRANSIENT);
        const std::string* texts[] = {&t.street,    &t.streetType, &t.trunkCode,
                                      &t.frequency, &t.notes,      &t.zoneCode};
        // Parameter 1 is the location, so i = 0 binds the street to parameter 2 and i = 5 the zone
        // code to parameter 7. The array must keep the order of the INSERT's column list.
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(st, i + 2, texts[i]->c_str(), static_cast<int>(texts[i]->size()),
                              SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 8, lineLengthMeters(t.points));
        // front() and back() must not be called on an empty line, and the columns are NOT NULL, so
        // a track without points stores a default point for both ends.
        const GeoPoint first = t.points.empty() ? GeoPoint{} : t.points.front();
        const GeoPoint last = t.points.empty() ? GeoPoint{} : t.points.back();
        sqlite3_bind_double(st, 9, first.lng);
        sqlite3_bind_double(st, 10, first.lat);
        sqlite3_bind_double(st, 11, last.lng);
        sqlite3_bind_double(st, 12, last.lat);
        if (sqlite3_step(st) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            ok = false;
            break;
        }
        // A stepped statement takes no new bindings until it is reset.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

// The temporary file lies in the target's own directory, so the later rename stays within one file
// system. The process id keeps two processes apart; two writes of the same path within one process
// share the name and must not overlap.
std::string tempPathFor(const std::string& path) {
    return path + ".tmp-" + std::to_string(::getpid());
}

}  // namespace

// One SQLite handle with its prepared statements, keyed by their SQL text. It has no lock of its
// own: whoever got it from acquire() is its only user until release().
struct RoadStore::Connection {
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    // Statements go first, because sqlite3_close() refuses to close a handle that still has some.
    ~Connection() {
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        if (db) sqlite3_close(db);
    }

    // Returns a statement ready for binding, or null when the text does not compile. The
    // connection owns it: callers reset it but never finalize it, and must not keep it past their
    // next prepare(), which may empty the cache.
    sqlite3_stmt* prepare(const std::string& sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) {
            // run() binds strings without copying them, so a reused statement may still point at
            // values of a finished query. Those bindings are cleared before anything is bound
            // anew.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        // IN lists of every length make new texts; keep the cache bounded.
        if (statements.size() > 128) {
            // The check comes before the insert, so up to 129 statements are held and the next new
            // text drops them all. This relies on no other statement of the connection being in
            // use at that moment.
            for (auto& [s, st] : statements) sqlite3_finalize(st);
            statements.clear();
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            return nullptr;
        statements.emplace(sql, st);
        return st;
    }
};

// Builds the whole database in a temporary file and renames it over the path at the end, so a
// reader opening the path finds either the old file or the complete new one. On failure the file
// at the path is left as it was and the error is set.
bool RoadStore::writeDatabase(const std::string& path, const std::vector<RoadTrack>& tracks,
                              std::string& error) {
    const std::string tmp = tempPathFor(path);
    // A leftover file of the same name would already hold the table and make CREATE TABLE fail.
    std::remove(tmp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails; it carries the message and
        // still has to be closed.
        error = db ? sqlite3_errmsg(db) : "cannot open " + tmp;
        sqlite3_close(db);
        return false;
    }
    // The chain stops at the first failure, whose message stays in the error. With the journal off
    // there is nothing to roll back with, so a failed build is thrown away as a whole file.
    bool ok = exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", error) &&
              exec(db, "BEGIN", error) && exec(db, SCHEMA, error) &&
              insertTracks(db, tracks, error) && exec(db, "COMMIT", error);
    sqlite3_close(db);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp + " to " + path;
        ok = false;
    }
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

// Returns null with the error set on failure. Extra tracks never touch the given file: it is
// copied to a private one, they are appended there, and the store then reads the copy.
std::unique_ptr<RoadStore> RoadStore::open(const std::string& path, std::string tableId,
                                           const std::vector<RoadTrack>& extraTracks,
                                           std::string& error) {
    std::unique_ptr<RoadStore> store(new RoadStore());
    store->tableId_ = std::move(tableId);
    store->path_ = path;
    if (!extraTracks.empty()) {
        char name[] = "/tmp/tormello-host-roads-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            error = "cannot make a private copy of the road table";
            return nullptr;
        }
        ::close(fd);
        sqlite3* src = nullptr;
        sqlite3* dst = nullptr;
        // mkstemp() has already made the file, so the target is opened without the create flag;
        // SQLite takes an empty file as an empty database.
        bool ok = sqlite3_open_v2(path.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                  sqlite3_open_v2(name, &dst, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        if (ok) {
            sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
            // A step of -1 copies all pages in one call, so anything but SQLITE_DONE means the
            // copy is incomplete.
            ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
            if (b) sqlite3_backup_finish(b);
        }
        if (ok)
            ok = exec(dst, "BEGIN", error) && insertTracks(dst, extraTracks, error) &&
                 exec(dst, "COMMIT", error);
        if (!ok && error.empty()) error = src ? sqlite3_errmsg(src) : "cannot open " + path;
        sqlite3_close(src);
        sqlite3_close(dst);
        if (!ok) {
            std::remove(name);
            return nullptr;
        }
        store->path_ = name;
        // From here on the destructor removes the copy, also when a later check in this method
        // fails and the store is dropped.
        store->privateCopy_ = true;
    }
    // Open one connection now so that a missing or broken file is told at start.
    Connection* c = store->acquire(error);
    if (!c) return nullptr;
    // SQLite opens a file without reading its content. Preparing a statement makes it read the
    // schema, which fails for a file that is no database or has no roads table, so the count
    // itself need not be run.
    sqlite3_stmt* st = c->prepare("SELECT count(*) FROM roads");
    if (!st) {
        error = path + ": not a road database (" + sqlite3_errmsg(c->db) + ")";
        store->release(c);
        return nullptr;
    }
    sqlite3_reset(st);
    store->release(c);
    return store;
}

// Connections are closed before the private copy is removed. No caller may still hold one, since
// idle_ and callers only have bare pointers to what all_ owns.
RoadStore::~RoadStore() {
    all_.clear();
    if (privateCopy_) std::remove(path_.c_str());
}

RoadStore::Connection* RoadStore::acquire(std::string& error) {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            Connection* c = idle_.back();
            idle_.pop_back();
            return c;
        }
    }
    auto c = std::make_unique<Connection>();
    if (sqlite3_open_v2(path_.c_str(), &c->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open " + path_;
        return nullptr;
    }
    // A LIKE pattern's cost grows with its length; street names are short.
    sqlite3_limit(c->db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    // The file is never written in place while it is served (a new one comes
    // by a rename), so each connection takes its read lock once and keeps it
    // with its page cache, rather than locking, checking for a journal and
    // dropping its cache on every query (each lock a process-wide mutex).
    std::string ignored;
    exec(c->db, "PRAGMA locking_mode=EXCLUSIVE", ignored);
    Connection* raw = c.get();
    std::lock_guard lock(poolMutex_);
    all_.push_back(std::move(c));
    return raw;
}

// Statements must be reset before this call: an unfinished one keeps its read transaction open,
// and another thread may take the connection at once.
void RoadStore::release(Connection* c) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(c);
}

// Builds the error JSON, with the message both inside the errors list and beside the code. For
// example, 404 with "notFound" gives the domain "fusiontables", the reason "notFound" and the code
// 404.
RoadStore::Reply RoadStore::errorReply(int status, const std::string& reason,
                                       const std::string& message) {
    std::string body = R"({"error":{"errors":[{"domain":")";
    body += (reason == "keyInvalid" || reason == "dailyLimitExceededUnreg") ? "usageLimits"
                                                                            : "fusiontables";
    body += R"(","reason":)";
    appendJsonString(body, reason);
    body += R"(,"message":)";
    appendJsonString(body, message);
    body += R"(}],"code":)" + std::to_string(status) + R"(,"message":)";
    appendJsonString(body, message);
    body += "}}";
    return {status, body};
}

// Copies the body out of the shared reply; callers that only write it out avoid the copy with
// queryShared().
RoadStore::Reply RoadStore::query(std::string_view sql) {
    SharedReply r = queryShared(sql);
    return {r.status, *r.body};
}

// The cache key is the exact query text, so a different spacing is a different entry. Only replies
// with status 200 are stored, which is why a hit can return 200 without a stored status.
RoadStore::SharedReply RoadStore::queryShared(std::string_view sql) {
    // Large answers are kept too, so the whole network is built once and
    // then only written; the total stays bounded.
    constexpr size_t MAX_CACHED_REPLY = 32 * 1024 * 1024;
    constexpr size_t MAX_CACHE_BYTES = 64 * 1024 * 1024;
    if (!replyCache_) {
        Reply r = run(sql);
        return {r.status, std::make_shared<const std::string>(std::move(r.body))};
    }
    const std::string key(sql);
    {
        // The lock is not held while the query runs, so a slow one does not delay hits. Two
        // threads may then build the same reply.
        std::lock_guard lock(cacheMutex_);
        if (auto it = cache_.find(key); it != cache_.end()) return {200, it->second};
    }
    Reply r = run(sql);
    auto body = std::make_shared<const std::string>(std::move(r.body));
    if (r.status == 200 && body->size() <= MAX_CACHED_REPLY) {
        std::lock_guard lock(cacheMutex_);
        // Making room empties the cache instead of picking entries: with 40 MB held, a reply of 30
        // MB would pass 64 MB, so all goes and the new one is kept alone. Threads still sending an
        // old body hold their own reference to it.
        if (cacheBytes_ + body->size() > MAX_CACHE_BYTES) {
            cache_.clear();
            cacheBytes_ = 0;
        }
        // When another thread stored the same text first, emplace() changes nothing and the bytes
        // must not be counted twice.
        if (cache_.emplace(key, body).second) cacheBytes_ += body->size() + key.size();
    }
    return {r.status, std::move(body)};
}

RoadStore::Reply RoadStore::run(std::string_view sql) {
    auto parsed = parseFusionSql(sql);
    if (auto* e = std::get_if<FusionParseError>(&parsed))
        return errorReply(400, "badQueryCouldNotParse", e->message);
    const FusionQuery& q = std::get<FusionQuery>(parsed);
    if (q.table != tableId_) return errorReply(404, "notFound", "Table not found.");

    auto invalid = [](const std::string& what) {
        return errorReply(400, "badQueryCouldNotParse", "Invalid query: " + what);
    };
    auto tooLarge = [](const std::string& what) {
        return errorReply(400, "responseSizeTooLarge", "Response too large: " + what);
    };
    if (q.select.size() > limits_.maxSelectItems)
        return tooLarge("at most " + std::to_string(limits_.maxSelectItems) +
                        " columns may be selected.");
    {
        std::map<std::string, size_t> times;
        for (const auto& item : q.select)
            if (++times[item.kind == FusionQuery::Item::Kind::Count ? "count()" : item.column] >
                limits_.maxRepeats)
                return tooLarge("'" + item.column + "' is selected more than " +
                                std::to_string(limits_.maxRepeats) + " times.");
    }
    for (const auto& cond : q.where)
        if (cond.values.size() > limits_.maxInValues)
            return invalid("at most " + std::to_string(limits_.maxInValues) +
                           " values may be listed after IN.");
    std::string text = "SELECT ";
    std::vector<bool> geometry;
    for (size_t i = 0; i < q.select.size(); ++i) {
        if (i) text += ", ";
        if (q.select[i].kind == FusionQuery::Item::Kind::Count) {
            text += "count(*)";
            geometry.push_back(false);
            continue;
        }
        const ColumnDef* c = findColumn(q.select[i].column);
        if (!c) return invalid("Column '" + q.select[i].column + "' does not exist.");
        if (!q.groupBy.empty()) {
            bool grouped = false;
            for (const auto& g : q.groupBy) grouped = grouped || g == c->name;
            if (!grouped) return invalid("Column '" + q.select[i].column + "' is not in GROUP BY.");
        }
        text += c->name;
        geometry.push_back(c->geometry);
    }
    text += " FROM roads";
    std::vector<const std::string*> binds;
    for (size_t i = 0; i < q.where.size(); ++i) {
        const auto& cond = q.where[i];
        const ColumnDef* c = findColumn(cond.column);
        if (!c) return invalid("Column '" + cond.column + "' does not exist.");
        if (c->geometry) return invalid("Column '" + cond.column + "' cannot be compared.");
        text += i ? " AND " : " WHERE ";
        text += c->name;
        switch (cond.op) {
            case FusionQuery::Condition::Op::Equal:
                text += " = ?";
                break;
            case FusionQuery::Condition::Op::Like:
                text += cond.escape ? " LIKE ? ESCAPE ?" : " LIKE ?";
                break;
            case FusionQuery::Condition::Op::In:
                text += " IN (";
                for (size_t k = 0; k < cond.values.size(); ++k) text += k ? ",?" : "?";
                text += ")";
                break;
        }
        for (const auto& v : cond.values) binds.push_back(&v);
        if (cond.escape) binds.push_back(&*cond.escape);
    }
    auto columnList = [&](const std::vector<std::string>& names, std::string& out) -> bool {
        for (size_t i = 0; i < names.size(); ++i) {
            const ColumnDef* c = findColumn(names[i]);
            if (!c || c->geometry) return false;
            if (i) out += ", ";
            out += c->name;
        }
        return true;
    };
    if (!q.groupBy.empty()) {
        text += " GROUP BY ";
        if (!columnList(q.groupBy, text)) return invalid("Cannot group by these columns.");
    }
    // Without ORDER BY the reply keeps the table's order (or the groups'),
    // whichever index SQLite picks, so replies never change between runs.
    text += " ORDER BY ";
    if (!q.orderBy.empty()) {
        for (size_t i = 0; i < q.orderBy.size(); ++i) {
            const ColumnDef* c = findColumn(q.orderBy[i].column);
            if (!c || c->geometry) return invalid("Cannot order by '" + q.orderBy[i].column + "'.");
            if (i) text += ", ";
            text += c->name;
            if (q.orderBy[i].descending) text += " DESC";
        }
        if (q.groupBy.empty()) text += ", id";
    } else if (!q.groupBy.empty()) {
        columnList(q.groupBy, text);
    } else {
        text += "id";
    }
    text += " LIMIT ? OFFSET ?";

    std::string error;
    Connection* conn = acquire(error);
    if (!conn) return errorReply(503, "backendError", "Backend Error");
    sqlite3_stmt* st = conn->prepare(text);
    if (!st) {
        release(conn);
        return errorReply(500, "internalError", "Internal Error");
    }
    int index = 1;
    for (const std::string* v : binds)
        sqlite3_bind_text(st, index++, v->c_str(), static_cast<int>(v->size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, index++, q.limit ? *q.limit : -1);
    sqlite3_bind_int64(st, index++, q.offset ? *q.offset : 0);

    // SQLite's own work is bounded by a step budget; the handler returns
    // non-zero to interrupt.
    struct Budget {
        std::uint64_t left;
    } budget{limits_.maxSteps / 100};
    sqlite3_progress_handler(
        conn->db, 100,
        [](void* p) {
            auto* b = static_cast<Budget*>(p);
            return b->left-- == 0 ? 1 : 0;
        },
        &budget);
    // Reply bytes are reserved against the budget of all queries a
    // megabyte at a time, and given back when this reply is done.
    constexpr size_t STEP = 1024 * 1024;
    size_t reserved = 0;
    auto reserve = [&](size_t size) {
        while (size > reserved) {
            if (bytesInFlight_.fetch_add(STEP) + STEP > limits_.maxBytesInFlight) {
                bytesInFlight_.fetch_sub(STEP);
                return false;
            }
            reserved += STEP;
        }
        return true;
    };
    struct Giveback {
        std::atomic<size_t>& total;
        size_t& reserved;
        ~Giveback() { total.fetch_sub(reserved); }
    } giveback{bytesInFlight_, reserved};
    enum class Over { No, Cells, Bytes, Busy } over = Over::No;
    std::uint64_t cells = 0;

    std::string body = R"({"kind":"fusiontables#sqlresponse","columns":[)";
    for (size_t i = 0; i < q.select.size(); ++i) {
        if (i) body += ',';
        appendJsonString(body, q.select[i].kind == FusionQuery::Item::Kind::Count
                                   ? "count()"
                                   : q.select[i].column);
    }
    body += ']';
    bool any = false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        cells += q.select.size();
        if (cells > limits_.maxCells) {
            over = Over::Cells;
            break;
        }
        if (body.size() > limits_.maxReplyBytes) {
            over = Over::Bytes;
            break;
        }
        if (!reserve(body.size() + 64 * 1024)) {
            over = Over::Busy;
            break;
        }
        body += any ? ",[" : R"(,"rows":[[)";
        any = true;
        for (int col = 0; col < static_cast<int>(q.select.size()); ++col) {
            if (col) body += ',';
            if (q.select[col].kind == FusionQuery::Item::Kind::Count) {
                body += '"' + std::to_string(sqlite3_column_int64(st, col)) + '"';
                continue;
            }
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            const std::string_view cell(p ? p : "", p ? sqlite3_column_bytes(st, col) : 0);
            if (geometry[col])
                body += cell;  // written by this store from numbers only
            else
                appendJsonString(body, cell);
        }
        body += ']';
    }
    const bool interrupted = rc == SQLITE_INTERRUPT;
    const bool refusedPattern = rc == SQLITE_ERROR;
    sqlite3_progress_handler(conn->db, 0, nullptr, nullptr);
    sqlite3_reset(st);
    release(conn);
    switch (over) {
        case Over::No:
            break;
        case Over::Cells:
            return tooLarge("more than " + std::to_string(limits_.maxCells) +
                            " cells; select fewer columns or rows.");
        case Over::Bytes:
            return tooLarge("more than " + std::to_string(limits_.maxReplyBytes / (1024 * 1024)) +
                            " MB; select fewer columns or rows.");
        case Over::Busy:
            return errorReply(503, "backendError", "Backend Error");
    }
    if (interrupted) return tooLarge("the query needs too much work.");
    if (refusedPattern) return invalid("the query cannot be run as written.");
    if (rc != SQLITE_DONE) return errorReply(500, "internalError", "Internal Error");
    if (any) body += ']';
    body += '}';
    if (body.size() > limits_.maxReplyBytes)
        return tooLarge("more than " + std::to_string(limits_.maxReplyBytes / (1024 * 1024)) +
                        " MB; select fewer columns or rows.");
    return {200, body};
}

// Reads all roads in table order, without the query limits. Each track gets only its two end
// points, while its length is the stored one of the full line. If no connection or statement can
// be had, the result is empty.
std::vector<RoadTrack> RoadStore::loadTracks() {
    std::vector<RoadTrack> out;
    std::string error;
    Connection* conn = acquire(error);
    if (!conn) return out;
    sqlite3_stmt* st = conn->prepare(
        "SELECT street, street_type, trunk_code, frequency, notes, zone_code, length_m, lng0, lat0,"
        " lng1, lat1 FROM roads"
        " ORDER BY id");
    auto text = [&](int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        return std::string(p ? p : "");
    };
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        RoadTrack t;
        t.street = text(0);
        t.streetType = text(1);
        t.trunkCode = text(2);
        t.frequency = text(3);
        t.notes = text(4);
        t.zoneCode = text(5);
        t.lengthMeters = sqlite3_column_double(st, 6);
        t.points = {{sqlite3_column_double(st, 7), sqlite3_column_double(st, 8)},
                    {sqlite3_column_double(st, 9), sqlite3_column_double(st, 10)}};
        out.push_back(std::move(t));
    }
    if (st) sqlite3_reset(st);
    release(conn);
    return out;
}

// Goes through query(), so it shares the reply cache and the limits, and a refused query yields an
// empty list. Pairs are (type, name), ordered by name and then type; a name with two types appears
// twice.
std::vector<std::pair<std::string, std::string>> RoadStore::streetNames() {
    std::vector<std::pair<std::string, std::string>> out;
    Reply r = query("SELECT street_type, street FROM " + tableId_ + " GROUP BY street,street_type");
    if (r.status != 200) return out;
    // With exceptions turned off, a body that does not parse gives a value that is no object,
    // which the next check catches.
    auto doc = nlohmann::json::parse(r.body, nullptr, false);
    if (!doc.is_object() || !doc.contains("rows")) return out;
    for (const auto& row : doc["rows"]) {
        if (!row.is_array() || row.size() < 2 || !row[0].is_string() || !row[1].is_string())
            continue;
        const std::string name = row[1].get<std::string>();
        if (name.empty()) continue;
        out.emplace_back(row[0].get<std::string>(), name);
    }
    return out;
}

}  // namespace host
