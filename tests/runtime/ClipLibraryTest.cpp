/*
 * Checks that JSON clip definitions turn into display trees with the frames, labels, texts and
 * per-frame looks they describe. One fixture writes small definitions into a temporary application
 * folder, points the headless services at it and loads the ClipLibrary instance; its tests then
 * create clips, move the playhead and read the children back. The order matters: the services come
 * first, then the files, then the load, and only then a create. The other fixture loads the
 * library on top of RuntimeFixture and holds the real clips to the frames, names and sizes
 * expected of them.
 */
#include "runtime/library/ClipLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RuntimeFixture.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/TextField.h"

namespace {

namespace fs = std::filesystem;
using rt::ClipLibrary;
using rt::MovieClip;
using rt::TextField;

// Takes the colour from the first drawing command that has a fill, so a shape's look can be
// compared without knowing how it is drawn.
std::uint32_t firstFill(const rt::DisplayObject& o) {
    for (const auto& c : o.graphics().commands())
        if (c.filled) return c.fill.rgb;
    // Wider than 24 bits, so it cannot equal any RRGGBB colour a test expects: a shape without a
    // fill fails the comparison.
    return 0xDEADBEEF;
}

// A library of its own in a temporary application folder.
class ClipFiles : public ::testing::Test {
protected:
    ClipFiles() : dir(makeDir()), services(options(dir)) {}
    ~ClipFiles() override {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // in a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Static because it runs in the constructor's initialiser list, before the members exist.
    // mkdtemp replaces the six X in the buffer itself, so tmpl holds the real folder name
    // afterwards.
    static std::string makeDir() {
        std::string tmpl = (fs::temp_directory_path() / "tormello-lib-XXXXXX").string();
        EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
        // An ofstream creates no folders, so without this the files written by file() would
        // silently not exist.
        fs::create_directories(fs::path(tmpl) / "library");
        return tmpl;
    }
    static headless::TestServicesOptions options(const std::string& d) {
        headless::TestServicesOptions o;
        o.appDir = d;
        return o;
    }
    // Writing an existing name replaces its content. The stream is a temporary, so the file is
    // flushed and closed by the end of the statement and a load right after it sees the whole
    // body.
    void file(const std::string& name, const std::string& body) {
        std::ofstream(fs::path(dir) / "library" / name) << body;
    }
    void SetUp() override {
        file("button.json", R"({
          "totalFrames": 2, "labels": {"up": 1, "down": 2},
          "children": [
            {"name": "bg", "kind": "roundRect", "width": 200, "height": 80, "radius": 10,
             "fill": "#1A4A8C", "overrides": {"2": {"fill": "#123565"}}},
            {"name": "label_txt", "kind": "text", "y": 20, "width": 200, "height": 40,
             "text": "OK", "size": 28, "color": "#FFFFFF", "bold": true, "align": "center",
             "overrides": {"2": {"color": "#FFFF00"}}}
          ]})");
        // On frame 1 back_btn is absent, since its frames are 2 and 3. The tab's own playhead is
        // driven by the panel's: panel frame 3 puts tab on frame 3. No icons/logo.png is written,
        // so logo's pixels can come only from a decoder that a test installs.
        file("panel.json", R"({
          "totalFrames": 3,
          "children": [
            {"name": "cancel_btn", "kind": "clip", "clip": "button", "x": 10, "y": 300,
             "texts": {"label_txt": "Annulla"}},
            {"name": "back_btn", "kind": "clip", "clip": "button", "frames": [2, 3]},
            {"name": "tab", "kind": "clip", "totalFrames": 3, "labels": {"on": 3},
             "overrides": {"2": {"frame": 2}, "3": {"frame": 3}},
             "children": [{"name": "look", "kind": "rect", "width": 10, "height": 10}]},
            {"name": "field", "kind": "text", "type": "input", "maxChars": 5, "width": 300,
             "height": 40, "password": true, "autoSize": "left", "text": "abc"},
            {"name": "logo", "kind": "bitmap", "picture": "icons/logo.png", "width": 40, "height": 20},
            {"name": "box", "kind": "sprite", "mouseChildren": false, "x": 5,
             "children": [{"name": "dot", "kind": "ellipse", "width": 8, "height": 8, "fill": "#FF0000",
                           "alpha": 0.5, "visible": false}]},
            {"name": "fades", "kind": "rect", "width": 1, "height": 1, "fill": "#000000",
             "alpha": 0.2, "overrides": {"3": {"alpha": 1, "x": 7}}}
          ]})");
        file("spin.json", R"({"totalFrames": 4, "autoPlay": true, "children": []})");
        file("loop.json", R"({"children": [{"name": "me", "kind": "clip", "clip": "loop"}]})");
        file("broken.json", "{ not json");
        file("notes.txt", "ignored");
        // Comes after every file is written; the result is kept because broken.json makes it
        // false, which one test checks.
        loaded = ClipLibrary::instance().load();
    }
    // Must stay declared before services: members are initialised in declaration order, and
    // services is built from options(dir).
    std::string dir;
    headless::TestServices services;
    bool loaded = false;
};

// One bad file makes load return false and is named in lastError, while the four good definitions
// are registered. loop.json counts as good, since its self-reference matters only when the clip is
// built. The names are expected in alphabetical order, not in the order the files were written.
TEST_F(ClipFiles, AMalformedFileIsReportedAndTheOthersStillLoad) {
    EXPECT_FALSE(loaded);
    EXPECT_NE(ClipLibrary::instance().lastError().find("broken.json"), std::string::npos);
    EXPECT_FALSE(ClipLibrary::instance().has("broken"));
    EXPECT_FALSE(ClipLibrary::instance().has("notes"));
    EXPECT_EQ(ClipLibrary::instance().names(), (std::vector<std::string>{"button", "loop", "panel", "spin"}));
}

// The name is first given a valid two-frame definition, then overwritten with cut-off JSON. The
// second load fails, yet create still gives two frames: a failed parse must not remove or replace
// what was loaded before.
TEST_F(ClipFiles, AGoodDefinitionSurvivesALaterBrokenFile) {
    file("broken.json", R"({"totalFrames": 2})");
    ASSERT_TRUE(ClipLibrary::instance().load());
    file("broken.json", "[1, 2");
    EXPECT_FALSE(ClipLibrary::instance().load());
    ASSERT_TRUE(ClipLibrary::instance().has("broken"));
    EXPECT_EQ(ClipLibrary::instance().create("broken")->totalFrames(), 2);
}

TEST_F(ClipFiles, ClipsAreBuiltFreshWithFramesLabelsAndNestedInstances) {
    auto a = ClipLibrary::instance().create("panel");
    auto b = ClipLibrary::instance().create("panel");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->totalFrames(), 3);
    auto cancel = a->child<MovieClip>("cancel_btn");
    ASSERT_TRUE(cancel);
    EXPECT_DOUBLE_EQ(cancel->y, 300);
    EXPECT_TRUE(cancel->hasLabel("down"));
    EXPECT_EQ(cancel->requireChild<TextField>("label_txt")->text(), "Annulla");
    // The instance's texts are its own.
    EXPECT_EQ(ClipLibrary::instance().create("button")->requireChild<TextField>("label_txt")->text(), "OK");
    EXPECT_EQ(a->getChildByName("back_btn"), nullptr);
    a->gotoAndStop(2);
    EXPECT_NE(a->getChildByName("back_btn"), nullptr);
}

// bg and label are fetched once and read again after each frame change, so an override must alter
// the existing child, not swap in another. Going back to frame 1 must also restore the base
// values, not just leave the last override in place.
TEST_F(ClipFiles, PerFrameOverridesGiveThePressedLook) {
    auto btn = ClipLibrary::instance().create("button");
    auto bg = btn->getChildByName("bg");
    auto label = btn->requireChild<TextField>("label_txt");
    EXPECT_EQ(firstFill(*bg), 0x1A4A8Cu);
    EXPECT_EQ(label->getTextFormat(0).color, 0xFFFFFFu);
    btn->gotoAndStop("down");
    EXPECT_EQ(firstFill(*bg), 0x123565u);
    EXPECT_EQ(label->getTextFormat(0).color, 0xFFFF00u);
    btn->gotoAndStop(1);
    EXPECT_EQ(firstFill(*bg), 0x1A4A8Cu);
    EXPECT_EQ(label->getTextFormat(0).color, 0xFFFFFFu);

    auto panel = ClipLibrary::instance().create("panel");
    auto tab = panel->child<MovieClip>("tab");
    auto fades = panel->getChildByName("fades");
    EXPECT_EQ(tab->currentFrame(), 1);
    panel->gotoAndStop(3);
    EXPECT_EQ(tab->currentFrame(), 3);
    EXPECT_DOUBLE_EQ(fades->alpha, 1);
    EXPECT_DOUBLE_EQ(fades->x, 7);
    panel->gotoAndStop(1);
    EXPECT_DOUBLE_EQ(fades->alpha, 0.2);
    // The definition gives fades no x, so leaving frame 3 takes it from 7 back to the default 0.
    EXPECT_DOUBLE_EQ(fades->x, 0);
}

TEST_F(ClipFiles, ChildKindsTakeTheirKeys) {
    auto panel = ClipLibrary::instance().create("panel");
    auto field = panel->requireChild<TextField>("field");
    EXPECT_EQ(field->type, rt::TextFieldType::Input);
    EXPECT_EQ(field->maxChars, 5);
    EXPECT_TRUE(field->displayAsPassword);
    EXPECT_EQ(field->autoSize(), rt::TextAutoSize::Left);
    EXPECT_EQ(field->text(), "abc");
    EXPECT_LT(field->boxWidth(), 300);  // auto-sized to the text

    auto box = panel->child<MovieClip>("box");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->mouseChildren);
    auto dot = box->getChildByName("dot");
    EXPECT_FALSE(dot->visible);
    EXPECT_DOUBLE_EQ(dot->alpha, 0.5);
    // Every shape is a clip, so code may treat named artwork as one.
    EXPECT_TRUE(std::dynamic_pointer_cast<MovieClip>(dot));

    // No decoder: an empty picture of the given size.
    auto logo = panel->child<rt::Bitmap>("logo");
    ASSERT_TRUE(logo && logo->bitmapData);
    EXPECT_DOUBLE_EQ(logo->width(), 40);
    EXPECT_DOUBLE_EQ(logo->height(), 20);
}

TEST_F(ClipFiles, PicturesAreDecodedAndFittedToTheirBox) {
    std::vector<std::string> asked;
    // Set before the panel is created, because the picture is asked for while the clip is being
    // built. The path arrives just as the definition spells it.
    services.images().setDecoder([&](const std::string& path) {
        asked.push_back(path);
        return std::make_shared<rt::BitmapData>(10, 10, 0xFF00FF00);
    });
    auto logo = ClipLibrary::instance().create("panel")->child<rt::Bitmap>("logo");
    EXPECT_EQ(asked, std::vector<std::string>{"icons/logo.png"});
    EXPECT_EQ(logo->bitmapData->width(), 10);
    // The 10 by 10 picture keeps its own pixels and is stretched to the 40 by 20 box: 40 / 10 = 4
    // across and 20 / 10 = 2 down, so the proportions are not kept.
    EXPECT_DOUBLE_EQ(logo->scaleX, 4);
    EXPECT_DOUBLE_EQ(logo->scaleY, 2);
}

TEST_F(ClipFiles, AutoPlayClipsPlayAndSelfReferenceEnds) {
    auto spin = ClipLibrary::instance().create("spin");
    EXPECT_TRUE(spin->isPlaying());
    // Two frame times move the playhead from 1 to 3, still short of the fourth and last frame, so
    // looping plays no part.
    services.advance(rt::Clock::FRAME_MS * 2);
    EXPECT_EQ(spin->currentFrame(), 3);
    // A clip that holds itself is cut off instead of recursing for ever.
    auto loop = ClipLibrary::instance().create("loop");
    ASSERT_TRUE(loop);
    // Counts the nesting by following "me" downwards; a missing child casts to null and ends the
    // walk. The bound is loose, so the exact cut-off depth may change.
    int depth = 0;
    for (auto at = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(loop); at;
         at = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(at->getChildByName("me")))
        ++depth;
    EXPECT_LT(depth, 20);
}

// The real clips: their look is free, their frames are not.
class PackagedClips : public rttest::RuntimeFixture {
protected:
    void SetUp() override { ClipLibrary::instance().load(); }
};

TEST_F(PackagedClips, TabButtonsAndTheirBackgroundsShareThreeFrames) {
    auto nav = ClipLibrary::instance().create("navigazione");
    const char* labels[][2] = {{"btn_0", "Mappa"}, {"btn_2", "Meteo"}, {"btn_3", "Contatti"}, {"btn_4", "Info"}};
    for (auto& [name, text] : labels) {
        auto tab = std::dynamic_pointer_cast<MovieClip>(nav->findByPath(std::string("bottom/") + name));
        ASSERT_TRUE(tab) << name;
        EXPECT_EQ(tab->totalFrames(), 3);
        auto bg = tab->child<MovieClip>("bg");
        ASSERT_TRUE(bg);
        EXPECT_EQ(bg->totalFrames(), 3);
        EXPECT_EQ(tab->requireChild<TextField>("label_txt")->text(), text);
        // Moving only the tab must carry its nested background along, so the two need the same
        // number of frames.
        tab->gotoAndStop(3);
        EXPECT_EQ(bg->currentFrame(), 3);
    }
    EXPECT_DOUBLE_EQ(nav->width(), 640);
    EXPECT_EQ(nav->getChildByName("back_btn"), nullptr);
    nav->gotoAndStop(2);
    EXPECT_NE(nav->getChildByName("back_btn"), nullptr);
}

TEST_F(PackagedClips, SpinnerPlaysAndStopsAndOverlaysDimTheScreen) {
    auto spinner = ClipLibrary::instance().create("spinner");
    EXPECT_TRUE(spinner->isPlaying());
    // With a single frame the stop check below would pass even if the clip were still playing.
    EXPECT_GT(spinner->totalFrames(), 1);
    spinner->stop();
    int at = spinner->currentFrame();
    advance(500);
    EXPECT_EQ(spinner->currentFrame(), at);
    for (const char* popup : {"popupOneButton", "popupTwoButton", "popupLargeText", "popupLoading"}) {
        auto p = ClipLibrary::instance().create(popup);
        auto overlay = p->getChildByName("overlay_mc");
        ASSERT_TRUE(overlay) << popup;
        EXPECT_DOUBLE_EQ(overlay->alpha, 0.6) << popup;
        EXPECT_DOUBLE_EQ(overlay->width(), 640) << popup;
        EXPECT_DOUBLE_EQ(overlay->height(), 960) << popup;
    }
    auto loading = ClipLibrary::instance().create("popupLoading");
    EXPECT_EQ(loading->requireChild<TextField>("label_txt")->text(), "Caricamento in corso...");
}

}  // namespace
