#include "platform/headless/HeadlessRunner.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/headless/AssetsDir.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/MovieClip.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/KeyValueStoreFile.h"

namespace headless {

using nlohmann::json;

namespace {

json fail(const std::string& error) {
    return {{"ok", false}, {"error", error}};
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Splits off the first word; the rest keeps its inner spaces.
std::pair<std::string, std::string> firstWord(const std::string& s) {
    std::string t = trim(s);
    size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) return {t, {}};
    return {t.substr(0, sp), trim(t.substr(sp + 1))};
}

// A "quoted" argument with \" and \\ escapes, or nullopt when s is not one.
std::optional<std::string> unquote(const std::string& s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n;
        } else if (s[i] == '"') {
            return std::nullopt;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<double> parseNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> parsePositiveInt(const std::string& s) {
    auto v = parseNumber(s);
    if (!v || *v < 1 || *v != std::floor(*v) || *v > 100000) return std::nullopt;
    return static_cast<int>(*v);
}

// The UTF-8 code points of a text, each as its own string.
std::vector<std::string> codePoints(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

json number(double v) {
    double r = std::round(v);
    if (std::fabs(v - r) < 1e-6 && std::fabs(r) < 9e15) return static_cast<std::int64_t>(r);
    return std::round(v * 1000) / 1000;
}

std::string pathOf(const rt::DisplayObject* o) {
    std::string path;
    for (; o && o->parent(); o = o->parent()) path = path.empty() ? o->name : o->name + "/" + path;
    return path;
}

std::string displayText(const rt::TextField& f) {
    std::string t = f.text();
    if (f.displayAsPassword) return std::string(codePoints(t).size(), '*');
    return t;
}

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
        opaqueArtwork(o, clip);
        if (auto* tf = dynamic_cast<const rt::TextField*>(&o)) {
            rt::Rect shown = intersect(clip, tf->getBounds(nullptr));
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

    static bool within(const rt::Rect& inner, const rt::Rect& outer) {
        constexpr double SLACK = 0.5;
        return inner.x >= outer.x - SLACK && inner.y >= outer.y - SLACK &&
               inner.right() <= outer.right() + SLACK && inner.bottom() <= outer.bottom() + SLACK;
    }

    std::vector<std::shared_ptr<rt::TextField>> seen() const {
        std::vector<std::shared_ptr<rt::TextField>> out;
        for (size_t i = 0; i < texts.size(); ++i) {
            bool covered = false;
            for (const auto& c : covers)
                if (c.above > i && within(texts[i].shown, c.rect)) covered = true;
            if (!covered) out.push_back(texts[i].field);
        }
        return out;
    }
};

// Visible text fields in painting order (later ones are drawn on top). A web
// view attached to the stage lies above them all.
void collectTexts(const rt::Stage& stage, std::vector<std::shared_ptr<rt::TextField>>& out) {
    TextWalk walk;
    walk.walk(stage, rt::Rect{0, 0, double(stage.stageWidth()), double(stage.stageHeight())});
    if (auto* view = WebViewFake::attached(); view && view->stage() == &stage)
        walk.cover(view->viewPort());
    out = walk.seen();
}

json describe(const rt::DisplayObject& o) {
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
    n["x"] = number(o.x);
    n["y"] = number(o.y);
    if (o.scaleX != 1 || o.scaleY != 1) {
        n["scaleX"] = number(o.scaleX);
        n["scaleY"] = number(o.scaleY);
    }
    if (o.alpha != 1) n["alpha"] = number(o.alpha);
    n["visible"] = o.visible;
    if (o.stage()) {
        rt::Rect b = o.getBounds(nullptr);
        n["bounds"] = {number(b.x), number(b.y), number(b.width), number(b.height)};
    }
    if (auto* mc = dynamic_cast<const rt::MovieClip*>(&o)) {
        n["frame"] = mc->currentFrame();
        n["totalFrames"] = mc->totalFrames();
        if (!mc->currentLabel().empty()) n["label"] = mc->currentLabel();
    }
    if (auto* tf = dynamic_cast<const rt::TextField*>(&o)) n["text"] = displayText(*tf);
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o)) {
        json kids = json::array();
        for (const auto& child : c->children())
            if (child) kids.push_back(describe(*child));
        n["children"] = std::move(kids);
    }
    return n;
}

json describeRequest(const rt::HttpRequest& r) {
    json form = json::object();
    for (const auto& [k, v] : r.fields) form[k] = v;
    json j = {{"method", r.method}, {"url", r.url}, {"form", std::move(form)}};
    if (!r.body.empty()) j["body"] = r.body;
    return j;
}

WebViewFake* mapView() {
    if (auto* v = WebViewFake::attached()) return v;
    // In bitmap mode the page is off the stage but still loaded and talking.
    const auto& views = WebViewFake::live();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (!(*it)->disposed()) return *it;
    return nullptr;
}

}  // namespace

std::optional<std::int64_t> parseIsoDateTime(const std::string& text) {
    std::string t = trim(text);
    bool utc = false;
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) {
        utc = true;
        t.pop_back();
    }
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = 0;
    int used = 0;
    int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used);
    if (n == 3 && t.size() == 10) {
        h = mi = 0;
        used = 10;
    } else if (n < 6 || (sep != 'T' && sep != ' ')) {
        return std::nullopt;
    }
    if (static_cast<size_t>(used) < t.size()) {
        int used2 = 0;
        if (std::sscanf(t.c_str() + used, ":%2d%n", &s, &used2) != 1 ||
            static_cast<size_t>(used + used2) != t.size())
            return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t secs = utc ? ::timegm(&tm) : std::mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(secs) * 1000;
}

rt::DeviceFacts deviceFacts(const std::string& os, const std::string& arch, int width, int height,
                            int dpi) {
    rt::DeviceFacts f;
    if (!os.empty()) f.os = os;
    bool phone =
        f.os.find("iPhone") != std::string::npos || f.os.find("Android") != std::string::npos;
    f.cpuArchitecture = !arch.empty() ? arch : (phone ? "ARM" : "x86");
    f.screenResolutionX = width;
    f.screenResolutionY = height;
    f.dpi = dpi;
    return f;
}

std::optional<RunnerOptions> RunnerOptions::parse(const std::vector<std::string>& args,
                                                  std::string& error) {
    RunnerOptions o;
    std::string os, arch;
    int w = 640, h = 960, dpi = rt::DeviceFacts{}.dpi;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") continue;
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--host") {
            if (!value(o.host)) return std::nullopt;
        } else if (a == "--storage") {
            if (!value(o.storageDir)) return std::nullopt;
        } else if (a == "--assets") {
            if (!value(o.appDir)) return std::nullopt;
        } else if (a == "--device") {
            if (!value(os)) return std::nullopt;
        } else if (a == "--arch") {
            if (!value(arch)) return std::nullopt;
        } else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--screen") {
            if (!value(v)) return std::nullopt;
            size_t x = v.find_first_of("xX");
            auto pw = x == std::string::npos ? std::nullopt : parsePositiveInt(v.substr(0, x));
            auto ph = x == std::string::npos ? std::nullopt : parsePositiveInt(v.substr(x + 1));
            if (!pw || !ph) {
                error = "--screen takes WIDTHxHEIGHT, got \"" + v + "\"";
                return std::nullopt;
            }
            w = *pw;
            h = *ph;
        } else if (a == "--dpi") {
            if (!value(v)) return std::nullopt;
            auto p = parsePositiveInt(v);
            if (!p) {
                error = "--dpi takes a positive whole number, got \"" + v + "\"";
                return std::nullopt;
            }
            dpi = *p;
        } else if (a == "--now") {
            if (!value(v)) return std::nullopt;
            auto ms = parseIsoDateTime(v);
            if (!ms) {
                error = "--now takes a date and time like 2015-02-05T10:30:00, got \"" + v + "\"";
                return std::nullopt;
            }
            o.wallStartMs = *ms;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    o.device = deviceFacts(os, arch, w, h, dpi);
    return o;
}

HeadlessRunner::HeadlessRunner(RunnerOptions options, Parts parts)
    : options_(std::move(options)), parts_(std::move(parts)) {
    TestServicesOptions so;
    so.appDir = options_.appDir;
    so.storageDir = options_.storageDir;
    so.device = options_.device;
    so.wallStartMs = options_.wallStartMs;
    if (!so.wallStartMs) {
        so.wallStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    }
    services_ = std::make_unique<TestServices>(so);
    services_->stage().setFullScreenSize(options_.device.screenResolutionX,
                                         options_.device.screenResolutionY);
    if (parts_.http) http_ = parts_.http(services_->clock());
    recorder_ = std::make_unique<HttpClientRecorder>(http_ ? *http_ : services_->http());
    services_->setHttp(recorder_.get());
    prefs_ =
        std::make_unique<rt::KeyValueStoreFile>(services_->files().storagePath("local_prefs.json"));
    services_->setPrefs(prefs_.get());
    if (parts_.decoder) services_->images().setDecoder(parts_.decoder);
    services_->webViews().autoCompleteClock = &services_->clock();
}

HeadlessRunner::~HeadlessRunner() {
    // The app goes while every service it may call on its way out remains.
    parts_.app.reset();
    services_->setHttp(nullptr);
    recorder_.reset();
    http_.reset();
    services_->setPrefs(nullptr);
}

void HeadlessRunner::start() {
    if (started_ || !parts_.app) return;
    started_ = true;
    if (!options_.host.empty()) parts_.app->setHostRoot(options_.host);
    parts_.app->start(services_->stage());
}

std::string HeadlessRunner::dumpLine(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json HeadlessRunner::execute(const std::string& line) {
    std::string t = trim(line);
    if (t.empty() || t.front() == '#') return nullptr;
    // A fault inside the app must not end the whole run unanswered.
    try {
        return dispatch(t);
    } catch (const std::exception& e) {
        return fail(std::string("the command failed: ") + e.what());
    }
}

json HeadlessRunner::dispatch(const std::string& t) {
    auto [cmd, args] = firstWord(t);
    if (cmd == "wait") return wait(args);
    if (cmd == "tap") return tap(args);
    if (cmd == "type") return type(args);
    if (cmd == "page") return page(args);
    if (cmd == "texts") return args.empty() ? texts() : fail("texts takes no argument");
    if (cmd == "tree") return tree(args);
    if (cmd == "statements")
        return args.empty() ? statements() : fail("statements takes no argument");
    if (cmd == "requests") return args.empty() ? requests() : fail("requests takes no argument");
    if (cmd == "state") {
        if (!args.empty()) return fail("state takes no argument");
        return {{"state", parts_.app ? parts_.app->describeState() : json::object()}};
    }
    if (cmd == "screenshot") return screenshot(args);
    if (cmd == "activate" || cmd == "deactivate") {
        if (!args.empty()) return fail(cmd + " takes no argument");
        // As the system does when the app comes back or goes to the background.
        if (cmd == "activate") services_->stage().activate();
        else services_->stage().deactivate();
        return {{"ok", true}};
    }
    return fail("unknown command \"" + cmd + "\"");
}

void HeadlessRunner::run(std::istream& in, std::ostream& out) {
    start();
    std::string line;
    while (std::getline(in, line)) {
        json reply = execute(line);
        if (reply.is_null()) continue;
        out << dumpLine(reply) << '\n' << std::flush;
    }
}

void HeadlessRunner::settleNetwork() {
    auto& clock = services_->clock();
    auto bound = std::chrono::milliseconds(parts_.networkWaitMs);
    const auto workerDeadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        clock.runPosted();
        const bool worker = parts_.app && parts_.app->busyInBackground() &&
                            std::chrono::steady_clock::now() < workerDeadline;
        if (parts_.networkWaitMs <= 0 || (recorder_->pendingYoungerThan(bound) == 0 && !worker))
            return;
        if (!clock.hasPosted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

json HeadlessRunner::wait(const std::string& args) {
    auto ms = parseNumber(args);
    if (!ms || *ms < 0 || *ms > 24.0 * 3600 * 1000)
        return fail("wait takes a number of milliseconds, got \"" + args + "\"");
    auto& clock = services_->clock();
    const double target = clock.now() + *ms;
    settleNetwork();
    while (clock.now() < target) {
        double next = std::min(target, (std::floor(clock.now() / rt::Clock::FRAME_MS + 1e-9) + 1) *
                                           rt::Clock::FRAME_MS);
        if (next <= clock.now()) next = std::min(target, clock.now() + rt::Clock::FRAME_MS);
        clock.advanceTo(next);
        settleNetwork();
    }
    return {{"ok", true}, {"now", number(clock.now())}};
}

std::shared_ptr<rt::DisplayObject> HeadlessRunner::find(const std::string& path) const {
    auto& stage = services_->stage();
    if (path.empty()) return stage.self();
    if (auto o = stage.findByPath(path)) return o;
    // The app's root may be left out of the path.
    for (const auto& child : stage.children())
        if (auto root = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(child))
            if (auto o = root->findByPath(path)) return o;
    return nullptr;
}

json HeadlessRunner::tapAt(const rt::DisplayObject& target) {
    rt::Rect b = target.getBounds(nullptr);
    double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    auto& stage = services_->stage();
    auto hit = stage.hitTarget(cx, cy);
    if (!hit) {
        json reply = fail("nothing takes a tap at the centre of " + pathOf(&target));
        reply["x"] = number(cx);
        reply["y"] = number(cy);
        return reply;
    }
    // Named before the tap, which may well take the object off the stage.
    json reply = {{"ok", true}, {"x", number(cx)}, {"y", number(cy)}, {"hit", pathOf(hit.get())}};
    stage.pointerDown(cx, cy);
    stage.pointerUp(cx, cy);
    services_->clock().runPosted();
    return reply;
}

json HeadlessRunner::tap(const std::string& args) {
    if (args.empty()) return fail("tap takes a PATH or a \"TEXT\"");
    auto& stage = services_->stage();
    if (auto text = unquote(args)) {
        if (text->empty()) return fail("tap takes a non-empty \"TEXT\"");
        std::vector<std::shared_ptr<rt::TextField>> fields;
        collectTexts(stage, fields);
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            const auto& f = *it;
            if (displayText(*f).find(*text) == std::string::npos) continue;
            rt::Rect b = f->getBounds(nullptr);
            auto hit = stage.hitTarget(b.x + b.width / 2, b.y + b.height / 2);
            if (!hit) continue;
            // The press must reach the text's own button: the field, one of
            // its containers, or what lies under a label in the same clip;
            // not a popup's overlay drawn above it.
            bool reaches = hit.get() == f.get();
            for (auto* p = f->parent(); p && !reaches; p = p->parent()) reaches = p == hit.get();
            const auto* clip = f->parent();
            if (!reaches && clip && clip->parent() && clip->parent()->parent())
                reaches = clip->contains(hit.get());
            if (reaches) return tapAt(*f);
        }
        return fail("no tappable text contains \"" + *text + "\"");
    }
    if (args.front() == '"') return fail("unbalanced quotes in " + args);
    auto target = find(args);
    if (!target) return fail("no object at " + args);
    if (!target->isVisibleOnStage()) return fail(args + " is not visible");
    return tapAt(*target);
}

json HeadlessRunner::type(const std::string& args) {
    auto [path, rest] = firstWord(args);
    if (path.empty()) return fail("type takes a PATH and a TEXT");
    std::string text = rest;
    if (!rest.empty() && rest.front() == '"') {
        auto q = unquote(rest);
        if (!q) return fail("unbalanced quotes in " + rest);
        text = *q;
    }
    auto field = std::dynamic_pointer_cast<rt::TextField>(find(path));
    if (!field) return fail("no text field at " + path);
    if (field->type != rt::TextFieldType::Input) return fail(path + " is not an input field");
    if (!field->isVisibleOnStage()) return fail(path + " is not visible");
    auto& stage = services_->stage();
    stage.setFocus(field.get());
    if (field->length() > 0) {
        field->setSelection(0, field->length());
        stage.keyDown(rt::Keys::BACKSPACE);
        stage.keyUp(rt::Keys::BACKSPACE);
    }
    for (const auto& cp : codePoints(text)) {
        stage.keyDown(0, cp);
        stage.keyUp(0);
    }
    services_->clock().runPosted();
    return {{"ok", true}, {"text", field->text()}};
}

json HeadlessRunner::page(const std::string& args) {
    auto [event, data] = firstWord(args);
    if (event.empty()) return fail("page takes an EVENT and optional DATA");
    if (data.find_first_of(" \t") != std::string::npos)
        return fail("page DATA must be percent-encoded, without blanks");
    WebViewFake* view = mapView();
    if (!view) return fail("no web view");
    std::string url = (parts_.app ? parts_.app->hostUrl() : std::string()) + event + data;
    bool moved = view->navigate(url);
    // A navigation nobody stopped loads its page, and the view says so; the
    // legacy map events are read from the location at that moment.
    if (moved) view->complete();
    services_->clock().runPosted();
    return {{"ok", true}, {"url", url}, {"cancelled", !moved}};
}

json HeadlessRunner::texts() {
    auto& stage = services_->stage();
    std::vector<std::shared_ptr<rt::TextField>> fields;
    collectTexts(stage, fields);
    struct Placed {
        long y, x;
        size_t order;
        std::string text;
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < fields.size(); ++i) {
        rt::Rect b = fields[i]->getBounds(nullptr);
        placed.push_back({std::lround(b.y), std::lround(b.x), i, displayText(*fields[i])});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    json list = json::array();
    for (auto& p : placed) list.push_back(p.text);
    return {{"texts", std::move(list)}};
}

json HeadlessRunner::tree(const std::string& args) {
    auto target = find(args);
    if (!target) return fail("no object at " + args);
    return {{"tree", describe(*target)}};
}

json HeadlessRunner::statements() {
    json list = json::array();
    for (auto& s : services_->webViews().takeStatements()) list.push_back(s);
    return {{"statements", std::move(list)}};
}

json HeadlessRunner::requests() {
    json list = json::array();
    for (const auto& r : recorder_->takeRequests()) list.push_back(describeRequest(r));
    return {{"requests", std::move(list)}};
}

json HeadlessRunner::screenshot(const std::string& args) {
    std::string file = args;
    if (auto q = unquote(args)) file = *q;
    if (file.empty()) return fail("screenshot takes a FILE");
    if (!parts_.screenshots) return fail("screenshots are not available in this build");
    std::vector<ScreenOverlay> overlays;
    if (auto* view = WebViewFake::attached()) {
        rt::Rect port = view->viewPort();
        if (!port.isEmpty()) overlays.push_back({port, view->pictureArgb, "mappa"});
    }
    std::error_code ec;
    auto parent = std::filesystem::path(file).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string error;
    if (!parts_.screenshots->writePng(services_->stage(), overlays, file, error))
        return fail(error.empty() ? "could not write " + file : error);
    auto& stage = services_->stage();
    return {{"ok", true},
            {"file", file},
            {"width", stage.stageWidth()},
            {"height", stage.stageHeight()}};
}

namespace {

// An output stream buffer on a file descriptor, flushed at every line.
class FdBuffer : public std::streambuf {
  public:
    explicit FdBuffer(int fd) : fd_(fd) {}
    ~FdBuffer() override { sync(); }

  protected:
    int_type overflow(int_type ch) override {
        if (ch == traits_type::eof()) return traits_type::not_eof(ch);
        pending_ += static_cast<char>(ch);
        if (ch == '\n') sync();
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        if (pending_.find('\n') != std::string::npos) sync();
        return n;
    }
    int sync() override {
        size_t done = 0;
        while (done < pending_.size()) {
            ssize_t w = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                pending_.clear();
                return -1;
            }
            done += static_cast<size_t>(w);
        }
        pending_.clear();
        return 0;
    }

  private:
    int fd_;
    std::string pending_;
};

}  // namespace

int runHeadless(const std::vector<std::string>& args, HeadlessRunner::Parts parts) {
    std::string error;
    auto options = RunnerOptions::parse(args, error);
    if (!options) {
        std::cerr << "tormello --headless: " << error << "\n";
        return 2;
    }
    std::ifstream file;
    std::istream* in = &std::cin;
    if (options->script != "-") {
        file.open(options->script);
        if (!file) {
            std::cerr << "tormello --headless: cannot read script " << options->script << "\n";
            return 2;
        }
        in = &file;
    }
    if (options->appDir.empty()) options->appDir = findAssetsDir();
    // Replies own standard output: whatever else the process prints there
    // goes to standard error, so every line of output stays one reply.
    std::cout.flush();
    int replies = ::dup(1);
    if (replies < 0 || ::dup2(2, 1) < 0) {
        std::cerr << "tormello --headless: cannot set up the output\n";
        return 2;
    }
    FdBuffer buffer(replies);
    std::ostream out(&buffer);
    HeadlessRunner runner(*options, std::move(parts));
    runner.run(*in, out);
    out.flush();
    ::close(replies);
    return 0;
}

}  // namespace headless
