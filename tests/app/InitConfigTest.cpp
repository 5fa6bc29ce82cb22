#include "zz/InitConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/AppFixture.h"

namespace {

namespace fs = std::filesystem;

// Province 2 stands before province 1, so a list index cannot be mistaken for an id: index 1 holds
// id 1. Province 1 has line breaks around its CDATA blocks and province 2 has none, which covers
// both layouts. The XML declaration and the comment are there for the check that the stored copy
// drops them.
const char* const HOST_CONFIG = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- served by the host -->
<main version="4.9">
  <province>
    <p id="2" nome="Parma" lat="44.8015" lng="10.3279" listorder="10"
       callCenterNumber="800 222 222" callCenterEmail="parma@x.example">
      <callCenterText><![CDATA[Parma: 9-18]]></callCenterText>
      <facebookFanPageUrl><![CDATA[https://fb.example/parma]]></facebookFanPageUrl>
      <meteoUrl><![CDATA[http://meteo.example/parma_comuni.xml]]></meteoUrl>
    </p>
    <p id="1" nome="Reggio Emilia" lat="44.6983" lng="10.6312" listorder="20"
       callCenterNumber="800 111 111" callCenterEmail="re@x.example">
      <callCenterText>
        <![CDATA[Reggio: 9-18]]>
      </callCenterText>
      <facebookFanPageUrl>
        <![CDATA[https://fb.example/re]]>
      </facebookFanPageUrl>
      <meteoUrl>
        <![CDATA[http://meteo.example/re_comuni.xml]]>
      </meteoUrl>
    </p>
  </province>
  <service stopdelayhours="6"/>
  <fusion mainCiclovieFusionId="1hostRoadTable000000000000000000000000000"/>
</main>
)";

class InitConfigTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        holdConfig = false;
        // Read after the base set-up and before a test starts the app, so these are the values
        // that hold when no configuration is applied.
        builtInTable = Globals::CiclovieFusionTableID;
        builtInMeteo = Globals::URL_meteoXML;
        builtInEmail = Globals::callCenterEmail;
    }
    // The base tear-down runs first, while the substitute asset tree still exists. Running this
    // twice does no harm: remove_all() on a path that is already gone just returns 0. It removes
    // the symlinks themselves and does not follow them into the real assets.
    void TearDown() override {
        AppFixture::TearDown();
        ::unsetenv("TORMELLO_ASSETS");
        if (!fakeAssets.empty()) fs::remove_all(fakeAssets);
    }

    // The packaged assets without "data/config.xml".
    void withoutPackagedConfig() {
        // Builds a directory of symlinks to the real assets. "data" is made as a real directory,
        // since a link to the whole of it would bring config.xml along. Has to run before
        // startApp().
        const fs::path assets = headless::TestServices::defaultAppDir();
        // The process id keeps test processes that run at the same time out of each other's tree.
        fakeAssets = fs::temp_directory_path() / ("assets-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; create_symlink() throws
        // if the name already exists.
        fs::remove_all(fakeAssets);
        fs::create_directories(fakeAssets / "data");
        for (const auto& e : fs::directory_iterator(assets)) {
            if (e.path().filename() != "data")
                fs::create_symlink(e.path(), fakeAssets / e.path().filename());
        }
        for (const auto& e : fs::directory_iterator(assets / "data")) {
            if (e.path().filename() != "config.xml")
                fs::create_symlink(e.path(), fakeAssets / "data" / e.path().filename());
        }
        ::setenv("TORMELLO_ASSETS", fakeAssets.c_str(), 1);
    }

    // The child with the highest index is drawn last and so lies on top. Gives null when no popup
    // is open or when the top child is not a MovieClip.
    rt::MovieClipPtr topPopup() {
        const int n = root->popupCount();
        if (n == 0) return nullptr;
        return std::dynamic_pointer_cast<rt::MovieClip>(root->popupContainer->getChildAt(n - 1));
    }
    // Returns a marker text instead of failing, so a failed comparison shows whether the popup or
    // just its title was absent.
    std::string popupText() {
        auto p = topPopup();
        if (!p) return "<no popup>";
        auto t = std::dynamic_pointer_cast<rt::TextField>(p->findByPath("cont_mc/title_txt"));
        return t ? t->text() : "<no title>";
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    void pressOk() {
        auto p = topPopup();
        ASSERT_TRUE(p);
        auto ok = p->findByPath("cont_mc/ok_btn");
        ASSERT_TRUE(ok);
        auto label =
            std::dynamic_pointer_cast<rt::TextField>(p->findByPath("cont_mc/ok_btn/label_txt"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "OK");
        tap(ok);
    }

    std::string builtInTable, builtInMeteo, builtInEmail;
    fs::path fakeAssets;
};

TEST_F(InitConfigTest, AHostReplyIsParsedKeptAndHandsOnToTheShell) {
    http().reply(Globals::configUrl, HOST_CONFIG, 50);
    startApp();
    signUp("2");
    root->sqlDb->saveUserData("userid", "U-77");
    advance(49);
    EXPECT_EQ(root->initConfig->state(), InitConfig::State::Fetching);
    EXPECT_FALSE(root->navbar) << "main screen before the configuration";
    advance(1);
    EXPECT_EQ(root->initConfig->state(), InitConfig::State::Done);
    EXPECT_EQ(http().countRequests(Globals::configUrl), 1);

    ASSERT_EQ(Globals::provinceList.size(), 2u);
    EXPECT_EQ(std::string(Globals::provinceList[1].attribute("nome").value()), "Reggio Emilia");
    EXPECT_EQ(Globals::hoursStopDelay, 6);
    EXPECT_EQ(Globals::CiclovieFusionTableID, "1hostRoadTable000000000000000000000000000");
    // The contacts come from province 1, parsed before the stored choice is read.
    EXPECT_EQ(Globals::provinciaSelectedId, 2);
    EXPECT_EQ(Globals::callCenterNumber, "800 111 111");
    EXPECT_EQ(Globals::callCenterEmail, "re@x.example");
    EXPECT_EQ(Globals::facebookOfficialPage, "https://fb.example/re");
    EXPECT_EQ(Globals::URL_meteoXML, "http://meteo.example/re_comuni.xml");
    EXPECT_EQ(Globals::user_id, "U-77");
    EXPECT_FALSE(Globals::isOfflineMode);
    EXPECT_NE(popupText(), InitConfig::TXT_OFFLINE);
    // checkFacebook ran: a registered user gets the main screen.
    EXPECT_TRUE(root->navbar);

    auto copy = services().files().readStorage("data/config.xml");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->find("<?xml"), std::string::npos);
    EXPECT_EQ(copy->find("served by the host"), std::string::npos);
    EXPECT_NE(copy->find("<![CDATA[https://fb.example/re]]>"), std::string::npos);
    EXPECT_NE(copy->find("stopdelayhours=\"6\""), std::string::npos);
    // Written without indentation, which would grow with the square of the depth.
    EXPECT_EQ(copy->rfind("<main version=\"4.9\"><province><p id=\"2\"", 0), 0u) << *copy;
}

TEST_F(InitConfigTest, NoHostFallsBackToThePackagedFileAndOfflineModeOnOk) {
    http().fail(Globals::configUrl, rt::HttpError::Io, "connection refused");
    startApp();
    advance(1);
    EXPECT_EQ(root->initConfig->state(), InitConfig::State::Offline);
    EXPECT_EQ(popupText(),
              "Connessione non disponibile. L'applicazione potrebbe non funzionare correttamente.");
    // The packaged file is read at once, without waiting for the button.
    ASSERT_EQ(Globals::provinceList.size(), 2u);
    EXPECT_EQ(Globals::provinceList[0].attribute("listorder").as_int(), 20);
    // The packaged file leaves this setting and the next two at their built-in values, but does
    // supply the contacts checked after them.
    EXPECT_EQ(Globals::hoursStopDelay, 0);
    EXPECT_EQ(Globals::CiclovieFusionTableID, builtInTable);
    EXPECT_EQ(Globals::URL_meteoXML, builtInMeteo);
    EXPECT_EQ(Globals::callCenterEmail, "tormello@servizi-neve.example");
    EXPECT_EQ(Globals::facebookOfficialPage, "https://www.facebook.com/tormello.neve");
    EXPECT_FALSE(Globals::isOfflineMode);
    EXPECT_FALSE(root->navbar);
    // Just a reply from the host is kept in storage; falling back to the packaged file writes no
    // copy.
    EXPECT_FALSE(services().files().existsStorage("data/config.xml"));

    // Saved while the popup is already open. That user_id becomes "U-9" shows that the stored user
    // data are read after OK, not when the packaged file is parsed.
    root->sqlDb->saveUserData("userid", "U-9");
    pressOk();
    advance(2000);
    EXPECT_TRUE(Globals::isOfflineMode);
    EXPECT_EQ(Globals::user_id, "U-9");
    ASSERT_TRUE(root->navbar) << "initUI did not run";
    EXPECT_EQ(root->footerText(), "Dati non disponibili");
}

TEST_F(InitConfigTest, EveryKindOfFailedRequestTakesTheOfflinePath) {
    struct Case {
        const char* name;
        std::function<void(headless::HttpClientScripted&)> script;
    };
    // The body sent with status 500 is well-formed and has the right root element, so the status
    // alone must lead to the offline path.
    const std::vector<Case> cases = {
        {"refused", [](auto& h) { h.fail(Globals::configUrl, rt::HttpError::Io, "refused"); }},
        {"TLS failure",
         [](auto& h) { h.fail(Globals::configUrl, rt::HttpError::Security, "bad cert"); }},
        {"server error", [](auto& h) { h.replyStatus(Globals::configUrl, 500, "<main/>"); }},
        {"not found", [](auto& h) { h.replyStatus(Globals::configUrl, 404, "Not Found"); }},
    };
    for (const auto& c : cases) {
        // The test framework calls SetUp and TearDown once per test, so the loop does it by hand
        // to give each case a new app. The first round discards the fixture made by the framework,
        // and the last one is left for the framework to tear down.
        TearDown();
        SetUp();
        c.script(http());
        startApp();
        advance(1);
        EXPECT_EQ(root->initConfig->state(), InitConfig::State::Offline) << c.name;
        EXPECT_EQ(popupText(), InitConfig::TXT_OFFLINE) << c.name;
    }
}

// A configuration whose province holds elements nested down to `levels`
// (the root element being level 1).
std::string nestedConfig(int levels) {
    const int inner = levels - 3;  // under main and province and p
    std::string open, close;
    for (int i = 0; i < inner; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return "<main><province><p id=\"1\" callCenterNumber=\"800 000 009\">" + open + "." + close +
           "</p></province></main>";
}

TEST_F(InitConfigTest, AReplyNestedAsDeepAsTheBoundIsAConfiguration) {
    http().reply(Globals::configUrl, nestedConfig(InitConfig::MAX_DEPTH));
    startApp();
    advance(1);
    EXPECT_EQ(root->initConfig->state(), InitConfig::State::Done);
    EXPECT_EQ(Globals::callCenterNumber, "800 000 009");
    EXPECT_EQ(services().files().readStorage("data/config.xml"), nestedConfig(InitConfig::MAX_DEPTH))
        << "the copy is the document as it came, unindented";
}

TEST_F(InitConfigTest, AReplyThatIsNoConfigurationTakesTheOfflinePath) {
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"html error page", "<html><body>502 Bad Gateway</body></html>"},
        {"cut off", "<main version=\"4.8\"><province><p id=\"1\""},
        {"empty", ""},
        {"plain text", "Service temporarily unavailable"},
        {"nested one level past the bound", nestedConfig(InitConfig::MAX_DEPTH + 1)},
        {"nested twenty thousand levels", nestedConfig(20000)},
    };
    for (const auto& [name, body] : replies) {
        TearDown();
        SetUp();
        http().reply(Globals::configUrl, body);
        startApp();
        advance(1);
        EXPECT_EQ(root->initConfig->state(), InitConfig::State::Offline) << name;
        EXPECT_EQ(
            popupText(),
            "Connessione non disponibile. L'applicazione potrebbe non funzionare correttamente.")
            << name;
        EXPECT_FALSE(services().files().existsStorage("data/config.xml")) << name;
    }
}

TEST_F(InitConfigTest, MissingOptionalPartsKeepTheBuiltInSettings) {
    // The fusion element is present but lacks the table attribute, and the province has a number
    // but no e-mail or meteoUrl. Fallback therefore works per setting: the number becomes "800 000
    // 001" while the e-mail stays built in.
    http().reply(Globals::configUrl, R"(<main version="5">
  <province>
    <p id="1" nome="Solo" lat="44.7" lng="10.6" callCenterNumber="800 000 001"/>
  </province>
  <fusion other="x"/>
</main>)");
    startApp();
    advance(1);
    EXPECT_EQ(root->initConfig->state(), InitConfig::State::Done);
    EXPECT_EQ(Globals::hoursStopDelay, 0);  // no service element
    EXPECT_EQ(Globals::CiclovieFusionTableID, builtInTable);
    EXPECT_EQ(Globals::callCenterNumber, "800 000 001");
    EXPECT_EQ(Globals::callCenterEmail, builtInEmail);
    EXPECT_EQ(Globals::URL_meteoXML, builtInMeteo);
    EXPECT_EQ(Globals::provinciaSelectedId, 1);  // nothing stored
}

TEST_F(InitConfigTest, TheDeclaredEncodingIsHonoured) {
    struct Case {
        const char* what;
        std::string declaration;
        std::string hours;  // the bytes of "Lunedì" as sent
    } cases[] = {
        {"Latin-1", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "Luned\xEC"},
        {"Latin-1 in small letters", R"(<?xml version="1.0" encoding="iso-8859-1"?>)", "Luned\xEC"},
        {"UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?>)", "Luned\xC3\xAC"},
        {"no declaration", "", "Luned\xC3\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        http().reply(Globals::configUrl,
                     c.declaration + R"(<main><province><p id="1" callCenterEmail="caff)" +
                         c.hours.substr(5) + R"(@x.example"><callCenterText><![CDATA[)" + c.hours +
                         "]]></callCenterText></p></province></main>");
        startApp();
        advance(1);
        ASSERT_EQ(root->initConfig->state(), InitConfig::State::Done);
        ASSERT_EQ(Globals::provinceList.size(), 1u);
        EXPECT_EQ(std::string(Globals::provinceList[0].child("callCenterText").child_value()),
                  "Luned\xC3\xAC");
        EXPECT_EQ(Globals::callCenterEmail, "caff\xC3\xAC@x.example");
        auto copy = services().files().readStorage("data/config.xml");
        ASSERT_TRUE(copy);
        EXPECT_NE(copy->find("Luned\xC3\xAC"), std::string::npos) << "the copy is UTF-8";
    }
}

TEST_F(InitConfigTest, WithoutAPackagedFileTheUserIsAskedToRestart) {
    withoutPackagedConfig();
    http().fail(Globals::configUrl, rt::HttpError::Io);
    startApp();
    advance(1);
    EXPECT_EQ(root->initConfig->state(), InitConfig::State::Stopped);
    EXPECT_EQ(popupText(),
              "Attenzione si è verificato un errore di connessione.\n Riavviare l'applicazione.");
    EXPECT_FALSE(Globals::hasProvinceList());
    // OK does not lead on from here: after 2000 there is still no main screen and offline mode is
    // still off.
    pressOk();
    advance(2000);
    EXPECT_FALSE(root->navbar);
    EXPECT_FALSE(Globals::isOfflineMode);
}

TEST_F(InitConfigTest, UpdateCatAndPoiListCallsBackAtOnce) {
    // A separate object, used without startApp(). The clock is not moved either, so the callback
    // must run inside the call itself.
    InitConfig config;
    int calls = 0;
    config.updateCatAndPoiList([&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

}  // namespace
