// Every clip, child and frame label that the code addresses exists in the
// real library under assets/library. The requirements are listed in
// tests/library_contract/*.txt, one a line:
//   clipName
//   clipName child/path
//   clipName @frameLabel
//   clipName child/path @frameLabel
// A child path is searched on every frame of every clip along the way, so
// a child that lives on frame 2 only satisfies its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/headless/TestServices.h"
#include "runtime/display/MovieClip.h"
#include "runtime/library/ClipLibrary.h"

namespace {

namespace fs = std::filesystem;

const std::string SOURCE = TORMELLO_SOURCE_DIR;

// One parsed line: "menu a/b @up" gives clip "menu", path {a, b} and label "up". An empty path
// means the clip itself, and an empty label asks only that the object exists.
struct Requirement {
    std::string where;  // file:line
    std::string clip;
    std::vector<std::string> path;
    std::string label;
};

// Empty steps are dropped, so "a//b/" gives {a, b} and a lone "/" gives an empty path.
std::vector<std::string> splitPath(const std::string& p) {
    std::vector<std::string> out;
    std::stringstream ss(p);
    std::string step;
    while (std::getline(ss, step, '/'))
        if (!step.empty()) out.push_back(step);
    return out;
}

// Parses one contract file; malformed lines are reported as failures.
std::vector<Requirement> readContract(const fs::path& file) {
    std::vector<Requirement> out;
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // Everything from '#' on is a comment, so no name or label in a contract can contain that
        // character. The line was counted before this, which keeps the reported numbers true for
        // comment and blank lines too.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::stringstream ss(line);
        std::vector<std::string> words;
        for (std::string w; ss >> w;) words.push_back(w);
        if (words.empty()) continue;
        Requirement r;
        r.where = file.filename().string() + ":" + std::to_string(n);
        r.clip = words[0];
        // Extraction with >> yields no empty words, so the first character of each word can be
        // read without a length check.
        bool ok = words.size() <= 3 && r.clip[0] != '@';
        for (std::size_t i = 1; i < words.size() && ok; ++i) {
            if (words[i][0] == '@') {
                // The label has to be the last word and more than a bare "@". In "menu @up a" it
                // sits at index 1 while the last index is 2, so the line is refused.
                ok = r.label.empty() && i == words.size() - 1 && words[i].size() > 1;
                r.label = words[i].substr(1);
            } else {
                ok = r.path.empty() && i == 1;
                r.path = splitPath(words[i]);
            }
        }
        if (!ok) {
            // This failure is not fatal, so one run reports every malformed line and still returns
            // the good ones.
            ADD_FAILURE() << r.where << ": malformed contract line";
            continue;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Looks for path[index..] under `at`, trying every frame of each clip.
bool findOnSomeFrame(const rt::DisplayObjectPtr& at, const std::vector<std::string>& path,
                     std::size_t index, const std::string& label) {
    // All steps are used up, so `at` is the object the line names; with an empty path that is the
    // starting clip. Only a MovieClip can satisfy a label.
    if (index == path.size()) {
        if (label.empty()) return true;
        auto mc = std::dynamic_pointer_cast<rt::MovieClip>(at);
        return mc && mc->hasLabel(label);
    }
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(at);
    if (!container) return false;
    auto mc = std::dynamic_pointer_cast<rt::MovieClip>(at);
    // A container without a timeline is searched once, as it stands.
    int frames = mc ? mc->totalFrames() : 1;
    for (int f = 1; f <= frames; ++f) {
        // getChildByName() sees only the children of the current frame, so the clip has to be
        // moved before each lookup. A successful search leaves the clips on the frames where it
        // matched.
        if (mc) mc->gotoAndStop(f);
        auto child = container->getChildByName(path[index]);
        // A dead end further down does not end the search: the loop goes on to the next frame,
        // where another child may carry the same name.
        if (child && findOnSomeFrame(child, path, index + 1, label)) return true;
    }
    return false;
}

class LibraryContract : public ::testing::Test {
protected:
    LibraryContract() : services(options()) {}
    // Static because it runs while the fixture is still being constructed, to supply the argument
    // for its services member.
    static headless::TestServicesOptions options() {
        headless::TestServicesOptions o;
        o.appDir = SOURCE + "/assets";
        return o;
    }
    // A fatal failure here makes GoogleTest skip the test body, so neither test runs against a
    // library that did not load.
    void SetUp() override { ASSERT_TRUE(rt::ClipLibrary::instance().load()) << rt::ClipLibrary::instance().lastError(); }
    headless::TestServices services;
};

TEST_F(LibraryContract, EveryContractLineHolds) {
    fs::path dir = SOURCE + "/tests/library_contract";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    // Without this check an empty folder would pass, since the loops below would have nothing to
    // test.
    ASSERT_FALSE(files.empty()) << "no contract files in " << dir;
    auto& lib = rt::ClipLibrary::instance();
    for (const auto& file : files) {
        for (const Requirement& r : readContract(file)) {
            if (!lib.has(r.clip)) {
                ADD_FAILURE() << r.where << ": no clip \"" << r.clip << "\" in assets/library";
                continue;
            }
            rt::MovieClipPtr clip = lib.create(r.clip);
            std::string joined;
            for (const auto& s : r.path) joined += (joined.empty() ? "" : "/") + s;
            EXPECT_TRUE(findOnSomeFrame(clip, r.path, 0, r.label))
                << r.where << ": " << r.clip << (joined.empty() ? "" : " ") << joined
                << (r.label.empty() ? "" : " @" + r.label) << " not found on any frame";
        }
    }
}

// The files themselves: known kinds, nested clips that exist, frame ranges
// and labels inside the clip's frames.
TEST_F(LibraryContract, ClipFilesAreWellFormed) {
    using nlohmann::json;
    fs::path dir = SOURCE + "/assets/library";
    std::set<std::string> names;
    // Filled completely before any check runs, so a clip may refer to another whose file is read
    // later. The key is the file name without its extension.
    std::map<std::string, json> defs;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".json") continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        // With exceptions turned off, bad text gives a discarded value that is not an object, so
        // the assertion below can name the file.
        json j = json::parse(ss.str(), nullptr, false);
        ASSERT_TRUE(j.is_object()) << e.path().filename() << " is not a JSON object";
        defs[e.path().stem().string()] = j;
    }
    static const std::set<std::string> kinds = {"rect", "roundRect", "ellipse", "poly",
                                                "text", "bitmap", "clip", "sprite"};
    // A std::function, since the lambda calls itself for clips defined in place. Each such
    // definition is checked against its own totalFrames, not its parent's.
    std::function<void(const std::string&, const json&)> check = [&](const std::string& where, const json& def) {
        int frames = def.value("totalFrames", 1);
        EXPECT_GE(frames, 1) << where;
        if (def.contains("labels"))
            for (auto it = def["labels"].begin(); it != def["labels"].end(); ++it) {
                EXPECT_TRUE(it.value().is_number_integer()) << where << " label " << it.key();
                // EXPECT_TRUE lets the test go on after a failure, and get<int>() would throw on a
                // label that is no number.
                if (it.value().is_number_integer()) {
                    int f = it.value().get<int>();
                    EXPECT_TRUE(f >= 1 && f <= frames) << where << " label " << it.key() << " on frame " << f;
                }
            }
        for (const json& c : def.value("children", json::array())) {
            std::string kind = c.value("kind", "");
            std::string at = where + "/" + c.value("name", "?");
            EXPECT_TRUE(kinds.count(kind)) << at << ": unknown kind \"" << kind << "\"";
            if (c.contains("frames")) {
                const json& fr = c["frames"];
                // The order matters: shape and number types are settled before any get<int>().
                // With 3 frames [2, 3] passes, while [3, 2] and [2, 4] fail.
                bool ok = fr.is_array() && fr.size() == 2 && fr[0].is_number_integer() &&
                          fr[1].is_number_integer() && fr[0].get<int>() >= 1 &&
                          fr[0].get<int>() <= fr[1].get<int>() && fr[1].get<int>() <= frames;
                EXPECT_TRUE(ok) << at << ": frames must be [from, to] within 1.." << frames;
            }
            if (kind == "clip" && c.contains("clip"))
                EXPECT_TRUE(defs.count(c["clip"].get<std::string>()))
                    << at << ": no library clip \"" << c["clip"] << "\"";
            if (kind == "bitmap")
                EXPECT_TRUE(c.contains("picture")) << at << ": a bitmap needs a picture";
            // Only definitions written in place are entered. A clip named by reference is checked
            // through its own file, so clips that refer to each other cannot cause endless
            // recursion.
            if ((kind == "clip" && !c.contains("clip")) || kind == "sprite") check(at, c);
        }
    };
    for (const auto& [name, def] : defs) check(name, def);
}

}  // namespace
