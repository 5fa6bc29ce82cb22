// The window's pieces come in when they are needed: the window module at
// the start, the web engine with the first web view (the registration
// wizard of a first start shows none), the position source when the app
// first asks about one.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

namespace fs = std::filesystem;
using windowe2e::Host;
using windowe2e::Window;

std::string mapsOf(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(WindowPiecesTest, TheWebEngineComesInWithTheFirstWebView) {
    qtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Host host(dir.filePath("host"));
    ASSERT_FALSE(host.url.empty()) << "the host did not start";
    Window w(host.url, dir.filePath("storage"), {});
    ASSERT_TRUE(w.until([&] { return w.texts().find("Prosegui") != std::string::npos; }));
    std::string maps = mapsOf(w.pid());
    EXPECT_NE(maps.find("tormello-window.so"), std::string::npos);
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
    for (const char* lib : {"tormello-webengine.so", "libQt6WebEngineCore", "libQt6Quick"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is mapped before any web view";
    // Nor is the desktop's position source looked for before the app asks.
    EXPECT_EQ(maps.find("plugins/position/"), std::string::npos) << "a position plugin is mapped";

    // Past the wizard the map is made, and its page loads in the engine.
    w.run("tap \"Prosegui\"");
    w.run("tap \"Prosegui\"");
    ASSERT_TRUE(w.until([&] { return w.state().value("mapIsReady", false); })) << "no map ready";
    maps = mapsOf(w.pid());
    EXPECT_NE(maps.find("tormello-webengine.so"), std::string::npos);
    EXPECT_NE(maps.find("libQt6WebEngineCore"), std::string::npos);
}

// Without the engine's module the window says why and goes on: past
// the offline notice the start reaches its map, which shows nothing.
TEST(WindowPiecesTest, WithoutTheEngineModuleTheWindowRunsOnWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path here = dir.path().toStdString();
    for (const char* piece : {"tormello", "tormello-window.so"})
        fs::copy_file(windowe2e::binDir() / piece, here / piece);
    std::ofstream(here / "script.txt") << "wait 1500\ntap \"OK\"\nwait 1500\nstate\n";
    const std::string cmd = "QT_QPA_PLATFORM=offscreen timeout 60 " + (here / "tormello").string() +
                            " --host http://127.0.0.1:9/ --storage " + (here / "s").string() +
                            " --script " + (here / "script.txt").string() + " 2>" +
                            (here / "err.txt").string();
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0);
    EXPECT_NE(out.find("\"currentSection\":\"mappa\""), std::string::npos) << out.substr(0, 500);
    std::ifstream in(here / "err.txt");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string reason = "cannot load the web engine";
    ASSERT_NE(err.find(reason), std::string::npos) << err;
    EXPECT_NE(err.find("tormello-webengine.so"), std::string::npos) << err;
}

}  // namespace
