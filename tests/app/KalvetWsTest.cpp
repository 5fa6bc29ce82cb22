/*
 * Exercises KalvetWs, which posts forms on two channels and announces the outcome as events,
 * against a scripted HTTP client whose clock the tests move by hand. A test scripts a reply, calls
 * a request method, advances the clock, and then compares the fields sent, the event names Spy has
 * collected and the stored results. Answers on the main channel are kept in the client object,
 * while the report goes to the static Globals::orvaData, so the fixture resets Globals before and
 * after a test. The parameterized suites run one test body over a table of replies or failures.
 */
#include "zz/AppApi/KalvetWs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HttpClientScripted.h"
#include "platform/headless/TestServices.h"
#include "zz/Globals.h"

namespace {

// What the client announced, in order; errors carry their channel.
struct Spy {
    // The listeners capture this, so a Spy must stay at its address and outlive the client's last
    // event. A copy would not receive anything, as the listeners would still write to the first
    // object.
    explicit Spy(KalvetWs& ws) {
        for (const char* type : {KalvetWs::EVENT_SERVICE_ORVA_RECEIVED,
                                 KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED,
                                 KalvetWs::EVENT_PROXY_TORMELLO_POS_RECEIVED, KalvetWs::EVENT_ERROR}) {
            ws.addEventListener(type, [this](rt::Event& e) {
                std::string seen = e.type;
                // The cast gives null for ordinary events, which are recorded by name alone. A
                // failed main request is recorded as "orva_error:main", a failed report as
                // "orva_error:report".
                if (auto* err = dynamic_cast<KalvetErrorEvent*>(&e))
                    seen += err->channel == KalvetChannel::Main ? ":main" : ":report";
                events.push_back(seen);
            });
        }
    }
    std::vector<std::string> events;
};

class KalvetWsTest : public ::testing::Test {
protected:
    // The scripted HTTP client is installed before KalvetWs exists, and Spy subscribes before a
    // test can send a request, so no event goes unseen.
    KalvetWsTest() {
        Globals::reset();
        services_.setHttp(&http_);
        ws_ = std::make_unique<KalvetWs>();
        spy_ = std::make_unique<Spy>(*ws_);
    }
    // The client goes first, while the spy, the HTTP client and the services are still alive. Left
    // to member order, the spy would be destroyed before the client whose listeners point to it.
    ~KalvetWsTest() override {
        ws_.reset();
        Globals::reset();
    }

    // Must be declared before http_, which takes its clock from here; members are initialized in
    // the order of declaration.
    headless::TestServices services_;
    headless::HttpClientScripted http_{services_.clock()};
    std::unique_ptr<KalvetWs> ws_;
    std::unique_ptr<Spy> spy_;
};

TEST_F(KalvetWsTest, LastPassageIsAFormPostByStreetAndType) {
    http_.reply(Globals::proxyOrvaUrl, R"(<r><Event serviceEnd="2015-02-05 10:30:00.0"/></r>)", 1000);
    // Street and type travel in a single field, joined by a comma and a blank: "ROMA" and "VIA"
    // become "ROMA, VIA".
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");

    ASSERT_EQ(http_.requests().size(), 1u);
    const auto& sent = http_.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, Globals::proxyOrvaUrl);
    EXPECT_EQ(sent.fields, (rt::FormFields{{"via", "ROMA, VIA"}}));

    // The reply is due at 1000. At 999 neither an event nor a result may exist, and one more step
    // brings both.
    services_.advance(999);
    EXPECT_TRUE(spy_->events.empty());
    EXPECT_EQ(ws_->currentResult, nullptr);
    services_.advance(1);
    EXPECT_EQ(spy_->events, std::vector<std::string>{KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED});
    ASSERT_NE(ws_->currentResult, nullptr);
    EXPECT_STREQ(ws_->currentResult->document_element().child("Event").attribute("serviceEnd").value(),
                 "2015-02-05 10:30:00.0");
}

TEST_F(KalvetWsTest, LastPassageWithoutEventIsStillAnAnswer) {
    http_.reply(Globals::proxyOrvaUrl, "<r/>");
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");
    services_.advance(0);
    EXPECT_EQ(spy_->events, std::vector<std::string>{KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED});
    ASSERT_NE(ws_->currentResult, nullptr);
    // Looking up a missing child gives an empty node that tests as false, so whoever handles the
    // event has to check for it; no error is announced.
    EXPECT_FALSE(ws_->currentResult->document_element().child("Event"));
}

struct PositionCase {
    const char* reply;
    const char* position;
    // Lets the test framework print the reply text in a failure message instead of the raw bytes
    // of the struct.
    friend void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.reply; }
};

class KalvetWsPositionTest : public KalvetWsTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(KalvetWsPositionTest, ReadsTheFirstEvent) {
    // Starts from an old position, so the cases that expect "" prove that an answer without a
    // usable Event clears the field rather than leaving it alone.
    ws_->currentTormelloPosResponse = "stale|VIA|1";
    http_.reply(Globals::proxyOrvaUrl, GetParam().reply);
    ws_->getViaTypeTroncoTormelloPos("Z3");
    ASSERT_EQ(http_.requests().size(), 1u);
    EXPECT_EQ(http_.requests()[0].fields, (rt::FormFields{{"zonecod", "Z3"}}));
    services_.advance(0);
    EXPECT_EQ(spy_->events, std::vector<std::string>{KalvetWs::EVENT_PROXY_TORMELLO_POS_RECEIVED});
    EXPECT_EQ(ws_->currentTormelloPosResponse, GetParam().position);
}

// The expected form is street|type|id. "ROMA, VIA, REGGIO" with id 77 is split at the commas, the
// blank before VIA is dropped and the third part ignored, which gives "ROMA|VIA|77". A reply
// without a usable address still counts as received, with an empty position. The cases are named
// by index because test names may not contain the characters of XML.
INSTANTIATE_TEST_SUITE_P(
    Replies, KalvetWsPositionTest,
    ::testing::Values(
        PositionCase{R"(<r><Event address="ROMA, VIA" idAddress="77"/></r>)", "ROMA|VIA|77"},
        // blanks inside the type go, those of the street stay
        PositionCase{R"(<r><Event address="DEI MILLE, STRADA VICINALE " idAddress="T9"/></r>)",
                     "DEI MILLE|STRADAVICINALE|T9"},
        PositionCase{R"(<r><Event address="ROMA, VIA, REGGIO" idAddress="77"/></r>)", "ROMA|VIA|77"},
        PositionCase{R"(<r><Event address="ROMA, VIA" idAddress="77"/><Event address="PO, VIA" idAddress="5"/></r>)",
                     "ROMA|VIA|77"},
        PositionCase{"<r/>", ""},
        PositionCase{R"(<r><Other address="ROMA, VIA" idAddress="77"/></r>)", ""},
        // no type after the street: no track can be named
        PositionCase{R"(<r><Event address="ROMA" idAddress="77"/></r>)", ""},
        PositionCase{R"(<r><Event idAddress="77"/></r>)", ""}),
    [](const auto& info) { return "reply" + std::to_string(info.index); });

struct FailureCase {
    const char* what;
    int status;        // 0: network failure
    const char* body;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }
};

class KalvetWsFailureTest : public KalvetWsTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Status 0 selects a failure without an HTTP answer, and the body is then not used. Calling
    // this after reply() replaces the earlier script for the same address.
    void script(const std::string& url) {
        if (GetParam().status == 0)
            http_.fail(url, rt::HttpError::Io, "connection refused");
        else
            http_.replyStatus(url, GetParam().status, GetParam().body);
    }
};

// Every failure ends in exactly one EVENT_ERROR that names the channel, and
// the results of earlier answers stay.
TEST_P(KalvetWsFailureTest, MainChannelKeepsItsResults) {
    // One reply serves both requests: the first stores it as currentResult, the second takes the
    // position out of its address.
    http_.reply(Globals::proxyOrvaUrl, R"(<r><Event address="ROMA, VIA" idAddress="77"/></r>)");
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");
    services_.advance(0);
    ws_->getViaTypeTroncoTormelloPos("Z3");
    services_.advance(0);
    // Kept to compare by pointer later: the very same document must still be there, not merely an
    // equal one.
    auto before = ws_->currentResult;
    spy_->events.clear();

    script(Globals::proxyOrvaUrl);
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");
    // The first failure has to arrive before the next request is sent. A new main request replaces
    // the one in flight, and its error would then be lost.
    services_.advance(0);
    ws_->getViaTypeTroncoTormelloPos("Z3");
    services_.advance(0);
    EXPECT_EQ(spy_->events, (std::vector<std::string>{"orva_error:main", "orva_error:main"}))
        << GetParam().what;
    EXPECT_EQ(ws_->currentResult, before);
    EXPECT_EQ(ws_->currentTormelloPosResponse, "ROMA|VIA|77");
}

TEST_P(KalvetWsFailureTest, ReportChannelKeepsTheLastReport) {
    http_.reply(Globals::proxyOrvaLastReportUrl, R"(<r start="2015-02-05 06:00:00" stop=""><Event/></r>)");
    ws_->getLastReportFromProxy();
    services_.advance(0);
    auto before = Globals::orvaData;
    ASSERT_NE(before, nullptr);
    // Drops the event of the successful report, so that the list below holds nothing but the
    // failure.
    spy_->events.clear();

    script(Globals::proxyOrvaLastReportUrl);
    ws_->getLastReportFromProxy();
    services_.advance(0);
    EXPECT_EQ(spy_->events, std::vector<std::string>{"orva_error:report"}) << GetParam().what;
    EXPECT_EQ(Globals::orvaData, before);
}

// The 500 reply carries well-formed XML with an Event, so its status must be enough to fail it.
// The cases with status 200 fail on their body. An empty body is a failure, unlike "<r/>", which
// is a valid answer without data.
INSTANTIATE_TEST_SUITE_P(
    Failures, KalvetWsFailureTest,
    ::testing::Values(FailureCase{"network", 0, ""}, FailureCase{"server error", 500, "<r><Event/></r>"},
                      FailureCase{"not found", 404, "<html>not found</html>"},
                      FailureCase{"not XML", 200, "Service Unavailable"},
                      FailureCase{"cut short", 200, "<r><Event address=\"ROMA, V"},
                      FailureCase{"empty", 200, ""}),
    [](const auto& info) { return "failure" + std::to_string(info.index); });

TEST_F(KalvetWsTest, LastReportIsAPostWithoutVariables) {
    http_.reply(Globals::proxyOrvaLastReportUrl, R"(<r start="2015-02-05 06:00:00" stop=""/>)");
    ws_->getLastReportFromProxy();
    ASSERT_EQ(http_.requests().size(), 1u);
    EXPECT_EQ(http_.requests()[0].method, "POST");
    EXPECT_TRUE(http_.requests()[0].fields.empty());
    services_.advance(0);
    EXPECT_EQ(spy_->events, std::vector<std::string>{KalvetWs::EVENT_SERVICE_ORVA_RECEIVED});
    ASSERT_NE(Globals::orvaData, nullptr);
    EXPECT_STREQ(Globals::orvaData->document_element().attribute("start").value(), "2015-02-05 06:00:00");
}

// The two channels run side by side: a slow report does not hold up a
// street answer, and neither reply is taken for the other.
TEST_F(KalvetWsTest, ChannelsRunSideBySide) {
    // The report is asked for first but takes 2000, the street answer 500. After 500 the street
    // answer alone is in; 1500 more reaches the report.
    http_.reply(Globals::proxyOrvaLastReportUrl, R"(<r start="" stop=""><Event/></r>)", 2000);
    http_.reply(Globals::proxyOrvaUrl, R"(<r><Event serviceEnd="2015-02-05 10:30:00.0"/></r>)", 500);
    ws_->getLastReportFromProxy();
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");
    services_.advance(500);
    EXPECT_EQ(spy_->events, std::vector<std::string>{KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED});
    EXPECT_EQ(Globals::orvaData, nullptr);
    services_.advance(1500);
    EXPECT_EQ(spy_->events.back(), KalvetWs::EVENT_SERVICE_ORVA_RECEIVED);
}

// A new main request replaces the one in flight: the old reply is not read
// as the new one's, and only the new one is announced.
TEST_F(KalvetWsTest, NewMainRequestReplacesTheOneInFlight) {
    // The handler builds the body from the request's first field, so the answer shows which of the
    // two requests it belongs to.
    http_.handle(
        Globals::proxyOrvaUrl,
        [](const rt::HttpRequest& r) {
            rt::HttpResponse res;
            res.status = 200;
            res.body = r.fields[0].first == "via" ? R"(<r><Event serviceEnd="2015-02-05 10:30:00.0"/></r>)"
                                                  : R"(<r><Event address="PO, VIA" idAddress="5"/></r>)";
            return res;
        },
        1000);
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");
    services_.advance(400);
    ws_->getViaTypeTroncoTormelloPos("Z3");
    // The first reply would be due at 1000, the second, sent at 400, at 1400. The clock now
    // reaches 2400, past both.
    services_.advance(2000);
    EXPECT_EQ(spy_->events, std::vector<std::string>{KalvetWs::EVENT_PROXY_TORMELLO_POS_RECEIVED});
    EXPECT_EQ(ws_->currentResult, nullptr);
    EXPECT_EQ(ws_->currentTormelloPosResponse, "PO|VIA|5");
}

TEST_F(KalvetWsTest, ClientGoneBeforeTheReply) {
    http_.reply(Globals::proxyOrvaUrl, "<r/>", 100);
    http_.reply(Globals::proxyOrvaLastReportUrl, "<r/>", 100);
    ws_->getUltimoPassaggioFromProxy("ROMA", "VIA");
    ws_->getLastReportFromProxy();
    // Destroyed with both requests open. Their replies fall due at 100, and must then touch
    // neither the spy, which is still alive, nor Globals.
    ws_.reset();
    services_.advance(200);
    EXPECT_TRUE(spy_->events.empty());
    EXPECT_EQ(Globals::orvaData, nullptr);
}

}  // namespace
