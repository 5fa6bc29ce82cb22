#pragma once
// The road network's rows as the query service last gave them, kept in the
// app's database with their time, so that a start without the host can
// still draw the map from a copy of the page in the application directory.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/time/Date.h"

class SqlDb;

class StoredRoads {
public:
    // The network changes seldom and its reply is large: asked again only
    // when the rows kept are this old.
    static constexpr std::int64_t REFRESH_MS = 24LL * 3600 * 1000;
    // The page's copy, relative to the application directory.
    static constexpr const char* LOCAL_PAGE = "map/index.html";

    struct Rows {
        nlohmann::json columns;  // array of names
        nlohmann::json rows;     // array of arrays
        rt::Date receivedAt;
    };

    explicit StoredRoads(std::shared_ptr<SqlDb> db);

    // Replaces the rows kept by those of a query reply; a reply without
    // columns and rows keeps what was there.
    bool keep(const nlohmann::json& reply, const rt::Date& at);
    std::optional<Rows> load();
    std::optional<rt::Date> keptAt();
    bool due(const rt::Date& now);

    // Asks the service for the whole network when due and keeps the reply.
    void refresh(const rt::Date& now, std::function<void()> done = nullptr);

    // The statement that hands the rows to the page, as a JSON literal.
    static std::string feedStatement(const Rows& rows);
    // The file: address of the page's copy; empty when it is not there.
    static std::string localPageUrl();

private:
    bool ready();
    std::shared_ptr<SqlDb> db_;
    bool schema_ = false;
    bool asking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
