// Whole runs of the real program: `tormello --headless` with a script.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/common/AssetsDir.h"
#include "platform/common/HostedApp.h"
#include "runtime/services/KeyValueStoreFile.h"

#ifdef TORMELLO_E2E_READS_PNG
#include <QImage>
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The programs are built beside this test unless TORMELLO_BIN says where.
std::string binDir() {
    if (const char* env = std::getenv("TORMELLO_BIN"); env && *env) return env;
    return common::programDir();
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class HeadlessRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (binDir().empty() || !fs::exists(fs::path(binDir()) / "tormello"))
            GTEST_SKIP() << "tormello is not built";
        std::string tmpl = (fs::temp_directory_path() / "tormello-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (hostPid > 0) {
            ::kill(hostPid, SIGTERM);
            ::waitpid(hostPid, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the program on the script and returns its replies, one a line.
    // extra: more command-line options, already quoted.
    std::vector<json> run(const std::string& script, const std::string& host,
                          const std::string& extra = "") {
        std::ofstream(dir / "script.txt") << script;
        std::string cmd =
            "timeout 120 " + quoted(binDir() + "/tormello") + " --headless --host " + quoted(host) +
            " " + extra + " --storage " + quoted((dir / "storage").string()) +
            " --now 2015-02-05T10:30:00 --script " + quoted((dir / "script.txt").string()) + " 2>" +
            quoted((dir / "stderr.txt").string());
        std::vector<json> replies;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return replies;
        std::string out;
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        exitCode = WEXITSTATUS(::pclose(p));
        std::istringstream lines(out);
        for (std::string l; std::getline(lines, l);)
            replies.push_back(json::parse(l, nullptr, false));
        return replies;
    }

    // Starts the local host on a free port, with a scenario file when one is
    // named; empty when it is not built.
    std::string startHost(const std::string& scenario = "") {
        std::string bin = binDir() + "/tormello-host";
        if (!fs::exists(bin)) return {};
        int fds[2];
        if (::pipe(fds) != 0) return {};
        hostPid = ::fork();
        if (hostPid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            std::string data = (dir / "host-data").string();
            if (scenario.empty())
                ::execl(bin.c_str(), bin.c_str(), "--port", "0", "--data", data.c_str(),
                        (char*)nullptr);
            else
                ::execl(bin.c_str(), bin.c_str(), "--port", "0", "--data", data.c_str(),
                        "--scenario", scenario.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        FILE* in = ::fdopen(fds[0], "r");
        char line[512] = {};
        std::string url;
        if (std::fgets(line, sizeof line, in)) {
            std::string l = line;
            auto at = l.find("http://");
            if (at != std::string::npos) url = l.substr(at, l.find_first_of(" \r\n", at) - at);
        }
        std::fclose(in);
        if (!url.empty() && url.back() != '/') url += '/';
        return url;
    }

    static bool contains(const json& list, const std::string& text) {
        for (const auto& t : list)
            if (t.is_string() && t.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }

    fs::path dir;
    pid_t hostPid = -1;
    int exitCode = -1;
};

// Nothing listens on the discard port: every request is refused at once.
constexpr const char* NO_HOST = "http://127.0.0.1:9/";

TEST_F(HeadlessRunTest, OfflineStartReachesTheMainInterface) {
    auto replies = run("wait 1000\ntexts\ntap \"OK\"\nwait 5000\ntexts\nstate\nscreenshot " +
                           (dir / "main.png").string() + "\n",
                       NO_HOST);
    ASSERT_EQ(replies.size(), 7u);
    EXPECT_EQ(exitCode, 0);
    // Without a connection the packaged configuration is used, after the
    // user has been told.
    EXPECT_TRUE(contains(replies[1]["texts"], "Connessione non disponibile.")) << replies[1].dump();
    EXPECT_EQ(replies[2]["ok"], true) << replies[2].dump();
    EXPECT_EQ(replies[3]["now"], 6000);
    EXPECT_TRUE(contains(replies[4]["texts"], "Dati non disponibili")) << replies[4].dump();
    EXPECT_EQ(replies[5]["state"]["currentSection"], "mappa");
    EXPECT_EQ(replies[5]["state"]["isOfflineMode"], true);
    ASSERT_EQ(replies[6]["ok"], true) << replies[6].dump();

    std::ifstream png(dir / "main.png", std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(fs::file_size(dir / "main.png"), 1000u);
}

TEST_F(HeadlessRunTest, StartUpOnTheLocalHostShowsTheServiceFooter) {
    // The scenario fixes the last report: running since 06:00, or stopped
    // at 20:00 the day before (14 hours before the app's 10:30).
    const std::pair<const char*, const char*> cases[] = {
        {"street-running.json", "Tormello in servizio"},
        {"street-stopped.json", "Tormello non in servizio"},
    };
    for (const auto& [file, footer] : cases) {
        SCOPED_TRACE(file);
        if (hostPid > 0) {
            ::kill(hostPid, SIGTERM);
            ::waitpid(hostPid, nullptr, 0);
            hostPid = -1;
        }
        fs::remove_all(dir / "storage");
        const std::string scenario =
            (fs::path(TORMELLO_SOURCE_DIR) / "tests/e2e/scenarios" / file).string();
        std::string host = startHost(scenario);
        if (host.empty()) GTEST_SKIP() << "tormello-host is not built";
        // A first start goes through the wizard: on without registering.
        auto replies =
            run("wait 1000\ntap \"Prosegui\"\ntap \"Prosegui\"\nwait 4000\ntexts\nstate\n", host);
        ASSERT_EQ(replies.size(), 6u);
        EXPECT_EQ(replies[2]["ok"], true) << replies[2].dump();
        EXPECT_EQ(replies[5]["state"]["footerText"], footer) << replies[5].dump();
        EXPECT_TRUE(contains(replies[4]["texts"], footer)) << replies[4].dump();
        EXPECT_EQ(replies[5]["state"]["currentSection"], "mappa");
    }
}

// The demo's tour, as `make demo` runs it without a display: every command
// is answered ok, and each screen it visits is there.
TEST_F(HeadlessRunTest, TheDemoTourRunsThroughEveryScreen) {
    std::ifstream in(fs::path(TORMELLO_SOURCE_DIR) / "scripts/tour.txt");
    ASSERT_TRUE(in) << "no tour";
    const fs::path pictures = dir / "tour";
    fs::create_directories(pictures);
    std::string script;
    std::vector<std::string> commands;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        for (std::size_t at; (at = line.find("out/tour/")) != std::string::npos;)
            line.replace(at, 9, pictures.string() + "/");
        commands.push_back(line);
        script += line + "\n";
    }
    std::string host = startHost();
    if (host.empty()) GTEST_SKIP() << "tormello-host is not built";
    auto replies = run(script, host);
    ASSERT_EQ(replies.size(), commands.size());
    EXPECT_EQ(exitCode, 0);
    std::vector<json> texts;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_NE(replies[i].value("ok", true), false) << commands[i] << ": " << replies[i].dump();
        if (replies[i].contains("texts")) texts.push_back(replies[i]["texts"]);
    }
    for (const char* seen : {"Benvenuto in Tormello", "Il tuo account", "Tormello in servizio",
                             "Strada a priorit", "Previsioni meteo", "Contatti in caso di neve",
                             "Versione"}) {
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const json& t) { return contains(t, seen); }))
            << seen;
    }
}

TEST_F(HeadlessRunTest, BadLinesAreAnsweredAndTheRunGoesOn) {
    auto replies = run("fly away\nwait soon\nwait 10\nstate\n", NO_HOST);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0]["ok"], false);
    EXPECT_EQ(replies[1]["ok"], false);
    EXPECT_EQ(replies[2]["now"], 10);
    EXPECT_TRUE(replies[3]["state"].is_object());
    EXPECT_EQ(exitCode, 0);
}

TEST_F(HeadlessRunTest, StartUpAsksTheLocalHostForTheConfiguration) {
    std::string host = startHost();
    if (host.empty()) GTEST_SKIP() << "tormello-host is not built";
    auto replies = run("wait 4000\nrequests\nstate\n", host);
    ASSERT_EQ(replies.size(), 3u);
    bool askedConfig = false;
    for (const auto& r : replies[1]["requests"])
        askedConfig = askedConfig || r["url"] == host + "app-services/config_112.xml";
    EXPECT_TRUE(askedConfig) << replies[1].dump();
    EXPECT_EQ(replies[2]["state"]["isOfflineMode"], false);
}

TEST_F(HeadlessRunTest, PhonesAndScreensPresentedOnTheCommandLine) {
    struct Case {
        const char* options;
        const char* device;  // "" for none
        const char* userOSversion;
        double scale;
        double containerW, containerH;
        double splashHeight;  // of the picture the splash shows
    } cases[] = {
        // The tall splash for the iPhone 5 and later, the other one elsewhere.
        {"--device 'iPhone OS 7.0.4 iPhone5,2' --screen 640x1136", "iPhone", "7", 1, 640, 1136,
         1136},
        {"--device 'iPhone OS 6.1.3 iPhone3,1'", "iPhone3", "6", 1, 640, 960, 960},
        // A desktop run: the usable height leaves 20 pixels to the system.
        {"--screen 480x800", "", "6", 0.75, 480, 780, 960},
        {"--screen 600x1024", "", "6", 1, 600, 1004, 960},
        {"--screen 768x1024", "", "6", 1024.0 / 960.0, 768, 1004, 960},
        {"--screen 1080x1920", "", "6", 1.6875, 1080, 1900, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto replies =
            run("wait 1000\nstate\ntree root/splash/splashPicture\n", NO_HOST, c.options);
        ASSERT_EQ(replies.size(), 3u);
        const json& st = replies[1]["state"];
        if (*c.device)
            EXPECT_EQ(st["DEVICE"], c.device);
        else
            EXPECT_TRUE(st["DEVICE"].is_null()) << st["DEVICE"];
        EXPECT_EQ(st["userOSversion"], c.userOSversion);
        EXPECT_NEAR(st["scaleFactor"].get<double>(), c.scale, 1e-9);
        EXPECT_EQ(st["containerW"], c.containerW);
        EXPECT_EQ(st["containerH"], c.containerH);
        // The picture's own height: the splash layer is scaled as a whole.
        const json& tree = replies[2]["tree"];
        ASSERT_TRUE(tree.is_object()) << replies[2].dump();
        EXPECT_NEAR(tree["bounds"][3].get<double>() / c.scale, c.splashHeight, 1e-6) << tree.dump();
    }
}

// The project's version as CMake's project() states it.
std::string projectVersion() {
    std::ifstream in(fs::path(TORMELLO_SOURCE_DIR) / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::string marker = "project(tormello VERSION ";
    const auto at = s.find(marker);
    if (at == std::string::npos) return "<no project version>";
    const auto from = at + marker.size();
    return s.substr(from, s.find_first_of(" )", from) - from);
}

// The shipped program starts from the built-in settings and state, before
// anything (the configuration, the device) has changed them.
TEST_F(HeadlessRunTest, TheProgramStartsFromTheBuiltInSettings) {
    auto replies = run("state\n", NO_HOST);
    ASSERT_EQ(replies.size(), 1u);
    const json& st = replies[0]["state"];
    const json expected = {
        {"provinciaSelectedId", 1},
        {"hoursStopDelay", 12},
        {"startLatitud", 44.7},
        {"startLongitud", 10.6},
        {"geoRefreshInterval", 5},
        {"useFakeToday", false},
        {"fakeToday", "02/05/2015"},
        {"useLegacyMapEvent", false},
        {"lingua", "ita"},
        {"txt_InServizio", "Tormello in servizio"},
        {"txt_NotInServizio", "Tormello non in servizio"},
        {"ios7Ygap", 40},
        {"dbFileName", "tormello.db"},
        {"streetNamesFileName", "streetnames.dat"},
        {"csvPath", "data/"},
        {"scaleFactor", 1},
        {"userOS", "unknown"},
        {"userOSversion", "6"},
        {"isIOSRetinaDisplay", false},
        {"release_version", projectVersion()},
        {"isOfflineMode", false},
        {"user_id", ""},
        {"DEVICE", nullptr},
        {"provinceList", nullptr},
        {"orvaData", nullptr},
        {"hostUrl", std::string(NO_HOST) + "app-services/"},
        {"mapUrl", std::string(NO_HOST) + "app-services/mappa-11.php"},
        {"configUrl", std::string(NO_HOST) + "app-services/config_112.xml"},
        {"registerUrl", std::string(NO_HOST) + "app-services/register.xml"},
        {"feedbackUrl", std::string(NO_HOST) + "app-services/support.php"},
        {"proxyOrvaUrl", std::string(NO_HOST) + "proxy/search.php"},
        {"proxyOrvaLastReportUrl", std::string(NO_HOST) + "proxy/lastreport.php"},
    };
    for (const auto& [name, value] : expected.items()) {
        ASSERT_TRUE(st.contains(name)) << name;
        EXPECT_EQ(st[name], value) << name;
    }
    // The version the program tells is the same one.
    FILE* p = ::popen((quoted(binDir() + "/tormello") + " --version").c_str(), "r");
    ASSERT_TRUE(p);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, p));
    ::pclose(p);
    EXPECT_EQ(std::string(line), "tormello " + projectVersion() + "\n");
}

TEST_F(HeadlessRunTest, AnActivationBeforeTheMapIsReadyAsksNothing) {
    // Offline, before the popup's "OK", the map is not made: an activation
    // asks nothing. Then the map stands at the start point (no province is
    // stored) and becomes ready, and an activation asks for the status.
    auto replies =
        run("wait 1000\nactivate\nwait 10\nrequests\ntap \"OK\"\nwait 3000\nrequests\n"
            "state\nactivate\nwait 10\nrequests\ndeactivate\n",
            NO_HOST);
    ASSERT_EQ(replies.size(), 12u);
    auto urls = [](const json& reply) {
        std::vector<std::string> out;
        for (const auto& r : reply["requests"]) out.push_back(r["url"]);
        return out;
    };
    EXPECT_EQ(urls(replies[3]),
              std::vector<std::string>{std::string(NO_HOST) + "app-services/config_112.xml"});
    // initUI asks once for the status; the activations add nothing.
    EXPECT_EQ(urls(replies[6]),
              std::vector<std::string>{std::string(NO_HOST) + "proxy/lastreport.php"});
    EXPECT_EQ(replies[7]["state"]["mapIsReady"], true);
    EXPECT_EQ(replies[7]["state"]["footerText"], "Dati non disponibili");
    EXPECT_EQ(urls(replies[10]),
              std::vector<std::string>{std::string(NO_HOST) + "proxy/lastreport.php"})
        << replies[10].dump();
    EXPECT_EQ(replies[11]["ok"], true);
}

TEST_F(HeadlessRunTest, WithoutSplashPicturesTheSplashStaysEmptyAndStartUpGoesOn) {
    fs::path assets = dir / "assets";
    fs::copy(fs::path(TORMELLO_SOURCE_DIR) / "assets", assets, fs::copy_options::recursive);
    fs::remove(assets / "Default@2x.png");
    fs::remove(assets / "Default-568h@2x.png");
    auto replies = run("wait 1000\ntree root/splash\ntexts\ntap \"OK\"\nwait 3000\nstate\n",
                       NO_HOST, "--assets " + quoted(assets.string()));
    ASSERT_EQ(replies.size(), 6u);
    const json& splash = replies[1]["tree"];
    ASSERT_TRUE(splash.is_object()) << replies[1].dump();
    EXPECT_TRUE(!splash.contains("children") || splash["children"].empty()) << splash.dump();
    EXPECT_TRUE(contains(replies[2]["texts"], "Connessione non disponibile.")) << replies[2].dump();
    EXPECT_EQ(replies[5]["state"]["currentSection"], "mappa");
    EXPECT_EQ(replies[5]["state"]["splashShown"], false);
}

TEST_F(HeadlessRunTest, SettingsNamedAtStartReachTheApp) {
    auto replies = run("wait 10\nstate\n", NO_HOST,
                       "--set useFakeToday=true --set fakeToday=01/02/2015 "
                       "--set ios7Ygap=20");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(exitCode, 0);
    const json& st = replies[1]["state"];
    EXPECT_EQ(st["useFakeToday"], true);
    EXPECT_EQ(st["fakeToday"], "01/02/2015");
    EXPECT_EQ(st["ios7Ygap"], 20);
}

TEST_F(HeadlessRunTest, AnUnknownOrIllFittingSettingStopsTheRunWithAReason) {
    struct Case {
        const char* option;
        const char* reason;
    } cases[] = {
        {"--set useFakeTomorrow=true", "no setting is named useFakeTomorrow"},
        {"--set useFakeToday=yes", "true or false"},
        {"--set ios7Ygap=4.5", "whole number"},
        {"--set startLatitud=north", "a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        auto replies = run("state\n", NO_HOST, c.option);
        EXPECT_TRUE(replies.empty());
        EXPECT_EQ(exitCode, 2);
        std::ifstream err(dir / "stderr.txt");
        std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST_F(HeadlessRunTest, StateGivesTheMapsOptionsAndItsPageAddress) {
    auto replies = run("wait 1000\nstate\ntap \"OK\"\nwait 3000\nstate\n", NO_HOST);
    ASSERT_EQ(replies.size(), 5u);
    // Before initUI there is no map.
    EXPECT_TRUE(replies[1]["state"]["mapOptions"].is_null()) << replies[1].dump();
    EXPECT_TRUE(replies[1]["state"]["mapPageUrl"].is_null());
    const json& st = replies[4]["state"];
    const json& opts = st["mapOptions"];
    ASSERT_TRUE(opts.is_object()) << st.dump();
    EXPECT_EQ(opts["zoom"], 11) << opts.dump();
    EXPECT_EQ(opts["mapTypeId"], "google.maps.MapTypeId.ROADMAP") << opts.dump();
    // The centre, when the app has one, as [lat, lng].
    if (!opts["center"].is_null()) {
        ASSERT_TRUE(opts["center"].is_array()) << opts.dump();
        ASSERT_EQ(opts["center"].size(), 2u);
        EXPECT_TRUE(opts["center"][0].is_number() && opts["center"][1].is_number()) << opts.dump();
    }
    // nc: the wall clock when the page was asked for, on the run's --now.
    const std::string page = st["mapPageUrl"].get<std::string>();
    const std::string prefix = std::string(NO_HOST) + "app-services/mappa-11.php?idprov=" +
                               std::to_string(st["provinciaSelectedId"].get<int>()) + "&nc=";
    ASSERT_EQ(page.rfind(prefix, 0), 0u) << page;
    const long long nc = std::stoll(page.substr(prefix.size()));
    EXPECT_GE(nc, 1423128600000LL);
    EXPECT_LE(nc, 1423128600000LL + 4000);
}

TEST_F(HeadlessRunTest, AnAndroidDeviceReportsItsVersionAndOldOnesTakeTheLegacyMapEvents) {
    struct Case {
        const char* options;
        const char* device;  // "" for none
        bool legacy;
    } cases[] = {
        {"--device 'Android 2.3.6'", "android", true},
        {"--device 'Android 3.2'", "android", true},
        {"--device 'Android 4.0.4'", "android", false},
        // The kernel's version before the system's is not the system's.
        {"--device 'Linux 3.0.31 Android 4.0.4'", "android", false},
        {"--device 'Linux 3.4.0 Android 2.3.6'", "android", true},
        // No version to report: the app hears nothing and stays on the standard events.
        {"--device 'Android'", "android", false},
        // An ARM device that is no Android has no such extension.
        {"--device 'Linux 3.4' --arch ARM", "android", false},
        {"--device 'iPhone OS 6.1.3 iPhone3,1'", "iPhone3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto replies = run("wait 10\nstate\n", NO_HOST, c.options);
        ASSERT_EQ(replies.size(), 2u);
        const json& st = replies[1]["state"];
        EXPECT_EQ(st["DEVICE"], c.device);
        EXPECT_EQ(st["useLegacyMapEvent"], c.legacy);
    }
}

TEST_F(HeadlessRunTest, PrefsShowsTheStoreAsTheStoreReadsItEvenNestedDeep) {
    // The top object, then lists inside lists; the store takes MAX_DEPTH levels.
    auto nested = [](int levels) {
        return "{\"lastMeteoDate\":\"x\",\"deep\":" + std::string(levels - 1, '[') + "1" +
               std::string(levels - 1, ']') + "}";
    };
    const int bound = rt::KeyValueStoreFile::MAX_DEPTH;
    const std::pair<int, bool> cases[] = {{bound, true}, {bound + 1, false}, {200000, false}};
    for (const auto& [levels, kept] : cases) {
        SCOPED_TRACE(levels);
        fs::remove_all(dir / "storage");
        fs::create_directories(dir / "storage");
        std::ofstream(dir / "storage" / common::PREFS_FILE) << nested(levels);
        auto replies = run("prefs\n", NO_HOST);
        EXPECT_EQ(exitCode, 0);
        ASSERT_EQ(replies.size(), 1u);
        const json& prefs = replies[0]["prefs"];
        ASSERT_TRUE(prefs.is_object()) << replies[0].dump().substr(0, 200);
        EXPECT_EQ(prefs.contains("lastMeteoDate"), kept);
        if (!kept) EXPECT_EQ(prefs, json::object()) << "the store reads it as empty";
    }
}

TEST_F(HeadlessRunTest, AnImpossibleDateIsRefusedWithAReason) {
    std::ofstream(dir / "script.txt") << "state\n";
    std::string cmd = "timeout 60 " + quoted(binDir() + "/tormello") +
                      " --headless --now 2015-02-30T10:00 --script " +
                      quoted((dir / "script.txt").string()) + " 2>" +
                      quoted((dir / "stderr.txt").string()) + " >/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    std::ifstream err(dir / "stderr.txt");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("2015-02-30T10:00"), std::string::npos) << text;
    EXPECT_NE(text.find("--now"), std::string::npos) << text;
}

#ifdef TORMELLO_E2E_READS_PNG
// The share of pixels where two pictures of one size differ by more than a
// little in some channel; 1 when the sizes differ or one is unreadable.
double differingShare(const fs::path& a, const fs::path& b) {
    QImage ia(QString::fromStdString(a.string())), ib(QString::fromStdString(b.string()));
    if (ia.isNull() || ib.isNull() || ia.size() != ib.size()) return 1;
    ia = ia.convertToFormat(QImage::Format_RGB32);
    ib = ib.convertToFormat(QImage::Format_RGB32);
    long differing = 0;
    for (int y = 0; y < ia.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(ia.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(ib.constScanLine(y));
        for (int x = 0; x < ia.width(); ++x) {
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])),
                                    std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                    std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
            if (d > 40) ++differing;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(ia.width()) * ia.height());
}
#endif

// The window, on a virtual X display: it starts, paints the start-up screen
// and writes what it shows, the same picture the runner draws at that time.
TEST_F(HeadlessRunTest, TheWindowPaintsTheStartUpScreen) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    fs::path shot = dir / "window.png";
    // A display tall enough for the whole 640 by 960 screen at scale 1.
    std::string cmd = "env -u QT_QPA_PLATFORM timeout 60 xvfb-run -a -s '-screen 0 1280x1200x24' " +
                      quoted(binDir() + "/tormello") + " --host " + NO_HOST + " --storage " +
                      quoted((dir / "storage").string()) + " --screenshot " +
                      quoted(shot.string()) + " --quit-after 1500 >/dev/null 2>&1";
    // Two xvfb-run -a starting at the same moment may pick the same display;
    // one more try settles that.
    int rc = std::system(cmd.c_str());
    if (rc != 0) rc = std::system(cmd.c_str());
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(fs::exists(shot));
    std::ifstream png(shot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8));
#ifdef TORMELLO_E2E_READS_PNG
    // The splash faded in and the offline popup up: what the runner shows
    // after the same 1.5 s. The spinner's turn and the edges of letters
    // differ (about 2 % of the pixels); a missing popup would be 40 %.
    const fs::path headless = dir / "headless.png";
    auto replies = run("wait 1500\nscreenshot " + headless.string() + "\n", NO_HOST);
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_EQ(replies[1]["ok"], true) << replies[1].dump();
    const double same = differingShare(shot, headless);
    EXPECT_LT(same, 0.06);
    // The measure tells a wrong picture: before the popup came, the runner's
    // own start differs from it by far more.
    fs::remove_all(dir / "storage");
    replies = run("screenshot " + (dir / "start.png").string() + "\n", NO_HOST);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_GT(differingShare(shot, dir / "start.png"), 0.1);
#else
    // The splash and the offline popup: far more than a blank window.
    EXPECT_GT(fs::file_size(shot), 20000u);
#endif
}

}  // namespace
