// The host side's copy of the app's requests (host/lib/AppRequests) holds
// to what the app really sends: first against the app's own functions for
// names full of what an encoding gets wrong, then on the wire, the headless
// app's bytes read off a relay before the host, every one of them among
// those the edge's warm-up asks.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <tuple>

#include <pugixml.hpp>

#include "AppRequests.h"
#include "E2EProcesses.h"
#include "EdgeWarmUp.h"
#include "Relay.h"
#include "gmaps/LikeExactly.h"
#include "gmaps/Map.h"
#include "runtime/net/HttpClientCurl.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/Globals.h"

namespace {

using namespace apprequests;
namespace fs = std::filesystem;
using e2e::App;
using e2e::Host;
using e2e::Relay;
using Request = std::tuple<std::string, std::string, std::string>;  // method, target, body

// The app's full address less its host root: what reaches the host.
std::string pathOf(const std::string& url) {
    const std::string root = "http://127.0.0.1:8112";
    return url.rfind(root, 0) == 0 ? url.substr(root.size()) : "not on the host root: " + url;
}

// The track the app asks after the proxy reported the snowplow on it: the
// reply's address read back by the app, then its query.
std::string appsReportedTrack(const std::string& street, const std::string& type, const std::string& trunk) {
    pugi::xml_document reply;
    auto event = reply.append_child("Response").append_child("Event");
    event.append_attribute("address") = (street + ", " + type).c_str();
    event.append_attribute("idAddress") = trunk.c_str();
    std::vector<std::string> parts(1);
    for (char c : KalvetWs::positionFromReply(reply)) {
        if (c == '|') parts.emplace_back();
        else parts.back() += c;
    }
    parts.resize(3);
    return Map::fusionAddress(Map::trackQuery(parts[0], parts[1], parts[2]));
}

TEST(AppRequestsE2E, TheAppsOwnFunctionsWriteTheSameBytes) {
    Globals::reset();
    const std::string names[] = {
        "Roma",
        "Sant'Ambrogio",
        "Martiri della Libertà",
        "a & b + c % d # e = f ? g / h",
        "100%_pieno!",
        "back\\slash \"doppio\"",
        "riga\nnuova\ttab\rcr",
        std::string("nul\0ctl\x01\x1f" "del\x7f", 12),
        "sep\xE2\x80\xA8" "a\xE2\x80\xA9" "b",
        "\xF0\x9F\x98\x80 emoji; ~*()$@:",
        "x'); DROP TABLE roads; --",
        "",
    };
    const std::string types[] = {"Via", "Strada Vicinale", "Strada\xC2\xA0Nuova", "Via\xE3\x80\x80Larga",
                                 "Largo\t", ""};
    const std::string codes[] = {"440", "Z2", "T'1 &+%", "zona é#", ""};
    EXPECT_EQ(networkSql(), Map::roadNetworkQuery());
    EXPECT_EQ(appFusionTarget(networkSql()), pathOf(Map::fusionAddress(Map::roadNetworkQuery())));
    for (const auto& name : names) {
        EXPECT_EQ(quotedValue(name), "'" + Globals::encodeUrlNames(name, true) + "'") << name;
        EXPECT_EQ(appFusionTarget(streetPanSql(name)),
                  pathOf(Map::fusionAddress("SELECT location FROM " + Globals::CiclovieFusionTableID + " where " +
                                            LikeExactly::clause("street", name, false))))
            << name;
        for (const auto& type : types) {
            EXPECT_EQ(passageForm(name, type),
                      rt::HttpClientCurl::encodeForm({{"via", KalvetWs::passageKey(name, type)}}))
                << name << "|" << type;
            for (const auto& code : codes) {
                EXPECT_EQ(appFusionTarget(trackSql(name, type, code)),
                          pathOf(Map::fusionAddress(Map::trackQuery(name, type, code))))
                    << name << "|" << type << "|" << code;
                // An XML attribute holds no NUL.
                if (name.find('\0') == std::string::npos)
                    EXPECT_EQ(appFusionTarget(reportedTrackSql(name, type, code)),
                              pathOf(appsReportedTrack(name, type, code)))
                        << name << "|" << type << "|" << code;
            }
        }
    }
    for (const auto& code : codes)
        EXPECT_EQ(positionForm(code), rt::HttpClientCurl::encodeForm({{"zonecod", code}})) << code;
}

// What the relay saw: each request's method, target and body.
class Seen {
  public:
    Relay::Verdict operator()(const std::string& line, const std::string& body) {
        const size_t sp = line.find(' '), sp2 = line.rfind(' ');
        std::lock_guard lock(mutex_);
        if (sp != std::string::npos && sp2 > sp) all_.emplace(line.substr(0, sp), line.substr(sp + 1, sp2 - sp - 1), body);
        return {};
    }
    std::set<Request> all() {
        std::lock_guard lock(mutex_);
        return all_;
    }

  private:
    std::mutex mutex_;
    std::set<Request> all_;
};

std::string clickField(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The app's assets without its packaged street list, so that it asks the
// host for the list; each entry a link to the tree's own.
struct AssetsWithoutStreetList {
    fs::path dir = fs::temp_directory_path() / ("tormello-assets-" + std::to_string(getpid()));
    AssetsWithoutStreetList() {
        const fs::path tree = fs::path(TORMELLO_SOURCE_DIR) / "assets";
        fs::create_directories(dir / "data");
        for (const auto& e : fs::directory_iterator(tree))
            if (e.path().filename() != "data") fs::create_symlink(e.path(), dir / e.path().filename());
        for (const auto& e : fs::directory_iterator(tree / "data"))
            if (e.path().filename() != "streetnames.dat")
                fs::create_symlink(e.path(), dir / "data" / e.path().filename());
    }
    ~AssetsWithoutStreetList() { fs::remove_all(dir); }
};

TEST(AppRequestsE2E, OnTheWireTheAppAsksOnlyWhatTheWarmUpAsks) {
    for (const char* name : {"tormello", "tormello-host"})
        if (!fs::exists(e2e::binDir() / name)) GTEST_SKIP() << name << " is not built";
    // The tapped street, and the zone's snowplow on a track of the same
    // name (a type of one word, so that the app finds the track it asks).
    const std::string street = "Zzyzx Sant'Ilario & C. +5% #1 Città", type = "Strada Vicinale",
                      zone = "Z&9 +%";
    auto track = [&](const std::string& t, const std::string& trunk, double lng) {
        return nlohmann::json{{"street", street}, {"type", t}, {"trunk", trunk}, {"frequency", "1.5"},
                              {"zone", zone}, {"points", {{lng, 44.6983}, {lng + 0.0009, 44.6987}}}};
    };
    const nlohmann::json scenario = {
        {"clock", "2015-02-05 11:00:00"},
        {"speed", 0},
        {"service", {{"start", "2015-02-05 06:00:00"}, {"stop", ""}}},
        {"tracks", {track(type, "T'1 &+%", 10.6312), track("Via", "T'2", 10.6330)}},
        {"passages", {{{"street", street}, {"type", type}, {"end", "2015-02-05 10:30:00.0"}}}},
        {"positions", {{{"zone", zone}, {"street", street}, {"type", "Via"}, {"trunk", "T'2"}}}},
    };
    const fs::path file = fs::temp_directory_path() / ("tormello-app-requests-" + std::to_string(getpid()) + ".json");
    std::ofstream(file) << scenario.dump();
    struct Gone {
        fs::path p;
        ~Gone() { fs::remove(p); }
    } gone{file};
    AssetsWithoutStreetList assets;

    Host host(Host::Options{e2e::binDir() / ".." / "host-data", {"--scenario", file.string()}});
    ASSERT_FALSE(host.url().empty());
    Seen seen;
    Relay relay(std::atoi(e2e::portOf(host.url()).c_str()), std::ref(seen));
    ASSERT_FALSE(relay.url().empty());
    {
        App app(relay.url(), "2015-02-05T11:00:00", "", {"--assets", assets.dir.string()});
        app.skipRegistration();
        app.run("wait 3000");
        if (e2e::anyContains(app.texts(), "Copertura del servizio")) {
            app.run("tap \"Copertura del servizio\"");
            app.run("wait 500");
        }
        // A tap on the street's track, its card, then the snowplow found.
        const std::string click = clickField("T'1 &+%") + "%7C" + clickField(street) + "%7C%7C1.5%7C" +
                                  clickField(type) + "%7C" + clickField(zone);
        app.run("page layer_clicked_event_ " + click);
        app.run("wait 1000");
        ASSERT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false)) << e2e::joined(app.texts());
        app.run("wait 1500");
        ASSERT_TRUE(app.run("tap \"Localizza\"").value("ok", false)) << e2e::joined(app.texts());
        app.run("wait 1500");
        // The street searched by name, from a cleared field.
        app.run("tap toolbarContainer/toolbar/searchToolbar/btn_cross");
        app.run("wait 500");
        ASSERT_TRUE(app.run("type toolbarContainer/toolbar/searchToolbar/label_txt zzyzx").value("ok", false));
        auto chosen = app.run("tap toolbarContainer/toolbar/autocompList/autoCompContainer/row_0");
        EXPECT_TRUE(chosen.value("ok", false)) << chosen.dump() << e2e::joined(app.texts());
        app.run("wait 1500");
    }
    const std::set<Request> sent = seen.all();

    // The journey's requests, each in the bytes the host side writes.
    const std::vector<Request> expected = {
        {"GET", CONFIG_PATH, ""},
        {"POST", STATUS_PATH, ""},
        {"GET", appFusionTarget(streetListSql()), ""},
        {"POST", PROXY_PATH, passageForm(street, type)},
        {"POST", PROXY_PATH, positionForm(zone)},
        {"GET", appFusionTarget(reportedTrackSql(street, "Via", "T'2")), ""},
        {"GET", appFusionTarget(streetTracksSql(street, type)), ""},
        {"GET", appFusionTarget(streetPanSql(street)), ""},
    };
    std::string all;
    for (const auto& [m, t, b] : sent) all += "\n  " + m + " " + t + " " + b;
    for (const auto& r : expected)
        EXPECT_EQ(sent.count(r), 1u) << std::get<0>(r) << " " << std::get<1>(r) << " " << std::get<2>(r)
                                     << "\nthe app sent:" << all;

    // And every reply the app asked of the services is one the warm-up asks.
    httplib::Client direct("127.0.0.1", std::atoi(e2e::portOf(host.url()).c_str()));
    direct.set_url_encode(false);
    auto rowsReply = direct.Get(edgewarm::streetRowsTarget().c_str());
    ASSERT_TRUE(rowsReply && rowsReply->status == 200);
    const auto rows = edgewarm::parseStreetRows(rowsReply->body);
    ASSERT_TRUE(rows);
    std::set<Request> warmed;
    for (const auto& r : edgewarm::warmUpRequests(*rows)) warmed.emplace(r.method, r.target, r.body);
    for (const auto& r : sent) {
        const std::string& target = std::get<1>(r);
        const bool service = target.rfind("/fusiontables/", 0) == 0 || target.rfind("/proxy/", 0) == 0 ||
                             target == CONFIG_PATH;
        if (service)
            EXPECT_EQ(warmed.count(r), 1u) << "not warmed: " << std::get<0>(r) << " " << target << " "
                                           << std::get<2>(r);
    }
}

}  // namespace
