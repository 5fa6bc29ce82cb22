#include "EdgeWarmUp.h"

#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

namespace edgewarm {

namespace {

const char* FORM = "application/x-www-form-urlencoded";

std::optional<std::string> cellText(const nlohmann::json& cell) {
    if (cell.is_string()) return cell.get<std::string>();
    if (cell.is_number()) return cell.dump();
    return std::nullopt;
}

}  // namespace

std::string streetRowsTarget(const apprequests::Names& names) {
    return apprequests::appFusionTarget(
        "SELECT street, street_type, zone_code, trunk_code FROM " + names.table, names);
}

std::optional<std::vector<StreetRow>> parseStreetRows(const std::string& body) {
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto rows = doc.find("rows");
    std::vector<StreetRow> out;
    // A table with no rows answers without "rows".
    if (rows == doc.end()) return doc.contains("columns") ? std::optional(out) : std::nullopt;
    if (!rows->is_array()) return std::nullopt;
    for (const auto& row : *rows) {
        if (!row.is_array() || row.size() < 4) continue;
        auto street = cellText(row[0]), type = cellText(row[1]), zone = cellText(row[2]),
             trunk = cellText(row[3]);
        if (!street || !type || !zone || !trunk) continue;
        out.push_back({*street, *type, *zone, *trunk});
    }
    return out;
}

std::vector<Request> warmUpRequests(const std::vector<StreetRow>& rows,
                                    const apprequests::Names& names) {
    using namespace apprequests;
    std::vector<Request> out;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    auto add = [&](Request r) {
        if (seen.emplace(r.method, r.target, r.body).second) out.push_back(std::move(r));
    };
    auto get = [&](std::string target) { add({"GET", std::move(target), "", ""}); };
    auto form = [&](std::string body) { add({"POST", PROXY_PATH, std::move(body), FORM}); };

    // The replies kept for a day first; those kept for seconds (the
    // configuration, the passages, the positions, the status) last, so that
    // they are the freshest when the edge takes traffic. One that expired
    // meanwhile is still served while the edge fetches it again.
    get(pageFusionTarget(networkSql(names), names));
    // The app keeps the network too, for a map opened without the host.
    get(appFusionTarget(networkSql(names), names));
    get(appFusionTarget(streetListSql(names), names));
    for (const auto& r : rows) get(appFusionTarget(reportedTrackSql(r.street, r.type, r.trunk, names), names));
    for (const auto& r : rows) get(appFusionTarget(streetTracksSql(r.street, r.type, names), names));
    // Search offers only the names of the street list, none empty.
    for (const auto& r : rows)
        if (!r.street.empty()) get(appFusionTarget(streetPanSql(r.street, names), names));
    get(CONFIG_PATH);
    for (const auto& r : rows) form(passageForm(r.street, r.type));
    for (const auto& r : rows)
        if (!r.zone.empty()) form(positionForm(r.zone));
    // The app's HTTP client posts an empty body as plain text.
    add({"POST", STATUS_PATH, "", "text/plain"});
    return out;
}

}  // namespace edgewarm
