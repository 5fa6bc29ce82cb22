// nginx as the caching edge before two real hosts (scripts/edge.sh with the
// tree's configuration): what it keeps, what it refuses and in which form,
// and a host that goes down.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "EdgeFixture.h"

using hosttest::FORM;
using nlohmann::json;

TEST(EdgeTest, KeepsWhatTheHostsMayKeepKeyedOnQueryAndForm) {
    START_EDGE(edge);
    auto c = edge.client();
    auto cacheOf = [](const httplib::Result& r) {
        return r ? r->get_header_value("X-Cache") : std::string("no reply");
    };
    EXPECT_EQ(cacheOf(c.Get("/proxy/lastreport.php")), "MISS");
    EXPECT_EQ(cacheOf(c.Get("/proxy/lastreport.php")), "HIT");
    EXPECT_EQ(cacheOf(c.Get("/proxy/search.php?via=Roma%2C%20Via")), "MISS");
    EXPECT_EQ(cacheOf(c.Get("/proxy/search.php?via=Roma%2C%20Via")), "HIT");
    EXPECT_EQ(cacheOf(c.Get("/proxy/search.php?via=Emilia%2C%20Via")), "MISS") << "another query";
    // The fleet proxy's queries as the app sends them: posted forms.
    EXPECT_EQ(cacheOf(c.Post("/proxy/search.php", "zonecod=Z3", FORM)), "MISS");
    EXPECT_EQ(cacheOf(c.Post("/proxy/search.php", "zonecod=Z3", FORM)), "HIT");
    EXPECT_EQ(cacheOf(c.Post("/proxy/search.php", "zonecod=Z4", FORM)), "MISS") << "another form";
    // A rating is never kept.
    auto vote = [&] { return c.Get("/app-services/support.php?vote=4&descrizione=ok"); };
    ASSERT_TRUE(vote());
    EXPECT_NE(cacheOf(vote()), "HIT");
    // A kept reply keeps its tag, and the edge answers a conditional request.
    auto kept = c.Get("/proxy/lastreport.php");
    ASSERT_TRUE(kept);
    auto again = c.Get("/proxy/lastreport.php", {{"If-None-Match", kept->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
}

TEST(EdgeTest, RefusesInTheFormOfTheServiceAsked) {
    START_EDGE(edge);
    const std::string huge(100 * 1024, 'x');
    const std::string longQuery(20000, 'x');
    auto fusionCode = [](const httplib::Result& r) {
        return json::parse(r->body, nullptr, false)["error"]["code"].get<int>();
    };
    auto registrationKo = [](const httplib::Result& r) {
        pugi::xml_document doc;
        return doc.load_string(r->body.c_str()) &&
               std::string(doc.child("response").attribute("status").value()) == "KO";
    };
    auto ratingError = [](const httplib::Result& r) {
        return json::parse(r->body, nullptr, false)["result"] == "error";
    };
    auto c = edge.client();

    auto r = c.Get("/fusiontables/v1/query?key=k&sql=" + longQuery);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 414);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(fusionCode(r), 414);

    r = c.Post("/fusiontables/v1/query", "key=k&sql=" + huge, FORM);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(fusionCode(r), 413);

    r = c.Post("/app-services/register.xml", "nome=" + huge, FORM);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_TRUE(registrationKo(r)) << r->body;

    r = c.Get("/app-services/support.php?vote=3&descrizione=" + longQuery);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 414);
    EXPECT_TRUE(ratingError(r)) << r->body;

    // Past the rate: registration after its burst of six, ratings after ten.
    int status = 0;
    for (int i = 0; i < 7 && status != 429; ++i) {
        r = c.Post("/app-services/register.xml", "email=a" + std::to_string(i), FORM);
        ASSERT_TRUE(r);
        status = r->status;
        if (i < 6) EXPECT_NE(status, 429) << i;
    }
    EXPECT_EQ(status, 429);
    EXPECT_TRUE(registrationKo(r)) << r->body;
    EXPECT_NE(r->get_header_value("Retry-After"), "");
    status = 0;
    for (int i = 0; i < 11 && status != 429; ++i) {
        r = c.Get("/app-services/support.php?vote=4&descrizione=ok");
        ASSERT_TRUE(r);
        status = r->status;
        if (i < 10) EXPECT_NE(status, 429) << i;
    }
    EXPECT_EQ(status, 429);
    EXPECT_TRUE(ratingError(r)) << r->body;
    // None of them is nginx's own page.
    EXPECT_EQ(r->body.find("<html>"), std::string::npos);
}

TEST(EdgeTest, AHostThatGoesDownIsPassedOver) {
    START_EDGE(edge);
    auto pids = edge.hostPids();
    ASSERT_EQ(pids.size(), 2u);
    ::kill(pids[0], SIGKILL);
    auto c = edge.client();
    // Each a query not asked before, so each reaches a host.
    for (int i = 0; i < 10; ++i) {
        auto r = c.Post("/proxy/search.php", "via=Strada%20" + std::to_string(i) + "%2C%20Via", FORM);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200) << i;
        EXPECT_EQ(r->get_header_value("X-Cache"), "MISS") << i;
    }
}
