// Whole journeys of the account: the first start's wizard with a
// registration at the local host, the legend that follows and the map; the
// sign-up page reached later from the info menu.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2EProcesses.h"

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::joined;
using e2e::Host;
using nlohmann::json;
namespace fs = std::filesystem;

// Drives the built app and host as real child processes, sending the app one text command at a
// time and checking its JSON replies. A test starts its host first, because the app needs the URL
// the host prints, then works the sign-up form by widget path or by visible label. It judges the
// outcome from the app's state, its visible texts and the requests it made. Accounts live with the
// running host and an app's memory lives in its storage folder, so reusing or changing either one
// decides whether a start looks new.
constexpr const char* NOW = "2015-02-05T10:30:00";
// Ends in a slash so that a field or button name can be appended directly, as in WIZARD +
// "label1_txt".
const std::string WIZARD = "contentContainer/signup/formContainer/registrazione_account_mc/";

// Gives each test its own temporary folder. The apps are locals of the test body, so their
// processes have been stopped and waited for before TearDown deletes the folder.
class AccountJourneyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(e2e::binDir() / "tormello") || !fs::exists(e2e::binDir() / "tormello-host"))
            GTEST_SKIP() << "the programs are not built";
        std::string tmpl = (fs::temp_directory_path() / "tormello-account-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer; dir
        // is set only once the folder exists.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when dir is still empty and there is nothing
        // to remove.
        if (!dir.empty()) fs::remove_all(dir);
    }
    // The same name within one test gives the same folder, which is how a second start of the same
    // phone is played.
    std::string storage(const std::string& name) { return (dir / name).string(); }

    // Through the introduction to the form, filled in and consented.
    static void fillWizard(App& app, const std::string& email) {
        // A failed assertion here returns from this helper only, and the calling test carries on.
        app.run("wait 1500");
        ASSERT_TRUE(app.run("tap \"Prosegui\"").value("ok", false)) << "the introduction";
        EXPECT_TRUE(app.run("type " + WIZARD + "label1_txt " + email).value("ok", false));
        EXPECT_TRUE(app.run("type " + WIZARD + "label2_txt Mario").value("ok", false));
        EXPECT_TRUE(app.run("type " + WIZARD + "label3_txt Rossi").value("ok", false));
        EXPECT_TRUE(app.run("tap " + WIZARD + "btn_accept").value("ok", false));
    }
    // If the reply has no state, the result is null and the comparisons that follow fail.
    static json state(App& app) { return app.run("state")["state"]; }

    fs::path dir;
};

TEST_F(AccountJourneyTest, FirstStartRegistrationLegendAndMap) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    {
        App app(host.url(), NOW, storage("phone"));
        fillWizard(app, "mario.rossi@example.it");
        app.run("requests");
        ASSERT_TRUE(app.run("tap " + WIZARD + "btn_avanti").value("ok", false));
        app.run("wait 500");
        // Without this flag the loop would pass silently when no registration request was made at
        // all.
        bool posted = false;
        // The URL comparison adds no slash, so it relies on the host's printed URL ending in one.
        for (const auto& r : app.requests())
            if (r["url"] == host.url() + "app-services/register.xml") {
                posted = true;
                EXPECT_EQ(r["method"], "POST");
                EXPECT_EQ(r["form"]["email"], "mario.rossi@example.it");
                EXPECT_EQ(r["form"]["password"], "d47674ac2c7e54972b55dccb0338e717");
            }
        EXPECT_TRUE(posted);
        EXPECT_EQ(state(app)["currentSection"], "mappa") << "registered: the map screen is built";
        EXPECT_FALSE(state(app)["user_id"].get<std::string>().empty());
        app.run("wait 3000");
        auto legend = app.texts();
        for (const char* entry : {"Copertura del servizio", "Previsioni Meteo", "Contattaci",
                                  "Informazioni e settaggi"})
            EXPECT_TRUE(anyContains(legend, entry)) << entry << ": " << joined(legend);
        ASSERT_TRUE(app.run("tap \"Copertura del servizio\"").value("ok", false));
        // One snapshot serves the three checks, so they describe the same moment.
        auto s = state(app);
        EXPECT_EQ(s["popupsOpen"], 0);
        EXPECT_EQ(s["currentSection"], "mappa");
        EXPECT_EQ(s["mapIsOnBitmapMode"], false) << "the map is live";
        EXPECT_FALSE(anyContains(app.texts(), "Copertura del servizio"));
    }
    // The next start goes straight to the map, and the legend is not shown again.
    App again(host.url(), NOW, storage("phone"));
    // Longer than the 1500 before the wizard's first tap and the 3000 before the legend, so either
    // would have had time to appear. Nothing is tapped in this run, so reaching the map must come
    // from what the first one stored.
    again.run("wait 4000");
    auto texts = again.texts();
    EXPECT_EQ(state(again)["currentSection"], "mappa");
    EXPECT_FALSE(anyContains(texts, "Prosegui")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "Copertura del servizio")) << joined(texts);
}

// Two storage folders against one host: the second app starts as new, while the host already knows
// the address.
TEST_F(AccountJourneyTest, AnEmailAlreadyRegisteredLeavesTheFormWithoutAMessage) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    {
        App first(host.url(), NOW, storage("first"));
        fillWizard(first, "anna.bianchi@example.it");
        first.run("tap " + WIZARD + "btn_avanti");
        first.run("wait 500");
        // The premise of the test: unless the first registration succeeded, the second would not
        // be a duplicate.
        ASSERT_EQ(state(first)["currentSection"], "mappa");
    }
    App second(host.url(), NOW, storage("second"));
    fillWizard(second, "anna.bianchi@example.it");
    second.run("tap " + WIZARD + "btn_avanti");
    second.run("wait 500");
    auto s = state(second);
    EXPECT_EQ(s["currentSection"], "") << "still the wizard";
    EXPECT_EQ(s["popupsOpen"], 0) << "the loading popup closed, no message";
    auto texts = second.texts();
    EXPECT_TRUE(anyContains(texts, "anna.bianchi@example.it")) << joined(texts);
    // This word also opens the message shown when the host is down, so that message would be
    // caught here.
    EXPECT_FALSE(anyContains(texts, "Errore")) << joined(texts);
    // On without registering still works.
    EXPECT_TRUE(second.run("tap " + WIZARD + "btn_skip").value("ok", false));
    EXPECT_EQ(state(second)["currentSection"], "mappa");
}

TEST_F(AccountJourneyTest, HostDownAtRegistrationSaysSoAndKeepsTheForm) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), NOW, storage("phone"));
    fillWizard(app, "luca.verdi@example.it");
    // Killed after the form is filled and before it is sent. The call waits for the process to
    // end, so the host is surely gone when the tap arrives.
    host.kill();
    app.run("tap " + WIZARD + "btn_avanti");
    app.run("wait 2000");
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Errore durante la registrazione utente.")) << joined(texts);
    // The message is dismissed first, so the next check looks at the form left behind it.
    ASSERT_TRUE(app.run("tap \"OK\"").value("ok", false));
    EXPECT_TRUE(anyContains(app.texts(), "luca.verdi@example.it")) << "the form as filled in";
    EXPECT_EQ(state(app)["currentSection"], "");
}

TEST_F(AccountJourneyTest, InfoMenuSignUpThenTheMap) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), NOW, storage("phone"));
    app.run("wait 1500");
    app.run("tap \"Prosegui\"");
    // Both taps use the same label: the first leaves the introduction, the second leaves the form.
    // Their replies are not checked, so a failure shows up at the info menu tap below.
    app.run("tap \"Prosegui\"");  // on without registering
    app.run("wait 3000");
    ASSERT_TRUE(app.run("tap \"Informazioni e settaggi\"").value("ok", false)) << joined(app.texts());
    app.run("wait 500");
    ASSERT_EQ(state(app)["currentSection"], "Info");
    ASSERT_TRUE(app.run("tap \"Registrati ora\"").value("ok", false)) << joined(app.texts());
    app.run("wait 500");
    auto s = state(app);
    EXPECT_EQ(s["currentSection"], "screen_signup");
    // The same field names as in the wizard but under another container, so fillWizard cannot be
    // used here.
    const std::string form = "contentContainer/ScreenSignUp/registrazione_account_mc/";
    EXPECT_TRUE(app.run("type " + form + "label1_txt giulia@example.it").value("ok", false));
    EXPECT_TRUE(app.run("type " + form + "label2_txt Giulia").value("ok", false));
    EXPECT_TRUE(app.run("type " + form + "label3_txt Neri").value("ok", false));
    EXPECT_TRUE(app.run("tap " + form + "btn_accept").value("ok", false));
    EXPECT_TRUE(app.run("tap " + form + "btn_avanti").value("ok", false));
    app.run("wait 500");
    auto texts = app.texts();
    // Unlike in the wizard, success is announced in a message here, and the map is checked only
    // after its OK.
    EXPECT_TRUE(anyContains(texts, "Registrazione effettuata correttamente.")) << joined(texts);
    ASSERT_TRUE(app.run("tap \"OK\"").value("ok", false));
    app.run("wait 500");
    EXPECT_EQ(state(app)["currentSection"], "mappa");
    EXPECT_EQ(state(app)["popupsOpen"], 0);
    // The info menu no longer offers the sign-up.
    app.run("tap navbarContainer/navbar/bottom/btn_4");
    app.run("wait 500");
    texts = app.texts();
    // Shows that the info menu is really open, without which the missing sign-up entry would prove
    // nothing.
    EXPECT_TRUE(anyContains(texts, "Invia un commento")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "Registrati ora")) << joined(texts);
}

}  // namespace
