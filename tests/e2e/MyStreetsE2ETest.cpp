// Saved streets, all the way: the headless app against the local host. A
// street starred on its card is still in "Le mie strade" after the app
// starts again on the same storage; when the host's proxy has a new pass for
// it, the check ten minutes after the start shows the banner and sends the
// desktop notification.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2EProcesses.h"

namespace {

using namespace e2e;
using nlohmann::json;
namespace fs = std::filesystem;

const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";
const char* const NOW = "2015-02-05T11:00:00";
const std::string STAR = "root/popupContainer/popupFusionCallOut/cont_mc/star_btn";
const std::string TOOLBAR_BUTTON = "root/toolbarContainer/toolbar/searchToolbar/mystreets_btn";
const std::string BANNER = "Spazzaneve passato in Via Roma alle 11:05";

class MyStreetsE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(binDir() / "tormello") || !fs::exists(binDir() / "tormello-host"))
            GTEST_SKIP() << "the programs are not built";
        std::string tmpl = (fs::temp_directory_path() / "tormello-mystreets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The `via` values of the proxy searches since the last call.
    static std::vector<std::string> streetSearches(App& app) {
        std::vector<std::string> out;
        for (const auto& r : app.requests())
            if (r.contains("form") && r["form"].contains("via")) out.push_back(r["form"]["via"].get<std::string>());
        return out;
    }
    fs::path dir;
};

TEST_F(MyStreetsE2E, StarredStreetOutlivesARestartAndItsNewPassShowsTheBanner) {
    Host host("saved-street.json");
    ASSERT_FALSE(host.url().empty());
    const std::string storage = (dir / "phone").string();
    {
        App app(host.url(), NOW, storage);
        app.tapRoad(ROMA);
        ASSERT_TRUE(anyContains(app.texts(), "Via Roma")) << joined(app.texts());
        ASSERT_TRUE(app.run("tap " + STAR).value("ok", false));
        EXPECT_EQ(app.run("tree " + STAR)["tree"].value("frame", 0), 2) << "the star lit";
        app.run("tap \"Chiudi\"");
        app.run("wait 500");
    }

    App app(host.url(), NOW, storage);
    app.run("wait 3000");
    streetSearches(app);
    ASSERT_TRUE(app.run("tap " + TOOLBAR_BUTTON).value("ok", false));
    app.run("wait 500");
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Le mie strade")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Via Roma")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Ultimo passaggio: 05/02/2015 ore 10:30")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "30 min fa")) << joined(texts);
    ASSERT_TRUE(app.run("tap root/contentContainer/MieStrade/bg/header/btn_back").value("ok", false));
    app.run("wait 500");

    // Ten minutes after the start, not a millisecond before.
    const double now = app.run("wait 0").value("now", 0.0);
    ASSERT_LT(now, 599999);
    app.run("wait " + std::to_string(static_cast<long long>(599999 - now)));
    EXPECT_TRUE(streetSearches(app).empty());
    EXPECT_FALSE(anyContains(app.texts(), "Spazzaneve passato"));
    app.run("wait 1");
    EXPECT_EQ(streetSearches(app), std::vector<std::string>{"Roma, Via"});
    app.run("wait 0");
    EXPECT_TRUE(anyContains(app.texts(), BANNER)) << joined(app.texts());
    json sent = app.run("notifications")["notifications"];
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    EXPECT_EQ(sent[0].value("title", ""), "Tormello");
    EXPECT_EQ(sent[0].value("body", ""), BANNER);
    app.run("screenshot " + (dir / "banner.png").string());

    // A few seconds on the banner has faded; the list says the new pass.
    app.run("wait 5000");
    EXPECT_FALSE(anyContains(app.texts(), "Spazzaneve passato"));
    ASSERT_TRUE(app.run("tap " + TOOLBAR_BUTTON).value("ok", false));
    app.run("wait 500");
    EXPECT_TRUE(anyContains(app.texts(), "Ultimo passaggio: 05/02/2015 ore 11:05")) << joined(app.texts());
    EXPECT_TRUE(app.run("notifications")["notifications"].empty()) << "told once";
}

}  // namespace
