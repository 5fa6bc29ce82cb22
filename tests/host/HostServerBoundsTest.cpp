// The host under abuse: oversized statements, many ranges, crowds of slow
// clients and services asked too often. Everything over loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "Accounts.h"
#include "HostServer.h"
#include "HostTestData.h"
#include "RawClient.h"

using namespace host;
using hosttest::RawClient;
using nlohmann::json;

namespace {

// Runs a HostServer on its own thread and a free loopback port for the length of one test. Each
// test makes a new one, so request allowances used up in one do not carry over to the next. The
// steady clock is the nowMs counter, which stands still until the test moves it.
class Bounded {
  public:
    Bounded() {
        HostSettings s;
        s.port = 0;
        s.dataDir = hosttest::sampleDataDir();
        // The object's address in the name keeps servers that live at the same time from sharing a
        // scenario file.
        s.scenarioPath = hosttest::writeFile(
            hosttest::scratchDir() + "/bounds-" + std::to_string(reinterpret_cast<uintptr_t>(this)),
            R"({"clock": "2015-02-05 11:00:00"})");
        // Few PBKDF2 rounds keep the registrations quick.
        s.pbkdf2Iterations = 1000;
        // The server reads the counter from its own threads while the test changes it, hence the
        // atomic.
        s.steadyClock = [this] { return nowMs.load(); };
        std::string error;
        server = HostServer::create(s, error);
        if (!server) throw std::runtime_error(error);
        // bind comes before the thread starts, so the port is known to clients once the
        // constructor returns.
        port = server->bind();
        thread = std::thread([this] { server->serve(); });
    }
    ~Bounded() {
        // serve() has to return before join can, and a thread still joinable when destroyed would
        // end the process.
        server->stop();
        thread.join();
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(20, 0);
        return c;
    }

    std::atomic<std::int64_t> nowMs{5'000'000};
    std::unique_ptr<HostServer> server;
    int port = 0;
    std::thread thread;
};

std::string fusionPath(const std::string& sql) {
    return "/fusiontables/v1/query?sql=" + httplib::detail::encode_query_param(sql) +
           "&key=" + DEFAULT_API_KEY;
}

const std::string MAP_SQL = std::string(
                                "SELECT trunk_code, street, notes, frequency, street_type, "
                                "zone_code, location FROM ") +
                            DEFAULT_TABLE_ID;

// Each n gives a different email, so a refusal for a repeated address cannot be mistaken for the
// limit. %40 is the encoded "@".
std::string registrationForm(int n) {
    return "nome=Anna&cognome=Bianchi&email=anna" + std::to_string(n) +
           "%40example.it&password=d47674ac2c7e54972b55dccb0338e717&sesso=F&peso=0&altezza=0"
           "&data_nascita=1900-01-01&tipo_bicicletta=&babysafe=0&facebook_id=&facebook_name="
           "&provincia_id=1";
}

int registerFrom(int port, const char* from, int n) {
    // Connects from the given loopback address, so one machine can play several clients. A missing
    // reply is reported as -1.
    RawClient c(port, from);
    const std::string body = registrationForm(n);
    c.send(
        "POST /app-services/register.xml HTTP/1.1\r\nHost: t\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    auto r = c.reply();
    return r ? r->status : -1;
}

int feedbackFrom(int port, const char* from) {
    RawClient c(port, from);
    c.send("GET /app-services/support.php?vote=4&descrizione=ok HTTP/1.1\r\nHost: t\r\n\r\n");
    auto r = c.reply();
    return r ? r->status : -1;
}

}  // namespace

TEST(HostServerBoundsTest, AQueryOverItsBoundsGetsTheFusionErrorWhole) {
    Bounded h;
    // One column plus 849 more makes 850 per row: the statement itself is short enough to be read,
    // but its reply would be too large.
    std::string sql = "SELECT location";
    for (int i = 0; i < 849; ++i) sql += ",location";
    sql += std::string(" FROM ") + DEFAULT_TABLE_ID;
    auto res = h.client().Get(fusionPath(sql));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The error stands alone in the body, not after rows already written.
    EXPECT_LT(res->body.size(), 1000u);
    const json e = json::parse(res->body, nullptr, false);
    EXPECT_EQ(e["error"]["code"], 400);
    EXPECT_EQ(e["error"]["errors"][0]["reason"], "responseSizeTooLarge");

    // The whole network stays within bounds.
    auto whole = h.client().Get(fusionPath(MAP_SQL));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
}

TEST(HostServerBoundsTest, AnOversizedStatementGetsTheFusionErrorJson) {
    Bounded h;
    // 20000 characters in the address give 414, while the 100 KiB body further down gives 413.
    // Both refusals keep Fusion's JSON form.
    const std::string longSql = "SELECT location FROM " + std::string(DEFAULT_TABLE_ID) +
                                " WHERE street = '" + std::string(20000, 'x') + "'";
    auto asGet = h.client().Get(fusionPath(longSql));
    ASSERT_TRUE(asGet);
    EXPECT_EQ(asGet->status, 414);
    EXPECT_EQ(json::parse(asGet->body, nullptr, false)["error"]["code"], 414);
    EXPECT_EQ(asGet->get_header_value("Content-Type"), "application/json");

    auto asPost = h.client().Post(
        "/fusiontables/v1/query",
        "key=" + std::string(DEFAULT_API_KEY) + "&sql=" + std::string(100 * 1024, 'x'),
        "application/x-www-form-urlencoded");
    ASSERT_TRUE(asPost);
    EXPECT_EQ(asPost->status, 413);
    EXPECT_EQ(json::parse(asPost->body, nullptr, false)["error"]["errors"][0]["reason"],
              "requestTooLarge");

    // Elsewhere a refusal stays plain.
    auto other = h.client().Get("/proxy/search.php?via=" + std::string(20000, 'x'));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 414);
    // With exceptions off, the parser marks text that is not JSON as discarded, which is what a
    // plain refusal must be here.
    EXPECT_TRUE(json::parse(other->body, nullptr, false).is_discarded());
}

TEST(HostServerBoundsTest, GeneratedRepliesIgnoreRangesAndFilesTakeFew) {
    Bounded h;
    // Builds 200 overlapping ranges, each asking for the whole reply.
    std::string many = "bytes=0-";
    for (int i = 0; i < 199; ++i) many += ",0-";
    auto plain = h.client().Get(fusionPath(MAP_SQL));
    auto ranged = h.client().Get(fusionPath(MAP_SQL), {{"Range", many}});
    ASSERT_TRUE(plain && ranged);
    // Honouring the header would give 206; a 200 of the same size shows that it was ignored.
    EXPECT_EQ(ranged->status, 200);
    EXPECT_EQ(ranged->body.size(), plain->body.size());
    auto page = h.client().Get("/app-services/mappa-11.php", {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    auto file = h.client().Get("/app-services/icons/icon-mypos.png");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200);
    std::string thousands = "bytes=0-";
    // 2701 ranges in one header: the file comes back once, whole, instead of thousands of times.
    for (int i = 0; i < 2700; ++i) thousands += ",0-";
    auto thousandsOfRanges =
        h.client().Get("/app-services/icons/icon-mypos.png", {{"Range", thousands}});
    ASSERT_TRUE(thousandsOfRanges);
    EXPECT_EQ(thousandsOfRanges->status, 200);
    EXPECT_EQ(thousandsOfRanges->body, file->body);
    auto two = h.client().Get("/app-services/icons/icon-mypos.png", {{"Range", "bytes=0-9,20-29"}});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->status, 206);
    // "bytes=0-" is 8 characters and each ",0-" is 3, so the cut keeps 1 + 49 = 50 ranges. Two are
    // honoured above and fifty are not, so the limit lies between them.
    auto fifty = h.client().Get("/app-services/icons/icon-mypos.png",
                                {{"Range", many.substr(0, 8 + 3 * 49)}});
    ASSERT_TRUE(fifty);
    EXPECT_EQ(fifty->status, 200);
    EXPECT_EQ(fifty->body, file->body);
}

TEST(HostServerBoundsTest, AThousandSlowClientsLeaveOthersServed) {
    Bounded h;
    // One line every now and then, never the end of the head: from one
    // address most are turned away at once, the rest wait for their deadline.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 1000; ++i) {
        slow.push_back(std::make_unique<RawClient>(h.port, "127.0.0.2"));
        slow.back()->send("GET /app-services/config_112.xml HTTP/1.1\r\n");
    }
    for (int i = 0; i < 10; ++i) {
        for (auto& c : slow) c->send("X-Slow: " + std::to_string(i) + "\r\n");
        auto res = h.client().Get("/proxy/lastreport.php");
        ASSERT_TRUE(res) << "round " << i;
        EXPECT_EQ(res->status, 200);
    }
    int open = 0;
    for (auto& c : slow) open += c->quietFor(0) ? 1 : 0;
    // Of the thousand connections, exactly the share allowed to one address is still held.
    EXPECT_EQ(open, h.server->limits().maxConnectionsPerAddress);
}

TEST(HostServerBoundsTest, RegistrationsAreLimitedPerAddress) {
    Bounded h;
    // Six registrations pass at once and the seventh is refused. After 9999 ms the address is
    // still refused; at 10000 ms one more passes and the next fails, so a single place has come
    // back, not all six. The refusal at 9999 ms does not restart the wait.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(registerFrom(h.port, "127.0.0.3", i), 200) << i;
    EXPECT_EQ(registerFrom(h.port, "127.0.0.3", 6), 429);
    EXPECT_EQ(registerFrom(h.port, "127.0.0.4", 7), 200) << "another address";
    h.nowMs += 9999;
    EXPECT_EQ(registerFrom(h.port, "127.0.0.3", 8), 429);
    h.nowMs += 1;
    EXPECT_EQ(registerFrom(h.port, "127.0.0.3", 9), 200);
    EXPECT_EQ(registerFrom(h.port, "127.0.0.3", 10), 429);
    // Refused ones were never hashed nor stored.
    EXPECT_FALSE(h.server->accounts().storedPasswordHash("anna6@example.it"));
    // Number 9 was accepted after the wait, which shows that the lookup does find stored
    // addresses.
    EXPECT_TRUE(h.server->accounts().storedPasswordHash("anna9@example.it"));
}

TEST(HostServerBoundsTest, FeedbackIsLimitedPerAddressAndInSize) {
    Bounded h;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(feedbackFrom(h.port, "127.0.0.5"), 200) << i;
    EXPECT_EQ(feedbackFrom(h.port, "127.0.0.5"), 429);
    // Still ten after eleven attempts, so the refused vote was not stored.
    EXPECT_EQ(h.server->accounts().feedbackCount(), 10);
    h.nowMs += 1999;
    EXPECT_EQ(feedbackFrom(h.port, "127.0.0.5"), 429);
    // Completes 2000 ms since the ten votes, when one more is let through.
    h.nowMs += 1;
    EXPECT_EQ(feedbackFrom(h.port, "127.0.0.5"), 200);

    auto big =
        h.client().Get("/app-services/support.php?vote=3&descrizione=" + std::string(4001, 'x'));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 400);
    // Ten votes plus the one after the wait; the text of 4001 characters was refused and not
    // counted.
    EXPECT_EQ(h.server->accounts().feedbackCount(), 11);
}
