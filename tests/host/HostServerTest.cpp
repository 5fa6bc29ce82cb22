#include "HostServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <thread>

#include "Accounts.h"
#include "HostTestData.h"
#include "ReplyFreshness.h"
#include "RoadStore.h"

using namespace host;
using nlohmann::json;

namespace {

// The expected values below come from this text. Track T77 has three points and belongs to zone
// Z3, the passage in Roma ends at 10:30, the service has a start but an empty stop, and one email
// is already registered. A change here has to be followed in the tests that quote these values.
const char* SCENARIO = R"({
  "clock": "2015-02-05 11:00:00",
  "stopDelayHours": 6,
  "service": { "start": "2015-02-05 06:00:00", "stop": "" },
  "tracks": [ { "street": "Roma", "type": "Via", "trunk": "T77", "frequency": "1.5", "zone": "Z3",
                "points": [[10.6312, 44.6983], [10.6321, 44.6987], [10.6330, 44.6990]] } ],
  "passages": [ { "street": "Roma", "type": "Via", "end": "05/02/2015 10:30" } ],
  "positions": [ { "zone": "Z3", "street": "ROMA", "type": "VIA", "trunk": "T77" } ],
  "users": ["gia.registrato@example.it"]
})";

// Owns one server, the thread that serves it and the clock it reads. The constructor returns with
// the port bound, and throws if the scenario is refused or no port is free; the destructor stops
// the server and waits for its thread.
class Running {
  public:
    explicit Running(const std::string& scenario, size_t maxBody = 64 * 1024) {
        HostSettings s;
        // Port 0 lets the system pick a free one, so test runs side by side do not collide.
        s.port = 0;
        s.dataDir = hosttest::sampleDataDir();
        // The object's address makes the file name differ between servers alive at the same time,
        // such as the suite's own and the one in the failure test.
        s.scenarioPath =
            hosttest::writeFile(hosttest::scratchDir() + "/scenario-" +
                                    std::to_string(reinterpret_cast<uintptr_t>(this)) + ".json",
                                scenario);
        s.maxBodyBytes = maxBody;
        // A low PBKDF2 count keeps registrations from slowing the tests.
        s.pbkdf2Iterations = 1000;
        // The clock is shared with the server: the test keeps its pointer and moves the time while
        // the server runs.
        clock = std::make_shared<ManualClock>(parseLocalTime("2015-02-05 11:00:00")->ms);
        std::string error;
        server = HostServer::create(s, error, clock);
        if (!server) throw std::runtime_error(error);
        port = server->bind();
        // Checked before the thread is created, so a throw leaves no running thread behind.
        if (port <= 0) throw std::runtime_error("no port");
        thread = std::thread([this] { server->serve(); });
    }
    ~Running() {
        // stop() makes serve() return; without it join would wait forever.
        server->stop();
        thread.join();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        return c;
    }

    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<HostServer> server;
    int port = 0;
    std::thread thread;
};

// Keeps one Running server for the whole suite, so loading the sample network is paid for once.
// The helpers are static because the server belongs to the suite and not to a single test object.
class HostServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { host_ = new Running(SCENARIO); }
    static void TearDownTestSuite() {
        // Stops the server and joins its thread through the destructor.
        delete host_;
        host_ = nullptr;
    }
    static httplib::Client client() { return host_->client(); }

    // Sends a statement as a GET with both values percent-encoded and returns the parsed reply. It
    // checks the content type but not the status, which goes to the caller through the pointer
    // when one is given, so error replies can be examined too.
    static json fusion(const std::string& sql, const std::string& key = DEFAULT_API_KEY,
                       int* status = nullptr) {
        auto res =
            client().Get("/fusiontables/v1/query?sql=" + httplib::detail::encode_query_param(sql) +
                         "&key=" + httplib::detail::encode_query_param(key));
        EXPECT_TRUE(res);
        // The expectation above does not end the function, so a failed request has to leave before
        // res is dereferenced.
        if (!res) return json();
        if (status) *status = res->status;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
        // Exceptions are off: a body that is not JSON comes back as a discarded value, and the
        // caller's checks fail on it.
        return json::parse(res->body, nullptr, false);
    }

    // Parses a reply that must have status 200 and returns its root element. The node points into
    // doc, so the caller has to own the document and keep it alive as long as it uses the node.
    static pugi::xml_node xml(const httplib::Result& res, pugi::xml_document& doc) {
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 200);
        EXPECT_TRUE(doc.load_string(res->body.c_str())) << res->body;
        return doc.document_element();
    }

    static Running* host_;
};
Running* HostServerTest::host_ = nullptr;

const std::string TABLE = DEFAULT_TABLE_ID;

TEST_F(HostServerTest, ConfigurationDescribesBothProvincesAndPointsHere) {
    pugi::xml_document doc;
    pugi::xml_node main = xml(client().Get("/app-services/config_112.xml"), doc);
    EXPECT_STREQ(main.name(), "main");
    EXPECT_STREQ(main.attribute("version").value(), "4.8");
    // The default of -1 tells a missing attribute apart from a wrong number.
    EXPECT_EQ(main.child("service").attribute("stopdelayhours").as_int(-1), 6);
    EXPECT_EQ(main.child("fusion").attribute("mainCiclovieFusionId").value(), TABLE);
    std::vector<int> ids;
    const std::string base = "http://127.0.0.1:" + std::to_string(host_->port) + "/";
    for (auto p : main.child("province").children("p")) {
        ids.push_back(p.attribute("id").as_int());
        EXPECT_STRNE(p.attribute("callCenterNumber").value(), "");
        EXPECT_STRNE(p.attribute("callCenterEmail").value(), "");
        EXPECT_NE(std::string(p.child("callCenterText").text().get()).find("call center"),
                  std::string::npos);
        // Every address in the file works against this host.
        std::string meteo = p.child("meteoUrl").text().get();
        // Removes trailing blanks around the text; the empty check keeps back() from being called
        // on an empty string.
        while (!meteo.empty() && std::isspace(static_cast<unsigned char>(meteo.back())))
            meteo.pop_back();
        meteo.erase(0, meteo.find_first_not_of(" \n\t"));
        ASSERT_EQ(meteo.rfind(base + "esterni/MeteoComuniGen/", 0), 0u) << meteo;
        // "_comuni.xml" is 11 characters. The assert on the prefix has already shown that the
        // address is longer than that, so the subtraction cannot wrap.
        EXPECT_EQ(meteo.substr(meteo.size() - 11), "_comuni.xml");
        pugi::xml_document feed;
        // Fetches the feed the configuration points to, so a wrong address fails here and not just
        // a badly written one.
        EXPECT_TRUE(xml(client().Get(meteo.substr(base.size() - 1)), feed).child("localita"));
        for (const char* list : {"poiList", "ciclovieList"}) {
            std::string url = p.child(list).child("url").text().get();
            url.erase(0, url.find_first_not_of(" \n\t"));
            url.erase(url.find_last_not_of(" \n\t") + 1);
            EXPECT_EQ(p.child(list).child("url").attribute("tableid").value(), TABLE);
            // The address is requested as written, key and statement included, which also checks
            // that the configuration encoded them properly.
            auto res = client().Get(url.substr(base.size() - 1));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200) << url << " " << res->body.substr(0, 300);
            EXPECT_TRUE(json::parse(res->body).contains("rows")) << list;
        }
    }
    // Compares the order as well as the ids: province 1 has to come before province 2.
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
}

TEST_F(HostServerTest, ConfigurationNamesTheHostTheClientAsked) {
    auto c = client();
    // The name and port come from the Host header, not from the port the server is bound to, so
    // the addresses work for a client that reaches the host under another name.
    auto res = c.Get("/app-services/config_112.xml", {{"Host", "localhost:8112"}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("http://localhost:8112/esterni/"), std::string::npos);
    // A Host header that would break out of the XML is not echoed.
    res = c.Get("/app-services/config_112.xml", {{"Host", "evil]]><x a=\"1\"/>"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find("evil"), std::string::npos);
}

TEST_F(HostServerTest, MapPageDefinesItsGlobals) {
    auto res = client().Get("/app-services/mappa-11.php?idprov=1&nc=1423130400000");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    for (const char* name : {"mapinstance", "fusionlayer", "markerTormello", "marker1", "clearMap",
                             "icons/icon-mypos.png"})
        EXPECT_NE(res->body.find(name), std::string::npos) << name;
    // No placeholder with this prefix may be left in the page once the server has filled in its
    // values.
    EXPECT_EQ(res->body.find("__TORMELLO_"), std::string::npos);
    // The quotes are part of the search: the key has to appear as a complete string literal.
    EXPECT_NE(res->body.find("\"tormello-local-key\""), std::string::npos);
    auto icon = client().Get("/app-services/icons/icon-mypos.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
}

TEST_F(HostServerTest, StaticFilesStayInsideTheWebFolder) {
    // Covers plain and percent-encoded dots, encoded slashes, an absolute path, backslashes,
    // folders in place of files and a missing file. The leaflet paths are tried separately because
    // those files are served from another folder.
    const char* paths[] = {
        "/app-services/../../../../etc/passwd",
        "/app-services/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
        "/app-services/icons/..%2f..%2f..%2f..%2f..%2fetc%2fpasswd",
        "/app-services/%2fetc%2fpasswd",
        "/app-services/..\\..\\etc\\passwd",
        "/app-services/.",
        "/app-services/icons/",
        "/app-services/missing.js",
        "/app-services/leaflet/../../../../etc/passwd",
        "/app-services/leaflet/..%2f..%2f..%2f..%2fetc%2fpasswd",
        "/app-services/leaflet/%2fetc%2fpasswd",
    };
    for (const char* p : paths) {
        auto res = client().Get(p);
        ASSERT_TRUE(res) << p;
        // Which of the three refusals comes back depends on where the path is stopped, so each is
        // accepted.
        EXPECT_TRUE(res->status == 403 || res->status == 404 || res->status == 400)
            << p << " " << res->status;
        // "root:" is how a password file usually begins, so its absence shows that none was sent.
        EXPECT_EQ(res->body.find("root:"), std::string::npos) << p;
    }
}

TEST_F(HostServerTest, RegistrationAcceptsOnceAndRefusesTheSecondTime) {
    httplib::Params form = {{"nome", "Anna"},
                            {"cognome", "Bianchi"},
                            {"email", "anna.bianchi@example.it"},
                            {"password", "d41d8cd98f00b204e9800998ecf8427e"},
                            {"sesso", "F"},
                            {"peso", "0"},
                            {"altezza", "0"},
                            {"data_nascita", "1900-01-01"},
                            {"tipo_bicicletta", ""},
                            {"babysafe", "0"},
                            {"facebook_id", ""},
                            {"facebook_name", ""},
                            {"provincia_id", "1"}};
    pugi::xml_document first;
    pugi::xml_node ok = xml(client().Post("/app-services/register.xml", form), first);
    EXPECT_STREQ(ok.attribute("status").value(), "OK");
    EXPECT_STRNE(ok.child("messages").child("userlist").child("user").child_value("user_id"), "");
    EXPECT_FALSE(host_->server->accounts().storedPasswordHash("anna.bianchi@example.it")->empty());

    for (const char* email : {"anna.bianchi@example.it", "gia.registrato@example.it"}) {
        form.erase("email");
        form.emplace("email", email);
        auto res = client().Post("/app-services/register.xml", form);
        pugi::xml_document again;
        EXPECT_STRNE(xml(res, again).attribute("status").value(), "OK");
        EXPECT_NE(res->body.find("email"), std::string::npos);
        EXPECT_NE(res->body.find("presente"), std::string::npos);
    }
    form.erase("email");
    form.emplace("email", "not-an-address");
    auto bad = client().Post("/app-services/register.xml", form);
    pugi::xml_document refused;
    EXPECT_STRNE(xml(bad, refused).attribute("status").value(), "OK");
    EXPECT_EQ(bad->body.find("presente"), std::string::npos);
}

TEST_F(HostServerTest, AnOversizedBodyIsRefused) {
    // 200 KiB against the 64 KiB that Running sets as the body limit.
    const std::string big = "nome=" + std::string(200 * 1024, 'x');
    auto res =
        client().Post("/app-services/register.xml", big, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
}

TEST_F(HostServerTest, FeedbackTakesAVoteFromZeroToFive) {
    const std::string q =
        "&descrizione=Ottima%20app%20l%27ho%20usata&from_app=true&userid=&version=4.8.0"
        "&device_type=android&nome=NULL&email=anonimo%40example.it";
    auto ok = client().Get("/app-services/support.php?vote=4" + q);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(json::parse(ok->body), json::parse(R"({"result":"ok"})"));
    // One above the range, one below it, an empty value and a word: each gives 400 and not a vote
    // of zero.
    for (const char* vote : {"6", "-1", "", "tre"}) {
        auto bad = client().Get(std::string("/app-services/support.php?vote=") + vote + q);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << vote;
        EXPECT_NE(json::parse(bad->body)["result"], "ok");
    }
}

TEST_F(HostServerTest, ProxyAnswersByStreetAndByZone) {
    pugi::xml_document street;
    pugi::xml_node s =
        xml(client().Post("/proxy/search.php", httplib::Params{{"via", "Roma, Via"}}), street);
    // The passage was given as "05/02/2015 10:30" and comes back with the year first, and with
    // seconds and a tenth.
    EXPECT_STREQ(s.child("Event").attribute("serviceEnd").value(), "2015-02-05 10:30:00.0");

    pugi::xml_document zone;
    pugi::xml_node z =
        xml(client().Post("/proxy/search.php", httplib::Params{{"zonecod", "Z3"}}), zone);
    // The street and type of the scenario's position are joined as "street, type", the same form
    // the search takes in "via".
    EXPECT_STREQ(z.child("Event").attribute("address").value(), "ROMA, VIA");
    EXPECT_STREQ(z.child("Event").attribute("idAddress").value(), "T77");

    // An unknown zone, a street without passages, a value full of quotes and a request with no
    // parameters. Finding nothing is not an error: each still gets status 200 and a root element,
    // just without an Event.
    for (const httplib::Params& p :
         {httplib::Params{{"zonecod", "Z4"}}, httplib::Params{{"via", "Verdi, Via"}},
          httplib::Params{{"via", "x' OR '1'='1"}}, httplib::Params{}}) {
        pugi::xml_document empty;
        pugi::xml_node root = xml(client().Post("/proxy/search.php", p), empty);
        EXPECT_TRUE(root);
        EXPECT_FALSE(root.child("Event"));
    }
}

TEST_F(HostServerTest, LastReportCarriesStartStopAndEvents) {
    pugi::xml_document doc;
    pugi::xml_node root =
        xml(client().Post("/proxy/lastreport.php", "", "application/x-www-form-urlencoded"), doc);
    EXPECT_STREQ(root.attribute("start").value(), "2015-02-05 06:00:00");
    // value() also returns an empty string for a missing attribute, so its presence is checked
    // apart from its content.
    EXPECT_TRUE(root.attribute("stop"));
    EXPECT_STREQ(root.attribute("stop").value(), "");
    EXPECT_STREQ(root.child("Event").attribute("zone").value(), "Z3");
}

TEST_F(HostServerTest, FusionQueriesOverHttp) {
    // The C++ literal sends Dell\'Orto, with the apostrophe escaped inside the quoted value. The
    // lower-case keywords have to be understood as well.
    json loc = fusion("SELECT location FROM " + TABLE + " where street like 'Dell\\'Orto'");
    ASSERT_TRUE(loc.contains("rows"));
    // The first index is the row and the second the column, and location is the only column asked
    // for.
    EXPECT_EQ(loc["rows"][0][0]["geometry"]["type"], "LineString");

    // The scenario's own track is in the table for this run.
    json mine = fusion("SELECT location FROM " + TABLE +
                       " WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = 'T77'");
    ASSERT_EQ(mine["rows"].size(), 1u);
    // One coordinate pair for each of the three points in the scenario's track.
    EXPECT_EQ(mine["rows"][0][0]["geometry"]["coordinates"].size(), 3u);

    json names =
        fusion("SELECT street_type, street FROM " + TABLE + " GROUP BY street,street_type");
    // Grouping by both columns gives each street and type pair once, so this counts streets, not
    // stretches of road.
    EXPECT_GT(names["rows"].size(), 1500u);

    int status = 0;
    // OR is not part of the accepted statements, so the whole query is refused as unreadable
    // instead of returning rows.
    json inj = fusion("SELECT street FROM " + TABLE + " WHERE street = 'x' OR 1=1", DEFAULT_API_KEY,
                      &status);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(inj["error"]["errors"][0]["reason"], "badQueryCouldNotParse");
    EXPECT_EQ(inj["error"]["message"].get<std::string>().rfind("Invalid query:", 0), 0u);
}

// As the app sends its statements: the whole address encoded at once, which
// leaves "=", apostrophes, commas and parentheses raw.
std::string encodedAsWholeUri(const std::string& s) {
    // "&", "+" and "#" pass through raw as well and would change the meaning of the address, so
    // the statements given to this function must not contain them. A space becomes %20.
    static const std::string keep = ";,/?:@&=+$-_.!~*'()#";
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and bytes such as 0xFF would be
    // negative in a signed char.
    for (unsigned char c : s) {
        if (std::isalnum(c) || keep.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two hex digits and the final zero: 0xFF becomes "%FF".
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

TEST_F(HostServerTest, FusionTakesStatementsEncodedAsAWholeAddress) {
    // Each case gives a statement, its HTTP status and the number of rows. Asking for T77 or T99
    // finds one row because just T77 exists in Roma, and the raw "=" in 'Nessuna = Via' must not
    // cut the parameter short. A valid query that matches nothing has no "rows" at all.
    struct Case {
        std::string sql;
        int status;
        size_t rows;  // 0: no "rows" member
    } cases[] = {
        {"SELECT location FROM " + TABLE +
             " WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = 'T77'",
         200, 1},
        {"SELECT street FROM " + TABLE + " WHERE street = 'Roma' AND trunk_code IN ('T77', 'T99')",
         200, 1},
        {"SELECT street FROM " + TABLE + " WHERE street = 'Nessuna = Via'", 200, 0},
        {"SELECT street FROM " + TABLE + " WHERE street = 'x' OR 1=1", 400, 0},
        // Bytes that are not UTF-8 come back in the error, which stays JSON.
        {"SELECT 'x\xff\xc3' FROM " + TABLE, 400, 0},
    };
    for (const auto& c : cases) {
        auto res = client().Get("/fusiontables/v1/query?sql=" + encodedAsWholeUri(c.sql) +
                                "&key=" + DEFAULT_API_KEY);
        ASSERT_TRUE(res) << c.sql;
        EXPECT_EQ(res->status, c.status) << c.sql << "\n" << res->body.substr(0, 300);
        json reply = json::parse(res->body, nullptr, false);
        // Stops here on a broken body, since looking up members in a discarded value would be
        // meaningless.
        ASSERT_FALSE(reply.is_discarded()) << res->body;
        if (c.rows)
            EXPECT_EQ(reply["rows"].size(), c.rows) << c.sql;
        else
            EXPECT_FALSE(reply.contains("rows")) << c.sql;
    }
}

TEST_F(HostServerTest, FusionWantsTheKey) {
    int status = 0;
    // A wrong key gives 400 and keyInvalid, while the request below without a key gives 403 and a
    // different reason, so a client can tell the two apart.
    json wrong = fusion("SELECT street FROM " + TABLE, "another-key", &status);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(wrong["error"]["errors"][0]["reason"], "keyInvalid");
    auto res = client().Get("/fusiontables/v1/query?sql=" +
                            httplib::detail::encode_query_param("SELECT street FROM " + TABLE));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(json::parse(res->body)["error"]["errors"][0]["reason"], "dailyLimitExceededUnreg");
    // With the right key, an empty statement is still refused.
    json nosql = fusion("", DEFAULT_API_KEY, &status);
    EXPECT_EQ(status, 400);
}

TEST_F(HostServerTest, TheWholeNetworkComesCompressed) {
    auto c = client();
    // Leaves the body as it was sent, so that its compressed size can be measured.
    c.set_decompress(false);
    const std::string path =
        "/fusiontables/v1/query?sql=" +
        httplib::detail::encode_query_param(
            "SELECT trunk_code, street, notes, frequency, street_type, zone_code, location FROM " +
            TABLE) +
        "&key=" + DEFAULT_API_KEY;
    auto plain = c.Get(path);
    auto packed = c.Get(path, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(plain && packed);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    // The packed reply has to be less than a third of the plain one.
    EXPECT_LT(packed->body.size() * 3, plain->body.size());
    // This client unpacks by itself. The result must equal the plain reply byte for byte, so
    // compression loses nothing.
    auto unpacked = client().Get(path, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->body, plain->body);
    EXPECT_GT(json::parse(plain->body)["rows"].size(), 12000u);
}

TEST_F(HostServerTest, MapPageLibraryComesFromTheNpmInstall) {
    for (auto [path, type] : {std::pair{"/app-services/leaflet/leaflet.js", "application/javascript"},
                              {"/app-services/leaflet/leaflet.css", "text/css"},
                              {"/app-services/leaflet/images/marker-icon.png", "image/png"}}) {
        auto res = client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        // Compares just the beginning, so a charset after the type is allowed.
        EXPECT_EQ(res->get_header_value("Content-Type").rfind(type, 0), 0u) << path;
    }
}

// A browser offers brotli first; the library's brotli takes seconds on the
// whole network, so the reply must come as gzip.
TEST_F(HostServerTest, ABrowserGetsTheWholeNetworkAsGzip) {
    auto c = client();
    // Without this the client would unpack the reply before the test could examine it.
    c.set_decompress(false);
    const std::string path =
        "/fusiontables/v1/query?sql=" +
        httplib::detail::encode_query_param("SELECT location, street FROM " + TABLE) +
        "&key=" + DEFAULT_API_KEY;
    // Brotli stands after gzip in one list and before it in the other; the order must not change
    // the choice.
    for (const char* offer : {"gzip, deflate, br, zstd", "br, gzip"}) {
        auto res = c.Get(path, {{"Accept-Encoding", offer}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip") << offer;
    }
    // A client that offers brotli alone gets the reply uncompressed, and complete.
    auto onlyBrotli = c.Get(path, {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(onlyBrotli);
    EXPECT_EQ(onlyBrotli->get_header_value("Content-Encoding"), "");
    EXPECT_GT(json::parse(onlyBrotli->body)["rows"].size(), 12000u);
}

TEST_F(HostServerTest, WeatherFeedByProvinceName) {
    pugi::xml_document doc;
    pugi::xml_node root =
        xml(client().Get("/esterni/MeteoComuniGen/parma_comuni.xml?target=meteo"), doc);
    // The forecast is dated from the manual clock: its day, at 06:00.
    EXPECT_STREQ(root.child("localita").child("previsione").attribute("time").value(),
                 "2015-02-05T06:00:00");
    // A province without a feed and a name with an encoded slash both end in 404, even though the
    // second contains a valid file name.
    for (const char* p : {"/esterni/MeteoComuniGen/milano_comuni.xml",
                          "/esterni/MeteoComuniGen/..%2fparma_comuni.xml"}) {
        auto res = client().Get(p);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << p;
    }
}

TEST_F(HostServerTest, RepliesFollowTheClock) {
    pugi::xml_document before;
    EXPECT_STREQ(xml(client().Get("/esterni/MeteoComuniGen/reggioemilia_comuni.xml"), before)
                     .child("localita")
                     .attribute("data")
                     .value(),
                 "2015-02-05");
    // Moves the running server to the next day; the same address then has to give the new date
    // without a restart.
    host_->clock->advance(DAY_MS);
    pugi::xml_document after;
    EXPECT_STREQ(xml(client().Get("/esterni/MeteoComuniGen/reggioemilia_comuni.xml"), after)
                     .child("localita")
                     .attribute("data")
                     .value(),
                 "2015-02-06");
    // Puts the shared clock back for the tests that follow. The checks above are expectations,
    // which do not leave the function when they fail, so this line is still reached.
    host_->clock->advance(-DAY_MS);
}

TEST(HostServerFailureTest, ScenarioFailuresAnswerWithTheirStatus) {
    // A server of its own, so these failures do not reach the shared one. One path is written
    // without its leading slash and one with it, and both have to match.
    Running host(
        R"({"failures": {"app-services/support.php": 500, "/proxy/lastreport.php": 503}})");
    auto c = host.client();
    // The vote is within range, so the 500 comes from the scenario and not from the request.
    auto support = c.Get("/app-services/support.php?vote=3");
    ASSERT_TRUE(support);
    EXPECT_EQ(support->status, 500);
    auto report = c.Post("/proxy/lastreport.php", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 503);
    // A path that the scenario does not name keeps working.
    auto config = c.Get("/app-services/config_112.xml");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 200);
}

TEST(HostServerClockTest, ASpeedAloneRunsFromNow) {
    HostSettings s;
    s.port = 0;
    s.dataDir = hosttest::sampleDataDir();
    // A speed without a start time: the clock begins at the current wall time, and at speed 0 it
    // stays there.
    s.speed = 0;
    std::string error;
    // Taken before create, so the server's starting time must lie between this reading and the one
    // made afterwards.
    const TimeMs before = wallClockMs();
    auto server = HostServer::create(s, error);
    ASSERT_TRUE(server) << error;
    const TimeMs frozen = server->clock().now();
    EXPECT_GE(frozen, before);
    EXPECT_LE(frozen, wallClockMs());
    // A second reading gives the same instant, so the clock does not follow the wall clock.
    EXPECT_EQ(server->clock().now(), frozen);
}

TEST(HostServerFailureTest, ABadScenarioIsToldAtStart) {
    HostSettings s;
    s.port = 0;
    s.dataDir = hosttest::sampleDataDir();
    s.scenarioPath =
        hosttest::writeFile(hosttest::scratchDir() + "/bad.json", R"({"clock": "ieri"})");
    std::string error;
    EXPECT_FALSE(HostServer::create(s, error));
    // The message has to name the setting at fault, so that whoever wrote the scenario can find
    // it.
    EXPECT_NE(error.find("clock"), std::string::npos) << error;
    // A file that does not exist is refused too. The string still holds the earlier message, so
    // just the result is checked here.
    s.scenarioPath = hosttest::scratchDir() + "/none.json";
    EXPECT_FALSE(HostServer::create(s, error));
}

}  // namespace

// Each reply says how long it may be kept, by its data; one that may be
// kept carries a strong tag and a date, and a request that names either
// gets a 304 with no body.
TEST_F(HostServerTest, RepliesSayHowLongTheyMayBeKept) {
    const std::string network =
        "/fusiontables/v1/query?sql=" +
        httplib::detail::encode_query_param(
            "SELECT trunk_code, street, notes, frequency, street_type, zone_code, location FROM " +
            TABLE) +
        "&key=" + DEFAULT_API_KEY;
    const std::string streets = "/fusiontables/v1/query?sql=" +
                                httplib::detail::encode_query_param(
                                    "SELECT street, street_type FROM " + TABLE) +
                                "&key=" + DEFAULT_API_KEY;
    struct Case {
        const char* what;
        std::string target;
        const char* form;  // posted when set
        std::string cacheControl;
        int spreadOver = 0;  // a max-age of this many seconds at most, placed by the key
    };
    const Case cases[] = {
        {"road network", network, nullptr, "public, max-age=86400"},
        {"street list", streets, nullptr, "public, max-age=86400"},
        {"configuration", "/app-services/config_112.xml", nullptr, "", 300},
        {"status", "/proxy/lastreport.php", nullptr, "", 30},
        {"passages", "/proxy/search.php?via=Roma%2C%20Via", nullptr, "", 30},
        {"passages, posted", "/proxy/search.php", "via=Roma%2C%20Via", "", 30},
        {"position", "/proxy/search.php?zonecod=Z3", nullptr, "", 5},
        {"position, posted", "/proxy/search.php", "zonecod=Z3", "", 5},
        {"a Fusion error", "/fusiontables/v1/query?sql=SELECT&key=wrong", nullptr, "no-store"},
        {"feedback", "/app-services/support.php?vote=4&descrizione=ok", nullptr, "no-store"},
        {"registration", "/app-services/register.xml", "email=x%40example.it", "no-store"},
    };
    auto ask = [&](const Case& c, const httplib::Headers& headers) {
        auto cl = client();
        return c.form ? cl.Post(c.target, headers, c.form, "application/x-www-form-urlencoded")
                      : cl.Get(c.target, headers);
    };
    // The max-age a reply kept for minutes or less should carry when given
    // between `from` and `to` (wall seconds): one of the two.
    auto cacheControlOk = [](const Case& c, const std::string& got, std::int64_t from,
                             std::int64_t to) {
        if (!c.spreadOver) return got == c.cacheControl;
        const std::string key = c.form ? c.target + "\n" + c.form : c.target;
        for (std::int64_t t = from; t <= to; ++t)
            if (got == "public, max-age=" + std::to_string(spreadMaxAge(key, c.spreadOver, t)))
                return true;
        return false;
    };
    auto wallSeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    for (const Case& c : cases) {
        const std::int64_t before = wallSeconds();
        auto first = ask(c, {});
        ASSERT_TRUE(first) << c.what;
        EXPECT_TRUE(cacheControlOk(c, first->get_header_value("Cache-Control"), before,
                                   wallSeconds()))
            << c.what << ": " << first->get_header_value("Cache-Control");
        const std::string tag = first->get_header_value("ETag");
        const std::string modified = first->get_header_value("Last-Modified");
        if (c.cacheControl == "no-store") {
            EXPECT_EQ(tag, "") << c.what;
            auto again = ask(c, {{"If-None-Match", "*"}});
            ASSERT_TRUE(again);
            EXPECT_NE(again->status, 304) << c.what;
            continue;
        }
        ASSERT_EQ(first->status, 200) << c.what;
        ASSERT_GT(tag.size(), 2u) << c.what;
        EXPECT_EQ(tag.front(), '"') << c.what << ": a strong tag";
        EXPECT_NE(modified, "") << c.what;
        for (const auto& condition :
             {httplib::Headers{{"If-None-Match", tag}}, httplib::Headers{{"If-Modified-Since", modified}}}) {
            const std::int64_t asked = wallSeconds();
            auto again = ask(c, condition);
            ASSERT_TRUE(again) << c.what;
            EXPECT_EQ(again->status, 304) << c.what << " " << condition.begin()->first;
            EXPECT_EQ(again->body, "") << c.what;
            EXPECT_EQ(again->get_header_value("ETag"), tag) << c.what;
            EXPECT_TRUE(cacheControlOk(c, again->get_header_value("Cache-Control"), asked,
                                       wallSeconds()))
                << c.what << ": " << again->get_header_value("Cache-Control");
        }
    }
}
