/*
 * Runs common::FilesDir against real folders on disk: one application folder that is read and
 * listed, and one storage folder that is written, replaced and deleted. Every test gets a fresh
 * temporary tree holding both folders, plus a file beside them that neither may reach. The tests
 * check return values first and then look at the disk directly, so a call that reports failure but
 * still changes something is caught.
 */
#include "platform/common/FilesDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class FilesDirTest : public ::testing::Test {
  protected:
    // mkdtemp overwrites the X's in the buffer it is given, which is why the template is a mutable
    // string and root is taken from it afterwards. secret.txt lies next to app and store, so
    // "../secret.txt" names an existing file from either one and a nullopt cannot come from a
    // missing file.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "filesdir-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root / "app" / "data" / "sub");
        fs::create_directories(root / "store");
        std::ofstream(root / "app" / "data" / "b.xml") << "<b/>";
        std::ofstream(root / "app" / "data" / "a.csv") << "1;2";
        std::ofstream(root / "secret.txt") << "outside";
        files =
            std::make_unique<common::FilesDir>((root / "app").string(), (root / "store").string());
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string slurp(std::istream& in) {
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root;
    std::unique_ptr<common::FilesDir> files;
};

TEST_F(FilesDirTest, ReadsAndListsTheApplicationDirectory) {
    EXPECT_EQ(files->readApp("data/b.xml"), "<b/>");
    EXPECT_EQ(files->readApp("data/none.xml"), std::nullopt);
    EXPECT_EQ(files->readApp("data"), std::nullopt);
    // Files only, sorted; folders are not listed.
    EXPECT_EQ(files->listApp("data"), (std::vector<std::string>{"a.csv", "b.xml"}));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(files->listApp("missing").empty());
}

TEST_F(FilesDirTest, RefusesPathsThatLeaveTheirDirectory) {
    // Some of these stay inside the folder: "./data/b.xml" and "data//b.xml" would reach the
    // existing b.xml on disk, yet are refused for their spelling alone.
    const char* bad[] = {"../secret.txt", "data/../../secret.txt", "/etc/passwd", "",
                         "./data/b.xml",  "data//b.xml",           "data\\b.xml", "..",
                         "data/.."};
    for (const char* p : bad) {
        EXPECT_EQ(files->readApp(p), std::nullopt) << p;
        EXPECT_EQ(files->readStorage(p), std::nullopt) << p;
        EXPECT_FALSE(files->writeStorage(p, "x")) << p;
        EXPECT_FALSE(files->existsStorage(p)) << p;
        EXPECT_FALSE(files->removeStorage(p)) << p;
        // The empty path is excused here, so this line says nothing about what listing it returns.
        EXPECT_TRUE(files->listApp(p).empty() || std::string(p).empty()) << p;
    }
    EXPECT_TRUE(files->writeStorage("../../escaped.txt", "x") == false);
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.txt"));
    std::ifstream in(root / "secret.txt");
    EXPECT_EQ(slurp(in), "outside");
}

TEST_F(FilesDirTest, WritesReplaceTheFileWholeAndLeaveNoTemporaries) {
    // The store starts empty, so this write must also create the data folder.
    ASSERT_TRUE(files->writeStorage("data/meteo.xml", "old"));
    // A reader that opened the old file keeps reading the old file whole: the
    // new one is renamed over it, never written into it.
    std::ifstream reader(root / "store" / "data" / "meteo.xml");
    ASSERT_TRUE(files->writeStorage("data/meteo.xml", std::string(100000, 'n')));
    // Nothing was read before the replacement, so these bytes come through the descriptor opened
    // earlier, not from a stream buffer filled in advance.
    EXPECT_EQ(slurp(reader), "old");
    EXPECT_EQ(files->readStorage("data/meteo.xml"), std::string(100000, 'n'));
    for (const auto& e : fs::recursive_directory_iterator(root / "store"))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(FilesDirTest, AFailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(files->writeStorage("prefs", "kept"));
    // A folder where the file's temporary would go cannot take the rename.
    fs::create_directories(root / "store" / "data" / "x.xml");
    // With a file inside, the folder is not empty, and renaming a plain file over it fails.
    std::ofstream(root / "store" / "data" / "x.xml" / "inside") << "i";
    EXPECT_FALSE(files->writeStorage("data/x.xml", "new"));
    EXPECT_EQ(files->readStorage("prefs"), "kept");
    EXPECT_TRUE(fs::is_directory(root / "store" / "data" / "x.xml"));
}

TEST_F(FilesDirTest, RemovesAndTellsExistence) {
    EXPECT_FALSE(files->existsStorage("tormello.db"));
    ASSERT_TRUE(files->writeStorage("tormello.db", "db"));
    EXPECT_TRUE(files->existsStorage("tormello.db"));
    EXPECT_EQ(files->storagePath("tormello.db"), (root / "store" / "tormello.db").string());
    EXPECT_TRUE(files->removeStorage("tormello.db"));
    // The result tells whether something was removed, so a second call gives false.
    EXPECT_FALSE(files->removeStorage("tormello.db"));
    // A refused path comes back as an empty string, so callers must test for that before using it.
    EXPECT_EQ(files->storagePath("../x"), "");
    EXPECT_EQ(files->appPath("../x"), "");
}

}  // namespace
