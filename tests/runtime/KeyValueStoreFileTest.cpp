/*
 * Tests a store that keeps key-value pairs in a JSON file, judging it by what lands on disk. Data
 * is written through one instance and read back through a newly built one, so a value that only
 * sat in memory would fail. The fixture gives each test an empty folder of its own, where some
 * tests first plant raw bytes to see how damaged, foreign or over-nested files are read.
 */
#include "runtime/services/KeyValueStoreFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class KeyValueStoreFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep runs that go on side by side out of each other's
        // folder.
        dir = fs::temp_directory_path() /
              ("kvs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "local_prefs.json").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so it is flushed and closed when the statement ends, before a
    // store opens the file.
    void writeRaw(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir;
    std::string path;
};

TEST_F(KeyValueStoreFileTest, EveryPutIsOnDiskForTheNextStart) {
    {
        rt::KeyValueStoreFile store(path);
        EXPECT_TRUE(store.put("legendaVisualizzata", false));
        EXPECT_TRUE(store.put("lastMeteoDate", "2026-01-15 09:00:00"));
        EXPECT_TRUE(store.put("legendaVisualizzata", true));
    }
    rt::KeyValueStoreFile again(path);
    EXPECT_EQ(again.get("legendaVisualizzata"), true);
    EXPECT_EQ(again.get("lastMeteoDate"), "2026-01-15 09:00:00");
    // Never written: absent, which is neither true nor false.
    EXPECT_TRUE(again.get("nothing").is_null());
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(KeyValueStoreFileTest, ATornOrForeignFileReadsAsEmpty) {
    // The zero bytes need an explicit length: built from the literal alone, the string would end
    // at the first one and repeat the empty case.
    const std::vector<std::string> bad = {
        "{\"legendaVisualizzata\": tr",  // cut off mid-write
        "",
        "[1,2,3]",
        "\"just text\"",
        std::string("\0\0\0\0", 4),
        "{\"a\":1}garbage",
    };
    for (const auto& text : bad) {
        writeRaw(text);
        rt::KeyValueStoreFile store(path);
        EXPECT_TRUE(store.get("legendaVisualizzata").is_null()) << text;
        // And it heals: the next write replaces the bad file.
        EXPECT_TRUE(store.put("legendaVisualizzata", true));
        EXPECT_EQ(rt::KeyValueStoreFile(path).get("legendaVisualizzata"), true) << text;
    }
}

TEST_F(KeyValueStoreFileTest, AFailedWriteKeepsTheOldFile) {
    // A name that just fits leaves no room for the temporary file's longer
    // one, so the second write fails before it touches the store.
    const std::string path = (dir / std::string(250, 'p')).string();
    // The local path hides the fixture's member, so writeRaw() would plant the file under the
    // wrong name here.
    std::ofstream(path) << R"({"k":1})";
    rt::KeyValueStoreFile store(path);
    EXPECT_FALSE(store.put("k", 2));
    EXPECT_EQ(rt::KeyValueStoreFile(path).get("k"), 1);
}

TEST_F(KeyValueStoreFileTest, MissingFolderIsCreatedAndBadUtf8IsStillWritten) {
    const std::string deep = (dir / "a" / "b" / "prefs.json").string();
    rt::KeyValueStoreFile store(deep);
    EXPECT_TRUE(store.put("name", std::string("caff\xe8")));  // Latin-1, not UTF-8
    EXPECT_TRUE(rt::KeyValueStoreFile(deep).get("name").is_string());
}

}  // namespace

TEST_F(KeyValueStoreFileTest, ADocumentNestedTooDeepReadsAsEmpty) {
    // The top object counts as a level: nested(3) puts two lists, [[true]], inside it. The date
    // follows them, so reading it back shows that parsing got past the nesting.
    auto nested = [](int levels) {  // the top object, then lists inside lists
        return "{\"legendaVisualizzata\":" + std::string(levels - 1, '[') + "true" +
               std::string(levels - 1, ']') + ",\"lastMeteoDate\":\"x\"}";
    };
    writeRaw(nested(rt::KeyValueStoreFile::MAX_DEPTH));
    EXPECT_EQ(rt::KeyValueStoreFile(path).get("lastMeteoDate"), "x") << "at the bound";
    writeRaw(nested(rt::KeyValueStoreFile::MAX_DEPTH + 1));
    EXPECT_TRUE(rt::KeyValueStoreFile(path).get("lastMeteoDate").is_null()) << "past it";
    // Brackets inside texts are no nesting.
    writeRaw("{\"lastMeteoDate\":\"[[[[[[[[[[[[\\\"[[[[[[[[\"}");
    // The escaped quote does not end the text, so the eight brackets after it must stay uncounted
    // like the twelve before it.
    EXPECT_EQ(rt::KeyValueStoreFile(path).get("lastMeteoDate"), "[[[[[[[[[[[[\"[[[[[[[[");

    writeRaw(nested(200000));
    rt::KeyValueStoreFile store(path);
    EXPECT_TRUE(store.get("legendaVisualizzata").is_null());
    EXPECT_TRUE(store.put("legendaVisualizzata", true));
    EXPECT_EQ(rt::KeyValueStoreFile(path).get("legendaVisualizzata"), true);
}
