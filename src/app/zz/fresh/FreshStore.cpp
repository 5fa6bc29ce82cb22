#include "zz/fresh/FreshStore.h"

#include <set>

#include "zz/AppApi/OrvaUtils.h"
#include "zz/SqlDb.h"

namespace {

const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS ultime_risposte (tipo TEXT NOT NULL, chiave TEXT NOT NULL, "
    "corpo TEXT NOT NULL, ricevuto_ms INTEGER NOT NULL, etag TEXT NOT NULL DEFAULT '', "
    "last_modified TEXT NOT NULL DEFAULT '', PRIMARY KEY (tipo, chiave))",
    "CREATE TABLE IF NOT EXISTS passaggi_visti (via TEXT NOT NULL, tipo_via TEXT NOT NULL, "
    "service_end TEXT NOT NULL, passaggio_ms INTEGER NOT NULL, visto_ms INTEGER NOT NULL, "
    "UNIQUE (via, tipo_via, passaggio_ms))",
    "CREATE TABLE IF NOT EXISTS mie_strade (via TEXT NOT NULL, tipo_via TEXT NOT NULL, "
    "zona TEXT NOT NULL, frequenza TEXT NOT NULL, salvata_ms INTEGER NOT NULL, "
    "ultimo_visto TEXT NOT NULL DEFAULT '', PRIMARY KEY (via, tipo_via))",
};

std::string ms(const rt::Date& d) { return std::to_string(d.time()); }

rt::Date readMs(const std::string& text) { return rt::Date(std::atoll(text.c_str())); }

}  // namespace

FreshStore::FreshStore(std::shared_ptr<SqlDb> db) : db_(std::move(db)) {}

bool FreshStore::ready() {
    if (!db_ || !db_->isOpen()) return false;
    if (!schema_) {
        bool all = true;
        for (const char* sql : SCHEMA) all = db_->execute(sql) && all;
        schema_ = all;
    }
    return schema_;
}

std::optional<StoredReply> FreshStore::reply(const std::string& kind, const std::string& key) {
    if (!ready()) return std::nullopt;
    auto rows = db_->selectQuery(
        "SELECT corpo, ricevuto_ms, etag, last_modified FROM ultime_risposte WHERE tipo = ? AND chiave = ?",
        {kind, key});
    if (rows.empty()) return std::nullopt;
    auto& r = rows.front();
    return StoredReply{r["corpo"], readMs(r["ricevuto_ms"]), r["etag"], r["last_modified"]};
}

void FreshStore::keepReply(const std::string& kind, const std::string& key, const StoredReply& reply) {
    if (!ready()) return;
    db_->execute(
        "INSERT OR REPLACE INTO ultime_risposte (tipo, chiave, corpo, ricevuto_ms, etag, last_modified) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {kind, key, reply.body, ms(reply.receivedAt), reply.etag, reply.lastModified});
    if (kind == PASSAGE) {
        db_->execute(
            "DELETE FROM ultime_risposte WHERE tipo = ? AND chiave NOT IN (SELECT chiave FROM "
            "ultime_risposte WHERE tipo = ? ORDER BY ricevuto_ms DESC, rowid DESC LIMIT " +
                std::to_string(maxPassageReplies) + ")",
            {PASSAGE, PASSAGE});
    }
}

void FreshStore::confirmReply(const std::string& kind, const std::string& key, const rt::Date& at) {
    if (!ready()) return;
    db_->execute("UPDATE ultime_risposte SET ricevuto_ms = ? WHERE tipo = ? AND chiave = ?", {ms(at), kind, key});
}

void FreshStore::addPassages(const std::string& street, const std::string& streetType,
                             const std::vector<std::string>& serviceEnds, const rt::Date& seenAt) {
    if (!ready()) return;
    for (const std::string& end : serviceEnds) {
        auto when = OrvaUtils::parseDateFormatOrva(end);
        // A pass is told apart by its minute: the fraction and seconds of
        // one report may differ between two replies about the same pass.
        if (!when) continue;
        const std::int64_t minute = when->time() / 60000 * 60000;
        db_->execute(
            "INSERT OR IGNORE INTO passaggi_visti (via, tipo_via, service_end, passaggio_ms, visto_ms) "
            "VALUES (?, ?, ?, ?, ?)",
            {street, streetType, end, std::to_string(minute), ms(seenAt)});
    }
    db_->execute("DELETE FROM passaggi_visti WHERE passaggio_ms < ?",
                 {std::to_string(seenAt.time() - HISTORY_KEEP_MS)});
}

std::vector<rt::Date> FreshStore::passagesSince(const std::string& street, const std::string& streetType,
                                                const rt::Date& since) {
    std::vector<rt::Date> out;
    if (!ready()) return out;
    auto rows = db_->selectQuery(
        "SELECT passaggio_ms FROM passaggi_visti WHERE via = ? AND tipo_via = ? AND passaggio_ms >= ? "
        "ORDER BY passaggio_ms DESC",
        {street, streetType, std::to_string(since.time() / 60000 * 60000)});
    for (auto& r : rows) out.push_back(readMs(r["passaggio_ms"]));
    return out;
}

bool FreshStore::isSaved(const std::string& street, const std::string& streetType) {
    if (!ready()) return false;
    return !db_->selectQuery("SELECT via FROM mie_strade WHERE via = ? AND tipo_via = ?", {street, streetType})
                .empty();
}

void FreshStore::saveStreet(const SavedStreet& s, const rt::Date& at) {
    if (!ready()) return;
    db_->execute(
        "INSERT OR IGNORE INTO mie_strade (via, tipo_via, zona, frequenza, salvata_ms, ultimo_visto) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {s.street, s.streetType, s.zoneCode, s.frequency, ms(at), s.lastSeen});
}

void FreshStore::removeStreet(const std::string& street, const std::string& streetType) {
    if (!ready()) return;
    db_->execute("DELETE FROM mie_strade WHERE via = ? AND tipo_via = ?", {street, streetType});
}

std::vector<SavedStreet> FreshStore::savedStreets() {
    std::vector<SavedStreet> out;
    if (!ready()) return out;
    for (auto& r : db_->selectQuery(
             "SELECT via, tipo_via, zona, frequenza, ultimo_visto FROM mie_strade ORDER BY salvata_ms, rowid"))
        out.push_back({r["via"], r["tipo_via"], r["zona"], r["frequenza"], r["ultimo_visto"]});
    return out;
}

void FreshStore::setLastSeen(const std::string& street, const std::string& streetType,
                             const std::string& serviceEnd) {
    if (!ready()) return;
    db_->execute("UPDATE mie_strade SET ultimo_visto = ? WHERE via = ? AND tipo_via = ?",
                 {serviceEnd, street, streetType});
}
