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

constexpr int MAX_NESTING = 16;
constexpr const char* FOLDER = "library";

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
void drawShape(Graphics& g, const std::string& kind, const json& spec) {
    g.clear();
    double w = num(spec, "width", 0), h = num(spec, "height", 0);
    if (auto line = spec.find("line"); line != spec.end() && line->is_object())
        g.lineStyle(num(*line, "thickness", 1), parseColour(line->value("color", json()), 0),
                    num(*line, "alpha", 1));
    bool filled = spec.contains("fill");
    if (filled) g.beginFill(parseColour(spec["fill"], 0), num(spec, "fillAlpha", 1));
    if (kind == "rect") {
        g.drawRect(0, 0, w, h);
    } else if (kind == "roundRect") {
        double r = num(spec, "radius", 0);
        g.drawRoundRect(0, 0, w, h, 2 * r, 2 * r);
    } else if (kind == "ellipse") {
        g.drawEllipse(0, 0, w, h);
    } else if (kind == "poly") {
        const json& pts = spec.contains("points") ? spec["points"] : json::array();
        bool first = true;
        for (const json& p : pts) {
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) continue;
            double px = p[0].get<double>(), py = p[1].get<double>();
            if (first) g.moveTo(px, py);
            else g.lineTo(px, py);
            first = false;
        }
    }
    if (filled) g.endFill();
}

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

void setFieldText(TextField& tf, const json& spec) {
    std::string text = str(spec, "text");
    if (flag(spec, "html", false))
        tf.setHtmlText(text);
    else
        tf.setText(text);
}

TextFieldPtr buildText(const json& spec) {
    auto tf = std::make_shared<TextField>();
    TextFormat f;
    f.font = str(spec, "font", f.font);
    f.size = num(spec, "size", f.size);
    f.color = parseColour(spec.value("color", json()), f.color);
    f.bold = flag(spec, "bold", false);
    f.italic = flag(spec, "italic", false);
    f.underline = flag(spec, "underline", false);
    f.align = parseAlign(str(spec, "align", "left"));
    tf->defaultTextFormat = f;
    tf->multiline = flag(spec, "multiline", false);
    tf->wordWrap = flag(spec, "wordWrap", false);
    tf->type = str(spec, "type", "dynamic") == "input" ? TextFieldType::Input : TextFieldType::Dynamic;
    tf->maxChars = static_cast<int>(num(spec, "maxChars", 0));
    tf->displayAsPassword = flag(spec, "password", false);
    tf->selectable = flag(spec, "selectable", true);
    if (spec.contains("background")) {
        tf->background = true;
        tf->backgroundColor = parseColour(spec["background"], 0xFFFFFF);
    }
    if (spec.contains("border")) {
        tf->border = true;
        tf->borderColor = parseColour(spec["border"], 0);
    }
    tf->setBoxSize(num(spec, "width", 100), num(spec, "height", 30));
    setFieldText(*tf, spec);
    tf->setAutoSize(parseAutoSize(str(spec, "autoSize", "none")));
    return tf;
}

BitmapPtr buildBitmap(const json& spec) {
    std::string path = str(spec, "picture");
    std::shared_ptr<BitmapData> data;
    if (ImageLoader* images = Runtime::services().images; images && !path.empty()) data = images->decodeApp(path);
    double w = num(spec, "width", 0), h = num(spec, "height", 0);
    if (!data) data = std::make_shared<BitmapData>(static_cast<int>(w), static_cast<int>(h));
    auto bmp = std::make_shared<Bitmap>(data, flag(spec, "smoothing", true));
    if (w > 0 && data->width() > 0) bmp->scaleX = w / data->width();
    if (h > 0 && data->height() > 0) bmp->scaleY = h / data->height();
    return bmp;
}

}  // namespace

struct ClipLibrary::Impl {
    std::map<std::string, json> clips;
    std::string lastError;
    bool loaded = false;

    MovieClipPtr build(const json& def, int depth) const;
    DisplayObjectPtr buildChild(const json& spec, int depth) const;
};

namespace {

// Keys a per-frame override may change, applied to the child on each frame
// of its parent.
void applyLook(DisplayObject& obj, const std::string& kind, const json& base, const json* over,
               const std::vector<std::string>& keys) {
    json merged = base;
    if (over)
        for (auto it = over->begin(); it != over->end(); ++it) merged[it.key()] = it.value();
    for (const std::string& k : keys) {
        if (k == "x") obj.x = num(merged, "x", 0);
        if (k == "y") obj.y = num(merged, "y", 0);
        if (k == "alpha") obj.alpha = num(merged, "alpha", 1);
        if (k == "visible") obj.visible = flag(merged, "visible", true);
    }
    bool look = std::any_of(keys.begin(), keys.end(),
                            [](const std::string& k) { return k == "fill" || k == "fillAlpha" || k == "line"; });
    if (look && isShape(kind)) drawShape(obj.graphics(), kind, merged);
    if (auto* tf = dynamic_cast<TextField*>(&obj)) {
        for (const std::string& k : keys) {
            if (k == "text") setFieldText(*tf, merged);
            if (k == "color") {
                std::uint32_t c = parseColour(merged.value("color", json()), 0);
                tf->defaultTextFormat.color = c;
                TextFormatPatch p;
                p.color = c;
                tf->setTextFormat(p);
            }
        }
    }
    if (auto* mc = dynamic_cast<MovieClip*>(&obj)) {
        if (std::find(keys.begin(), keys.end(), "frame") != keys.end() && merged.contains("frame") &&
            merged["frame"].is_number_integer())
            mc->gotoAndStop(merged["frame"].get<int>());
    }
}

void setTextAt(DisplayObjectContainer& root, const std::string& path, const std::string& text) {
    if (auto tf = std::dynamic_pointer_cast<TextField>(root.findByPath(path))) tf->setText(text);
}

}  // namespace

DisplayObjectPtr ClipLibrary::Impl::buildChild(const json& spec, int depth) const {
    std::string kind = str(spec, "kind");
    DisplayObjectPtr obj;
    if (kind == "text") {
        obj = buildText(spec);
    } else if (kind == "bitmap") {
        obj = buildBitmap(spec);
    } else if (kind == "clip" && spec.contains("clip")) {
        std::string ref = str(spec, "clip");
        auto it = clips.find(ref);
        MovieClipPtr mc;
        if (it != clips.end() && depth < MAX_NESTING) mc = build(it->second, depth + 1);
        if (!mc) mc = std::make_shared<MovieClip>();
        if (auto texts = spec.find("texts"); texts != spec.end() && texts->is_object())
            for (auto t = texts->begin(); t != texts->end(); ++t)
                if (t.value().is_string()) setTextAt(*mc, t.key(), t.value().get<std::string>());
        obj = mc;
    } else if (kind == "clip" || kind == "sprite") {
        MovieClipPtr mc = depth < MAX_NESTING ? build(spec, depth + 1) : nullptr;
        obj = mc ? mc : std::make_shared<MovieClip>();
    } else {
        auto mc = std::make_shared<MovieClip>();
        if (isShape(kind)) drawShape(mc->graphics(), kind, spec);
        obj = mc;
    }
    obj->name = str(spec, "name");
    obj->x = num(spec, "x", 0);
    obj->y = num(spec, "y", 0);
    obj->alpha = num(spec, "alpha", 1);
    obj->visible = flag(spec, "visible", true);
    obj->scaleX *= num(spec, "scaleX", 1);
    obj->scaleY *= num(spec, "scaleY", 1);
    obj->mouseEnabled = flag(spec, "mouseEnabled", true);
    return obj;
}

MovieClipPtr ClipLibrary::Impl::build(const json& def, int depth) const {
    auto mc = std::make_shared<MovieClip>();
    int frames = std::max(1, static_cast<int>(num(def, "totalFrames", 1)));
    if (str(def, "kind") == "sprite") frames = 1;
    mc->setTotalFrames(frames);
    if (auto labels = def.find("labels"); labels != def.end() && labels->is_object())
        for (auto it = labels->begin(); it != labels->end(); ++it)
            if (it.value().is_number_integer()) {
                int f = it.value().get<int>();
                if (f >= 1 && f <= frames) mc->addFrameLabel(it.key(), f);
            }
    mc->mouseChildren = flag(def, "mouseChildren", true);
    mc->buttonMode = flag(def, "buttonMode", false);
    struct Override {
        std::weak_ptr<DisplayObject> child;
        std::string kind;
        json base, overrides;
        std::vector<std::string> keys;
    };
    std::vector<Override> overrides;
    if (auto kids = def.find("children"); kids != def.end() && kids->is_array()) {
        for (const json& spec : *kids) {
            if (!spec.is_object()) continue;
            DisplayObjectPtr child = buildChild(spec, depth);
            int from = 1, to = frames;
            if (auto fr = spec.find("frames"); fr != spec.end() && fr->is_array() && fr->size() == 2 &&
                                              (*fr)[0].is_number_integer() && (*fr)[1].is_number_integer()) {
                from = (*fr)[0].get<int>();
                to = (*fr)[1].get<int>();
            }
            mc->addTimelineChild(child, from, to);
            if (auto ov = spec.find("overrides"); ov != spec.end() && ov->is_object() && !ov->empty()) {
                Override o{child, str(spec, "kind"), spec, *ov, {}};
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
                auto it = o.overrides.find(std::to_string(frame));
                const json* over = it != o.overrides.end() && it->is_object() ? &*it : nullptr;
                applyLook(*child, o.kind, o.base, over, o.keys);
            }
        });
    }
    if (flag(def, "autoPlay", false)) mc->play();
    return mc;
}

ClipLibrary& ClipLibrary::instance() {
    static ClipLibrary library;
    return library;
}

ClipLibrary::ClipLibrary() : impl_(std::make_shared<Impl>()) {}

bool ClipLibrary::load() {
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
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string name = file.substr(0, file.size() - suffix.size());
        auto text = files.readApp(std::string(FOLDER) + "/" + file);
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
    impl_->clips = std::move(fresh);
    return ok;
}

bool ClipLibrary::has(const std::string& name) const {
    if (!impl_->loaded) const_cast<ClipLibrary*>(this)->load();
    return impl_->clips.count(name) != 0;
}

MovieClipPtr ClipLibrary::create(const std::string& name) const {
    if (!impl_->loaded) const_cast<ClipLibrary*>(this)->load();
    auto it = impl_->clips.find(name);
    assert(it != impl_->clips.end() && "unknown library clip");
    if (it == impl_->clips.end()) return nullptr;
    MovieClipPtr mc = impl_->build(it->second, 0);
    mc->name = name;
    return mc;
}

std::vector<std::string> ClipLibrary::names() const {
    if (!impl_->loaded) const_cast<ClipLibrary*>(this)->load();
    std::vector<std::string> out;
    for (const auto& [n, def] : impl_->clips) out.push_back(n);
    return out;
}

std::string ClipLibrary::lastError() const { return impl_->lastError; }

}  // namespace rt
