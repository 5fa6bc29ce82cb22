/*
 * Turns JSON clip descriptions into live display trees. load parses the folder into a map from
 * clip name to JSON, and has, create and names trigger it on first use. create passes the stored
 * JSON to Impl::build, which makes the MovieClip with its labels and frame handler and calls
 * buildChild for its children. buildChild calls build again for nested clips, so the two recurse
 * until MAX_NESTING stops them. Built clips carry copies of the JSON they need later, so a reload
 * does not alter them.
 */
#include "runtime/library/ClipLibrary.h"

#include <cassert>
#include <map>
#include <nlohmann/json.hpp>

#include "runtime/display/Bitmap.h"
#include "runtime/display/TextField.h"
#include "runtime/services/Files.h"
#include "runtime/services/ImageLoader.h"
#include "runtime/services/Runtime.h"

namespace rt {

using nlohmann::json;

namespace {

// Bounds the recursion of build and buildChild. A clip that contains itself ends after 16 nested
// levels with an empty clip.
constexpr int MAX_NESTING = 16;
constexpr const char* FOLDER = "library";

// Takes "#RRGGBB" or a non-negative integer: "#FF8000" gives 0xFF8000. In "#12345G" strtoul stops
// at the G, so end is not at the terminator and the fallback is returned, as it is for null,
// negative or fractional values.
std::uint32_t parseColour(const json& v, std::uint32_t fallback) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.size() == 7 && s[0] == '#') {
            char* end = nullptr;
            unsigned long n = std::strtoul(s.c_str() + 1, &end, 16);
            if (end && *end == '\0') return static_cast<std::uint32_t>(n);
        }
    }
    if (v.is_number_unsigned()) return v.get<std::uint32_t>();
    return fallback;
}

// A value of the wrong type counts as missing: "width": "40" is a string and gives the fallback.
// flag and str follow the same rule.
double num(const json& o, const char* key, double fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

bool flag(const json& o, const char* key, bool fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string str(const json& o, const char* key, const std::string& fallback = {}) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool isShape(const std::string& kind) {
    return kind == "rect" || kind == "roundRect" || kind == "ellipse" || kind == "poly";
}

// The look of a shape child from its keys (the child's own, with any
// per-frame override merged in).
void drawShape(Graphics& g, const std::string& kind, const json& desc) {
    // Clearing first matters because applyLook draws the same shape again whenever the parent's
    // frame handler runs.
    g.clear();
    double w = num(desc, "width", 0), h = num(desc, "height", 0);
    if (auto line = desc.find("line"); line != desc.end() && line->is_object())
        g.lineStyle(num(*line, "thickness", 1), parseColour(line->value("color", json()), 0),
                    num(*line, "alpha", 1));
    bool filled = desc.contains("fill");
    // Reading a const json with [] requires the key to exist, hence the contains check before it.
    if (filled) g.beginFill(parseColour(desc["fill"], 0), num(desc, "fillAlpha", 1));
    if (kind == "rect") {
        g.drawRect(0, 0, w, h);
    } else if (kind == "roundRect") {
        // The description holds a corner radius, while the call gets the full corner width and
        // height: a radius of 5 passes 10 and 10.
        double r = num(desc, "radius", 0);
        g.drawRoundRect(0, 0, w, h, 2 * r, 2 * r);
    } else if (kind == "ellipse") {
        g.drawEllipse(0, 0, w, h);
    } else if (kind == "poly") {
        const json& pts = desc.contains("points") ? desc["points"] : json::array();
        bool first = true;
        for (const json& p : pts) {
            // Malformed points are skipped, and the first valid one starts the path, even when it
            // is not the first in the list.
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) continue;
            double px = p[0].get<double>(), py = p[1].get<double>();
            if (first) g.moveTo(px, py);
            else g.lineTo(px, py);
            first = false;
        }
    }
    if (filled) g.endFill();
}

// An unknown word means Left, so a misspelt alignment does not fail the build.
TextAlign parseAlign(const std::string& a) {
    if (a == "center") return TextAlign::Center;
    if (a == "right") return TextAlign::Right;
    if (a == "justify") return TextAlign::Justify;
    return TextAlign::Left;
}

TextAutoSize parseAutoSize(const std::string& a) {
    if (a == "left") return TextAutoSize::Left;
    if (a == "center") return TextAutoSize::Center;
    if (a == "right") return TextAutoSize::Right;
    return TextAutoSize::None;
}

void setFieldText(TextField& tf, const json& desc) {
    std::string text = str(desc, "text");
    if (flag(desc, "html", false))
        tf.setHtmlText(text);
    else
        tf.setText(text);
}

// Expects desc to be an object, because json::value throws on other types; build and load let only
// objects through. Missing font, size and colour keep the defaults of TextFormat.
TextFieldPtr buildText(const json& desc) {
    auto tf = std::make_shared<TextField>();
    TextFormat f;
    f.font = str(desc, "font", f.font);
    f.size = num(desc, "size", f.size);
    f.color = parseColour(desc.value("color", json()), f.color);
    f.bold = flag(desc, "bold", false);
    f.italic = flag(desc, "italic", false);
    f.underline = flag(desc, "underline", false);
    f.align = parseAlign(str(desc, "align", "left"));
    tf->defaultTextFormat = f;
    tf->multiline = flag(desc, "multiline", false);
    tf->wordWrap = flag(desc, "wordWrap", false);
    tf->type = str(desc, "type", "dynamic") == "input" ? TextFieldType::Input : TextFieldType::Dynamic;
    tf->maxChars = static_cast<int>(num(desc, "maxChars", 0));
    tf->displayAsPassword = flag(desc, "password", false);
    tf->selectable = flag(desc, "selectable", true);
    // The mere presence of the key turns the background on; a value that is no colour gives white.
    // The border works the same way, with black.
    if (desc.contains("background")) {
        tf->background = true;
        tf->backgroundColor = parseColour(desc["background"], 0xFFFFFF);
    }
    if (desc.contains("border")) {
        tf->border = true;
        tf->borderColor = parseColour(desc["border"], 0);
    }
    tf->setBoxSize(num(desc, "width", 100), num(desc, "height", 30));
    setFieldText(*tf, desc);
    tf->setAutoSize(parseAutoSize(str(desc, "autoSize", "none")));
    return tf;
}

BitmapPtr buildBitmap(const json& desc) {
    std::string path = str(desc, "picture");
    std::shared_ptr<BitmapData> data;
    // Without an image service, a path or a decoded picture, data stays null and a blank bitmap of
    // the described size takes its place.
    if (ImageLoader* images = Runtime::services().images; images && !path.empty()) data = images->decodeApp(path);
    double w = num(desc, "width", 0), h = num(desc, "height", 0);
    if (!data) data = std::make_shared<BitmapData>(static_cast<int>(w), static_cast<int>(h));
    auto bmp = std::make_shared<Bitmap>(data, flag(desc, "smoothing", true));
    // Width and height are reached by scaling: a picture 200 pixels wide with "width": 100 gets
    // scaleX 0.5. The check on the pixel size avoids a division by zero.
    if (w > 0 && data->width() > 0) bmp->scaleX = w / data->width();
    if (h > 0 && data->height() > 0) bmp->scaleY = h / data->height();
    return bmp;
}

}  // namespace

// The state behind ClipLibrary: parsed definitions by clip name, plus the result of the last load.
// The build methods are const and read only clips, so building never changes a definition.
struct ClipLibrary::Impl {
    std::map<std::string, json> clips;
    std::string lastError;
    bool loaded = false;

    MovieClipPtr build(const json& def, int depth) const;
    DisplayObjectPtr buildChild(const json& desc, int depth) const;
};

namespace {

// Keys a per-frame override may change, applied to the child on each frame
// of its parent.
void applyLook(DisplayObject& obj, const std::string& kind, const json& base, const json* over,
               const std::vector<std::string>& keys) {
    // Starts from the child's own description, so a key without an override on this frame returns
    // to its base value. The loops below visit only the listed keys; other properties, which code
    // may have set, are left alone.
    json merged = base;
    if (over)
        for (auto it = over->begin(); it != over->end(); ++it) merged[it.key()] = it.value();
    for (const std::string& k : keys) {
        if (k == "x") obj.x = num(merged, "x", 0);
        if (k == "y") obj.y = num(merged, "y", 0);
        if (k == "alpha") obj.alpha = num(merged, "alpha", 1);
        if (k == "visible") obj.visible = flag(merged, "visible", true);
    }
    // A shape is redrawn only if its fill, fillAlpha or line is overridden on some frame. The
    // merged description still supplies its size and points.
    bool look = std::any_of(keys.begin(), keys.end(),
                            [](const std::string& k) { return k == "fill" || k == "fillAlpha" || k == "line"; });
    if (look && isShape(kind)) drawShape(obj.graphics(), kind, merged);
    if (auto* tf = dynamic_cast<TextField*>(&obj)) {
        for (const std::string& k : keys) {
            if (k == "text") setFieldText(*tf, merged);
            if (k == "color") {
                std::uint32_t c = parseColour(merged.value("color", json()), 0);
                // The colour goes into the default format as well as the existing text. The patch
                // sets nothing else, so the other format fields keep their values.
                tf->defaultTextFormat.color = c;
                TextFormatPatch p;
                p.color = c;
                tf->setTextFormat(p);
            }
        }
    }
    if (auto* mc = dynamic_cast<MovieClip*>(&obj)) {
        // If neither the override nor the base names a frame, the nested clip stays on the frame
        // it has.
        if (std::find(keys.begin(), keys.end(), "frame") != keys.end() && merged.contains("frame") &&
            merged["frame"].is_number_integer())
            mc->gotoAndStop(merged["frame"].get<int>());
    }
}

void setTextAt(DisplayObjectContainer& root, const std::string& path, const std::string& text) {
    // A path that leads to nothing, or to something other than a text field, is ignored.
    if (auto tf = std::dynamic_pointer_cast<TextField>(root.findByPath(path))) tf->setText(text);
}

}  // namespace

// Builds one child and then applies the properties common to all kinds. The result is never null:
// an unknown kind, an unknown clip name or too deep a nesting yields an empty MovieClip, so build
// can add it without a check.
DisplayObjectPtr ClipLibrary::Impl::buildChild(const json& desc, int depth) const {
    std::string kind = str(desc, "kind");
    DisplayObjectPtr obj;
    if (kind == "text") {
        obj = buildText(desc);
    } else if (kind == "bitmap") {
        obj = buildBitmap(desc);
    } else if (kind == "clip" && desc.contains("clip")) {
        std::string ref = str(desc, "clip");
        auto it = clips.find(ref);
        MovieClipPtr mc;
        if (it != clips.end() && depth < MAX_NESTING) mc = build(it->second, depth + 1);
        if (!mc) mc = std::make_shared<MovieClip>();
        // The texts are written into the instance just built, so other instances of the same
        // definition keep theirs. Each key is a path below that instance.
        if (auto texts = desc.find("texts"); texts != desc.end() && texts->is_object())
            for (auto t = texts->begin(); t != texts->end(); ++t)
                if (t.value().is_string()) setTextAt(*mc, t.key(), t.value().get<std::string>());
        obj = mc;
    } else if (kind == "clip" || kind == "sprite") {
        MovieClipPtr mc = depth < MAX_NESTING ? build(desc, depth + 1) : nullptr;
        obj = mc ? mc : std::make_shared<MovieClip>();
    } else {
        auto mc = std::make_shared<MovieClip>();
        if (isShape(kind)) drawShape(mc->graphics(), kind, desc);
        obj = mc;
    }
    obj->name = str(desc, "name");
    obj->x = num(desc, "x", 0);
    obj->y = num(desc, "y", 0);
    obj->alpha = num(desc, "alpha", 1);
    obj->visible = flag(desc, "visible", true);
    // Multiplies instead of assigning because buildBitmap has already scaled the picture to its
    // described size: 0.5 from there and a scaleX of 2 here give 1.
    obj->scaleX *= num(desc, "scaleX", 1);
    obj->scaleY *= num(desc, "scaleY", 1);
    obj->mouseEnabled = flag(desc, "mouseEnabled", true);
    return obj;
}

MovieClipPtr ClipLibrary::Impl::build(const json& def, int depth) const {
    auto mc = std::make_shared<MovieClip>();
    // Frames are numbered from 1, so zero or a negative total becomes a single frame. A sprite has
    // one frame whatever its total says.
    int frames = std::max(1, static_cast<int>(num(def, "totalFrames", 1)));
    if (str(def, "kind") == "sprite") frames = 1;
    mc->setTotalFrames(frames);
    if (auto labels = def.find("labels"); labels != def.end() && labels->is_object())
        for (auto it = labels->begin(); it != labels->end(); ++it)
            if (it.value().is_number_integer()) {
                int f = it.value().get<int>();
                // Labels that point outside the timeline are dropped: with 10 frames, 0 and 11 are
                // ignored.
                if (f >= 1 && f <= frames) mc->addFrameLabel(it.key(), f);
            }
    mc->mouseChildren = flag(def, "mouseChildren", true);
    mc->buttonMode = flag(def, "buttonMode", false);
    // What the frame handler needs to restyle one child. The weak pointer keeps the handler from
    // holding a removed child alive, and the JSON is copied because load replaces the definitions.
    struct Override {
        std::weak_ptr<DisplayObject> child;
        std::string kind;
        json base, overrides;
        std::vector<std::string> keys;
    };
    std::vector<Override> overrides;
    if (auto kids = def.find("children"); kids != def.end() && kids->is_array()) {
        for (const json& desc : *kids) {
            if (!desc.is_object()) continue;
            DisplayObjectPtr child = buildChild(desc, depth);
            // Without a valid pair in "frames" the child is present on the whole timeline.
            int from = 1, to = frames;
            if (auto fr = desc.find("frames"); fr != desc.end() && fr->is_array() && fr->size() == 2 &&
                                              (*fr)[0].is_number_integer() && (*fr)[1].is_number_integer()) {
                from = (*fr)[0].get<int>();
                to = (*fr)[1].get<int>();
            }
            mc->addTimelineChild(child, from, to);
            if (auto ov = desc.find("overrides"); ov != desc.end() && ov->is_object() && !ov->empty()) {
                Override o{child, str(desc, "kind"), desc, *ov, {}};
                // Collects the keys used on any frame, once each. If frame 1 overrides x and frame
                // 2 alpha, both are listed, so frame 3 puts both back to their base values.
                for (auto f = ov->begin(); f != ov->end(); ++f)
                    if (f.value().is_object())
                        for (auto k = f.value().begin(); k != f.value().end(); ++k)
                            if (std::find(o.keys.begin(), o.keys.end(), k.key()) == o.keys.end())
                                o.keys.push_back(k.key());
                overrides.push_back(std::move(o));
            }
        }
    }
    if (!overrides.empty()) {
        mc->addFrameHandler([overrides](MovieClip&, int frame) {
            for (const Override& o : overrides) {
                auto child = o.child.lock();
                if (!child) continue;
                // Overrides are keyed by the frame number as text, so frame 3 looks up "3". A
                // frame without an entry passes null, which restores the base look.
                auto it = o.overrides.find(std::to_string(frame));
                const json* over = it != o.overrides.end() && it->is_object() ? &*it : nullptr;
                applyLook(*child, o.kind, o.base, over, o.keys);
            }
        });
    }
    // Playing starts last, when the children, labels and frame handler are in place.
    if (flag(def, "autoPlay", false)) mc->play();
    return mc;
}

ClipLibrary& ClipLibrary::instance() {
    static ClipLibrary library;
    return library;
}

ClipLibrary::ClipLibrary() : impl_(std::make_shared<Impl>()) {}

bool ClipLibrary::load() {
    // Set before anything can fail, so that has, create and names do not repeat a failed load on
    // each call. Another attempt takes an explicit call of load.
    impl_->loaded = true;
    impl_->lastError.clear();
    if (!Runtime::services().files) {
        impl_->lastError = "no files service";
        return false;
    }
    Files& files = Runtime::files();
    bool ok = true;
    // Clips whose files are gone go too; a malformed file keeps its clip's
    // last good definition.
    std::map<std::string, json> fresh;
    for (const std::string& file : files.listApp(FOLDER)) {
        const std::string suffix = ".json";
        // The name must be longer than the suffix, so a file called just ".json" is passed over;
        // "button.json" gives the clip name "button".
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string name = file.substr(0, file.size() - suffix.size());
        auto text = files.readApp(std::string(FOLDER) + "/" + file);
        // With exceptions turned off, a syntax error gives a discarded value, which the next check
        // catches together with unreadable files.
        json def = text ? json::parse(*text, nullptr, false) : json(json::value_t::discarded);
        if (!text || def.is_discarded() || !def.is_object()) {
            // The clip keeps what it had; the others still load.
            ok = false;
            if (!impl_->lastError.empty()) impl_->lastError += "; ";
            impl_->lastError += std::string(FOLDER) + "/" + file + ": " + (text ? "not a JSON object" : "unreadable");
            if (auto old = impl_->clips.find(name); old != impl_->clips.end()) fresh[name] = old->second;
            continue;
        }
        fresh[name] = std::move(def);
    }
    // The map is replaced only after all files are read, since the loop still looks up old
    // definitions in it.
    impl_->clips = std::move(fresh);
    return ok;
}

bool ClipLibrary::has(const std::string& name) const {
    // The first query loads the library, even through a const method. The result is ignored here;
    // lastError tells what went wrong.
    if (!impl_->loaded) const_cast<ClipLibrary*>(this)->load();
    return impl_->clips.count(name) != 0;
}

MovieClipPtr ClipLibrary::create(const std::string& name) const {
    if (!impl_->loaded) const_cast<ClipLibrary*>(this)->load();
    auto it = impl_->clips.find(name);
    assert(it != impl_->clips.end() && "unknown library clip");
    if (it == impl_->clips.end()) return nullptr;
    MovieClipPtr mc = impl_->build(it->second, 0);
    // The root carries its library name, whereas nested clips get theirs from the "name" key in
    // buildChild.
    mc->name = name;
    return mc;
}

std::vector<std::string> ClipLibrary::names() const {
    if (!impl_->loaded) const_cast<ClipLibrary*>(this)->load();
    std::vector<std::string> out;
    // The map is ordered, so the names come out sorted.
    for (const auto& [n, def] : impl_->clips) out.push_back(n);
    return out;
}

std::string ClipLibrary::lastError() const { return impl_->lastError; }

}  // namespace rt
