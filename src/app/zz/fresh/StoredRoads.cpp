#include "zz/fresh/StoredRoads.h"

#include <cstdlib>

#include "gmaps/EncodeUri.h"
#include "gmaps/Map.h"
#include "runtime/services/Files.h"
#include "runtime/services/HttpClient.h"
#include "runtime/services/Runtime.h"
#include "zz/SqlDb.h"

namespace {

// One row: a new reply replaces the whole network in a single statement.
const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS rete_stradale (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "colonne TEXT NOT NULL, righe TEXT NOT NULL, ricevuto_ms INTEGER NOT NULL)";

}  // namespace

StoredRoads::StoredRoads(std::shared_ptr<SqlDb> db) : db_(std::move(db)) {}

bool StoredRoads::ready() {
    if (!db_ || !db_->isOpen()) return false;
    if (!schema_) schema_ = db_->execute(SCHEMA);
    return schema_;
}

bool StoredRoads::keep(const nlohmann::json& reply, const rt::Date& at) {
    if (!reply.is_object()) return false;
    auto columns = reply.find("columns");
    auto rows = reply.find("rows");
    if (columns == reply.end() || !columns->is_array() || rows == reply.end() || !rows->is_array()) return false;
    if (!ready()) return false;
    // Texts from outside: any byte that is no UTF-8 is replaced, never thrown on.
    const auto text = [](const nlohmann::json& j) {
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    return db_->execute(
        "INSERT OR REPLACE INTO rete_stradale (id, colonne, righe, ricevuto_ms) VALUES (1, ?, ?, ?)",
        {text(*columns), text(*rows), std::to_string(at.time())});
}

std::optional<StoredRoads::Rows> StoredRoads::load() {
    if (!ready()) return std::nullopt;
    auto found = db_->selectQuery("SELECT colonne, righe, ricevuto_ms FROM rete_stradale WHERE id = 1");
    if (found.empty()) return std::nullopt;
    auto& r = found.front();
    Rows out{nlohmann::json::parse(r["colonne"], nullptr, false), nlohmann::json::parse(r["righe"], nullptr, false),
             rt::Date(std::atoll(r["ricevuto_ms"].c_str()))};
    if (!out.columns.is_array() || !out.rows.is_array()) return std::nullopt;
    return out;
}

std::optional<rt::Date> StoredRoads::keptAt() {
    if (!ready()) return std::nullopt;
    auto found = db_->selectQuery("SELECT ricevuto_ms FROM rete_stradale WHERE id = 1");
    if (found.empty()) return std::nullopt;
    return rt::Date(std::atoll(found.front()["ricevuto_ms"].c_str()));
}

bool StoredRoads::due(const rt::Date& now) {
    auto at = keptAt();
    return !at || now.time() - at->time() >= REFRESH_MS;
}

void StoredRoads::refresh(const rt::Date& now, std::function<void()> done) {
    const std::string sql = Map::roadNetworkQuery();
    auto* http = rt::Runtime::services().http;
    if (asking_ || sql.empty() || !http || !ready() || !due(now)) return;
    asking_ = true;
    rt::HttpRequest request;
    request.url = Map::fusionAddress(sql);
    std::weak_ptr<bool> alive = alive_;
    http->send(std::move(request), [this, alive, done = std::move(done)](const rt::HttpResponse& response) {
        if (alive.expired()) return;
        asking_ = false;
        if (response.ok()) keep(nlohmann::json::parse(response.body, nullptr, false), rt::Date::now());
        if (done) done();
    });
}

std::string StoredRoads::feedStatement(const Rows& rows) {
    const nlohmann::json doc = {{"columns", rows.columns}, {"rows", rows.rows}};
    // ASCII only: the literal cannot end early or hold a line break.
    return "javascript: google.maps.feedStoredRows(" +
           doc.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

std::string StoredRoads::localPageUrl() {
    auto& files = rt::Runtime::files();
    if (!files.readApp(LOCAL_PAGE)) return "";
    return "file://" + encodeURI(files.appPath(LOCAL_PAGE));
}
