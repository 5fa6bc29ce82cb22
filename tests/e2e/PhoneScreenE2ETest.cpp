// The headless program as the phone its command line names: the help it
// gives, the density a screen gets without --dpi (the weather tabs' text
// follows it), and a stage that is only what the app draws on, with the
// tab bar on its bottom edge and screenshots of that size.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "E2EProcesses.h"

namespace e2e {
namespace {

// The program's whole output and its exit status.
std::pair<std::string, int> programOutput(const std::string& options) {
    const std::string cmd = (binDir() / "tormello").string() + " " + options + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {"", -1};
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return {out, WEXITSTATUS(::pclose(p))};
}

// A PNG's width and height, from its header.
std::pair<int, int> pngSize(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (!in) return {0, 0};
    auto word = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {word(16), word(20)};
}

class PhoneScreenE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(binDir() / "tormello")) GTEST_SKIP() << "tormello is not built";
        std::string tmpl = (fs::temp_directory_path() / "tormello-phone-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(PhoneScreenE2E, TheHelpTellsEveryOptionAndTheRunStopsThere) {
    for (const char* options : {"--help", "--headless --help", "--screen 480x800 -h"}) {
        SCOPED_TRACE(options);
        const auto [out, code] = programOutput(options);
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out.find("unknown option"), std::string::npos) << out;
        for (const char* piece : {"--arch ARCH", "--dpi N", "--screen WxH", "--device TEXT",
                                  "--headless", "420 at 1080", "--screenshot FILE"})
            EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    }
    // An option it does not know still stops the run with the reason.
    const auto [out, code] = programOutput("--headless --loud");
    EXPECT_EQ(code, 2);
    EXPECT_NE(out.find("unknown option --loud"), std::string::npos) << out;
}

// Without --dpi the weather tabs are sized for a phone of that screen; said
// outright, the density holds.
TEST_F(PhoneScreenE2E, AScreenWithoutDpiHasAPhonesDensity) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    struct Case {
        std::vector<std::string> options;
        double textSize, tabHeight;
    } cases[] = {
        {{"--screen", "1080x1920"}, 25, 120},
        {{"--screen", "480x800", "--device", "Android 4.4"}, 22, 90},
        {{"--screen", "1080x1920", "--dpi", "96"}, 13, 70},
    };
    const std::string tab = "root/contentContainer/Meteo_mc/tabs/tabs_content/tab_0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1] + " " + c.options.back());
        App app(host.url(), "2015-02-05T10:30:00", "", c.options);
        app.skipRegistration();
        app.run("wait 3000");
        app.run("page map_js_loaded_event");
        app.run("wait 1500");
        app.run("page map_fullyloaded_event");
        app.run("wait 1500");
        ASSERT_EQ(app.run("tap \"Meteo\"").value("ok", false), true);
        app.run("wait 2000");
        const json label = app.run("tree " + tab + "/label_txt")["tree"];
        ASSERT_TRUE(label.is_object()) << label.dump();
        EXPECT_EQ(label["size"], c.textSize) << label.dump();
        const json bg = app.run("tree " + tab + "/bg")["tree"];
        ASSERT_TRUE(bg.contains("bounds")) << bg.dump();
        EXPECT_NEAR(bg["bounds"][3].get<double>(), c.tabHeight, 1.5) << bg.dump();
    }
}

// The tab bar lies on the bottom edge of what is shown: a desktop's stage
// leaves out the 20 pixels the app leaves to the system, a phone's is the
// whole screen; the screenshot is the stage's size.
TEST_F(PhoneScreenE2E, TheTabBarOnTheBottomEdgeAndScreenshotsOfTheStage) {
    struct Case {
        std::vector<std::string> options;
        int width, height;
    } cases[] = {
        {{"--screen", "640x960"}, 640, 940},
        {{"--screen", "1080x1920"}, 1080, 1900},
        {{"--screen", "480x800", "--device", "Android 4.4"}, 480, 800},
        {{"--screen", "640x1136", "--device", "iPhone OS 7.0.4 iPhone5,2"}, 640, 1136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1] + " " + c.options.back());
        // No host: the offline start, straight to the main interface.
        App app("http://127.0.0.1:9/", "2015-02-05T10:30:00", "", c.options);
        app.run("wait 1000");
        app.run("tap \"OK\"");
        app.run("wait 3000");
        const json bar = app.run("tree root/navbarContainer/navbar")["tree"];
        ASSERT_TRUE(bar.contains("bounds")) << bar.dump();
        const auto& b = bar["bounds"];
        EXPECT_NEAR(b[1].get<double>() + b[3].get<double>(), c.height, 0.5) << bar.dump();
        const std::string file = (dir / "shot.png").string();
        const json shot = app.run("screenshot " + file);
        EXPECT_EQ(shot["width"], c.width) << shot.dump();
        EXPECT_EQ(shot["height"], c.height) << shot.dump();
        EXPECT_EQ(pngSize(file), std::make_pair(c.width, c.height));
    }
}

}  // namespace
}  // namespace e2e
