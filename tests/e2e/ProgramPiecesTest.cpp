// The program loads only what a run draws with: the runner never maps the
// window's libraries, and the window comes from its module beside the
// program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "E2EProcesses.h"

namespace e2e {
namespace {

std::string mapsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class ProgramPiecesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(binDir() / "tormello")) GTEST_SKIP() << "tormello is not built";
        std::string tmpl = (fs::temp_directory_path() / "tormello-pieces-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    fs::path dir;
};

// Measured after the first screenshot, when fonts, pictures and the
// offscreen platform are all in.
TEST_F(ProgramPiecesTest, TheRunnerMapsQtGuiButNothingOfTheWindow) {
    Child app({(binDir() / "tormello").string(), "--headless", "--host", "http://127.0.0.1:9/",
               "--storage", (dir / "storage").string(), "--script", "-"});
    ASSERT_TRUE(app.running());
    ASSERT_TRUE(app.writeLine("wait 17"));
    ASSERT_TRUE(app.readLine());
    ASSERT_TRUE(app.writeLine("screenshot " + (dir / "first.png").string()));
    auto reply = app.readLine();
    ASSERT_TRUE(reply);
    ASSERT_NE(reply->find("\"ok\":true"), std::string::npos) << *reply;
    const std::string maps = mapsOf(app.pid());
    EXPECT_NE(maps.find("libQt6Gui.so"), std::string::npos);
    for (const char* lib : {"libQt6Widgets", "libQt6WebEngine", "libQt6Positioning", "libQt6Quick",
                            "tormello-window"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is mapped";
}

// A program copied away from its window module says so and stops; the
// runner, which needs no module, still works there.
TEST_F(ProgramPiecesTest, WithoutItsModuleTheWindowStopsWithTheReason) {
    fs::copy_file(binDir() / "tormello", dir / "tormello");
    const std::string err = (dir / "stderr.txt").string();
    const std::string bin = (dir / "tormello").string();
    std::string cmd = "DISPLAY=:0 timeout 60 " + bin + " --storage " + dir.string() + "/s 2>" +
                      err + " >/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cannot load the window"), std::string::npos) << text;
    EXPECT_NE(text.find("tormello-window.so"), std::string::npos) << text;

    cmd = "echo 'wait 17' | timeout 60 " + bin +
          " --headless --host http://127.0.0.1:9/ --storage " + dir.string() + "/h 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    std::string out = std::fgets(line, sizeof line, p) ? line : "";
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0);
    EXPECT_NE(out.find("\"now\":17"), std::string::npos) << out;
}

}  // namespace
}  // namespace e2e
