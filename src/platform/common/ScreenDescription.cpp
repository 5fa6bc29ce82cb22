#include "platform/common/ScreenDescription.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "platform/common/ScriptSyntax.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"

namespace common {

using nlohmann::json;

// Climbs from the object and puts each name in front. The topmost object has no parent and is left
// out, so the stage itself and null both give an empty path.
std::string pathOf(const rt::DisplayObject* o) {
    std::string path;
    for (; o && o->parent(); o = o->parent()) path = path.empty() ? o->name : o->name + "/" + path;
    return path;
}

std::string displayText(const rt::TextField& f) {
    std::string t = f.text();
    // Counts code points, not bytes, so an accented letter of two bytes gives one star.
    if (f.displayAsPassword) return std::string(codePoints(t).size(), '*');
    return t;
}

namespace {

// The upright box around the four moved corners: a 10 by 20 rectangle turned by a quarter becomes
// 20 by 10, and one turned by less gets a box larger than itself.
rt::Rect globalRect(const rt::DisplayObject& o, const rt::Rect& local) {
    rt::Matrix m = o.concatenatedTransform();
    rt::Point ps[4] = {m.apply({local.x, local.y}), m.apply({local.right(), local.y}),
                       m.apply({local.x, local.bottom()}),
                       m.apply({local.right(), local.bottom()})};
    double l = ps[0].x, t = ps[0].y, r = l, b = t;
    for (const auto& p : ps) {
        l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    }
    return {l, t, r - l, b - t};
}

// Rectangles that do not meet give a size of zero, not a negative one: spans 0 to 10 and 20 to 30
// have r - l = -10, which becomes 0.
rt::Rect intersect(const rt::Rect& a, const rt::Rect& b) {
    double l = std::max(a.x, b.x), t = std::max(a.y, b.y);
    double r = std::min(a.right(), b.right()), btm = std::min(a.bottom(), b.bottom());
    return {l, t, std::max(0.0, r - l), std::max(0.0, btm - t)};
}

// What a person sees of the texts: the walk goes in painting order and
// keeps, besides the texts, every opaque rectangle drawn after them; a text
// that such a rectangle covers whole is not seen.
struct TextWalk {
    struct Text {
        std::shared_ptr<rt::TextField> field;
        rt::Rect shown;  // on screen and inside every clipping ancestor
    };
    struct Cover {
        size_t above;  // covers the texts found before it
        rt::Rect rect;
    };
    std::vector<Text> texts;
    std::vector<Cover> covers;

    // With rotation or skew the enclosing box can be larger than what is painted, and taking it as
    // a cover would hide texts that still show.
    static bool axisAligned(const rt::DisplayObject& o) {
        rt::Matrix m = o.concatenatedTransform();
        return m.b == 0 && m.c == 0;
    }

    void cover(const rt::Rect& r) {
        if (!r.isEmpty()) covers.push_back({texts.size(), r});
    }

    void opaqueArtwork(const rt::DisplayObject& o, const rt::Rect& clip) {
        if (o.graphics().empty() || o.concatenatedAlpha() < 0.999 || !axisAligned(o)) return;
        for (const auto& cmd : o.graphics().commands()) {
            if (!cmd.filled || cmd.fill.alpha < 0.999) continue;
            if (auto* r = std::get_if<rt::Graphics::RectShape>(&cmd.shape))
                cover(intersect(clip, globalRect(o, r->r)));
        }
    }

    void walk(const rt::DisplayObject& o, const rt::Rect& clip) {
        if (!o.visible || o.alpha <= 0) return;
        // An object's own artwork lies beneath its children, so it is recorded first and can hide
        // only texts found earlier.
        opaqueArtwork(o, clip);
        if (auto* tf = dynamic_cast<const rt::TextField*>(&o)) {
            rt::Rect shown = intersect(clip, tf->getBounds(nullptr));
            // The field's background goes in before its text. With 2 texts found, the cover gets
            // above = 2 and the text index 2, and 2 > 2 is false, so a field does not hide itself.
            if (tf->background && tf->concatenatedAlpha() >= 0.999 && axisAligned(*tf))
                cover(intersect(clip, globalRect(*tf, {0, 0, tf->boxWidth(), tf->boxHeight()})));
            if (!shown.isEmpty() && !tf->text().empty())
                texts.push_back({std::static_pointer_cast<rt::TextField>(
                                     const_cast<rt::TextField*>(tf)->self()),
                                 shown});
            return;
        }
        auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o);
        if (!c) return;
        rt::Rect inner =
            c->clipsChildren() ? intersect(clip, globalRect(*c, c->localBounds())) : clip;
        if (inner.isEmpty()) return;
        for (const auto& child : c->children())
            if (child) walk(*child, inner);
    }

    // Half a pixel of slack on each side keeps rounding in the bounds from letting a covered text
    // count as seen.
    static bool within(const rt::Rect& inner, const rt::Rect& outer) {
        constexpr double SLACK = 0.5;
        return inner.x >= outer.x - SLACK && inner.y >= outer.y - SLACK &&
               inner.right() <= outer.right() + SLACK && inner.bottom() <= outer.bottom() + SLACK;
    }

    std::vector<std::shared_ptr<rt::TextField>> seen() const {
        std::vector<std::shared_ptr<rt::TextField>> out;
        for (size_t i = 0; i < texts.size(); ++i) {
            bool covered = false;
            // One cover must contain the whole shown part; two that hide half each leave the text
            // in the list.
            for (const auto& c : covers)
                if (c.above > i && within(texts[i].shown, c.rect)) covered = true;
            if (!covered) out.push_back(texts[i].field);
        }
        return out;
    }
};

// The style a person sees: colour as "#RRGGBB", size, bold, underline.
json describeStyle(const rt::TextFormat& f) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(f.color & 0xFFFFFF));
    return {{"color", colour},
            {"size", jsonNumber(f.size)},
            {"bold", f.bold},
            {"underline", f.underline}};
}

}  // namespace

std::vector<std::shared_ptr<rt::TextField>> visibleTexts(const rt::Stage& stage,
                                                         const std::vector<rt::Rect>& above) {
    TextWalk walk;
    walk.walk(stage, rt::Rect{0, 0, double(stage.stageWidth()), double(stage.stageHeight())});
    // Added after the walk, so they count as above every text found.
    for (const auto& r : above) walk.cover(r);
    return walk.seen();
}

json describeTree(const rt::DisplayObject& o) {
    json n;
    n["name"] = o.name;
    std::string kind = "DisplayObject";
    if (dynamic_cast<const rt::Stage*>(&o))
        kind = "Stage";
    else if (dynamic_cast<const rt::MovieClip*>(&o))
        kind = "MovieClip";
    else if (dynamic_cast<const rt::Sprite*>(&o))
        kind = "Sprite";
    else if (dynamic_cast<const rt::DisplayObjectContainer*>(&o))
        kind = "Container";
    else if (dynamic_cast<const rt::TextField*>(&o))
        kind = "TextField";
    else if (dynamic_cast<const rt::Bitmap*>(&o))
        kind = "Bitmap";
    n["type"] = kind;
    n["x"] = jsonNumber(o.x);
    n["y"] = jsonNumber(o.y);
    if (o.scaleX != 1 || o.scaleY != 1) {
        n["scaleX"] = jsonNumber(o.scaleX);
        n["scaleY"] = jsonNumber(o.scaleY);
    }
    if (o.alpha != 1) n["alpha"] = jsonNumber(o.alpha);
    n["visible"] = o.visible;
    if (o.stage()) {
        rt::Rect b = o.getBounds(nullptr);
        n["bounds"] = {jsonNumber(b.x), jsonNumber(b.y), jsonNumber(b.width), jsonNumber(b.height)};
    }
    if (auto* mc = dynamic_cast<const rt::MovieClip*>(&o)) {
        n["frame"] = mc->currentFrame();
        n["totalFrames"] = mc->totalFrames();
        if (!mc->currentLabel().empty()) n["label"] = mc->currentLabel();
    }
    if (auto* tf = dynamic_cast<const rt::TextField*>(&o)) {
        n["text"] = displayText(*tf);
        // How many lines a multiline text takes as laid out: a wrapped line shows.
        if (tf->multiline) n["lines"] = tf->numLines();
        const auto& runs = tf->runs();
        n.update(describeStyle(runs.empty() ? tf->defaultTextFormat : runs.front().format));
        // Text in more than one style (HTML text) gives each run its own.
        bool mixed = false;
        for (const auto& r : runs)
            if (describeStyle(r.format) != describeStyle(runs.front().format)) mixed = true;
        if (mixed) {
            json list = json::array();
            for (const auto& r : runs) {
                json run = describeStyle(r.format);
                run["text"] =
                    tf->displayAsPassword ? std::string(codePoints(r.text).size(), '*') : r.text;
                list.push_back(std::move(run));
            }
            n["runs"] = std::move(list);
        }
    }
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o)) {
        json kids = json::array();
        for (const auto& child : c->children())
            if (child) kids.push_back(describeTree(*child));
        n["children"] = std::move(kids);
    }
    return n;
}

}  // namespace common
