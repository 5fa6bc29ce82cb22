#include "platform/common/ScriptInterpreter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "platform/common/HostedApp.h"
#include "platform/common/HttpClientRecorder.h"
#include "platform/common/ScreenDescription.h"
#include "platform/common/ScriptDevice.h"
#include "platform/common/ScriptSyntax.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace common {

using nlohmann::json;

namespace {

json fail(const std::string& error) {
    return {{"ok", false}, {"error", error}};
}

json describeRequest(const rt::HttpRequest& r) {
    json form = json::object();
    for (const auto& [k, v] : r.fields) form[k] = v;
    json j = {{"method", r.method}, {"url", r.url}, {"form", std::move(form)}};
    if (!r.body.empty()) j["body"] = r.body;
    return j;
}

}  // namespace

ScriptInterpreter::ScriptInterpreter(ScriptDevice& device, HostedApp* app,
                                     HttpClientRecorder* recorder)
    : device_(device), app_(app), recorder_(recorder) {}

std::string ScriptInterpreter::dumpLine(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json ScriptInterpreter::execute(const std::string& line) {
    std::string t = trim(line);
    if (t.empty() || t.front() == '#') return nullptr;
    // A fault inside the app must not end the whole run unanswered.
    try {
        return dispatch(t);
    } catch (const std::exception& e) {
        return fail(std::string("the command failed: ") + e.what());
    }
}

json ScriptInterpreter::dispatch(const std::string& t) {
    auto [cmd, args] = firstWord(t);
    if (cmd == "wait") return wait(args);
    if (cmd == "tap") return tap(args);
    if (cmd == "type") return type(args);
    if (cmd == "page") return page(args);
    if (cmd == "native") return native(args);
    if (cmd == "texts") return args.empty() ? texts() : fail("texts takes no argument");
    if (cmd == "tree") return tree(args);
    if (cmd == "statements")
        return args.empty() ? statements() : fail("statements takes no argument");
    if (cmd == "requests") return args.empty() ? requests() : fail("requests takes no argument");
    if (cmd == "state") {
        if (!args.empty()) return fail("state takes no argument");
        return {{"state", app_ ? app_->describeState() : json::object()}};
    }
    if (cmd == "screenshot") return screenshot(args);
    if (cmd == "activate" || cmd == "deactivate") {
        if (!args.empty()) return fail(cmd + " takes no argument");
        // As the system does when the app comes back or goes to the background.
        if (cmd == "activate")
            device_.stage().activate();
        else
            device_.stage().deactivate();
        return {{"ok", true}};
    }
    return fail("unknown command \"" + cmd + "\"");
}

json ScriptInterpreter::wait(const std::string& args) {
    auto ms = parseNumber(args);
    if (!ms || *ms < 0 || *ms > 24.0 * 3600 * 1000)
        return fail("wait takes a number of milliseconds, got \"" + args + "\"");
    device_.passTime(*ms);
    return {{"ok", true}, {"now", jsonNumber(device_.clock().now())}};
}

std::shared_ptr<rt::DisplayObject> ScriptInterpreter::find(const std::string& path) const {
    auto& stage = device_.stage();
    if (path.empty()) return stage.self();
    if (auto o = stage.findByPath(path)) return o;
    // The app's root may be left out of the path.
    for (const auto& child : stage.children())
        if (auto root = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(child))
            if (auto o = root->findByPath(path)) return o;
    return nullptr;
}

// "X Y" in stage pixels, or nothing when args are no two numbers.
std::optional<std::pair<double, double>> ScriptInterpreter::stagePoint(const std::string& args) {
    auto [first, rest] = firstWord(args);
    auto x = parseNumber(first);
    auto y = parseNumber(rest);
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

json ScriptInterpreter::tapAt(const rt::DisplayObject& target) {
    rt::Rect b = target.getBounds(nullptr);
    double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    auto hit = device_.stage().hitTarget(cx, cy);
    if (!hit) {
        json reply = fail("nothing takes a tap at the centre of " + pathOf(&target));
        reply["x"] = jsonNumber(cx);
        reply["y"] = jsonNumber(cy);
        return reply;
    }
    // Named before the tap, which may well take the object off the stage.
    json reply = {
        {"ok", true}, {"x", jsonNumber(cx)}, {"y", jsonNumber(cy)}, {"hit", pathOf(hit.get())}};
    device_.pointerDown(cx, cy);
    device_.pointerUp(cx, cy);
    device_.settle();
    return reply;
}

json ScriptInterpreter::tap(const std::string& args) {
    if (args.empty()) return fail("tap takes a PATH, a \"TEXT\" or X Y");
    if (auto point = stagePoint(args)) {
        // Whatever lies there takes it, the web views above the stage too.
        device_.pointerDown(point->first, point->second);
        device_.pointerUp(point->first, point->second);
        device_.settle();
        return {{"ok", true}, {"x", jsonNumber(point->first)}, {"y", jsonNumber(point->second)}};
    }
    auto& stage = device_.stage();
    if (auto text = unquote(args)) {
        if (text->empty()) return fail("tap takes a non-empty \"TEXT\"");
        auto fields = visibleTexts(stage, device_.areasAboveStage());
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

json ScriptInterpreter::type(const std::string& args) {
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
    device_.stage().setFocus(field.get());
    if (field->length() > 0) {
        field->setSelection(0, field->length());
        device_.keyDown(rt::Keys::BACKSPACE, {});
        device_.keyUp(rt::Keys::BACKSPACE);
    }
    for (const auto& cp : codePoints(text)) {
        device_.keyDown(0, cp);
        device_.keyUp(0);
    }
    device_.settle();
    return {{"ok", true}, {"text", field->text()}};
}

namespace {

// "https:", "as3:": letters first, then letters, digits, '+', '-' or '.',
// up to a ':' that comes before any '/'.
bool hasScheme(const std::string& address) {
    if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    for (size_t i = 1; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c == ':') return true;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

json ScriptInterpreter::page(const std::string& args) {
    auto [event, data] = firstWord(args);
    if (event.empty()) return fail("page takes an EVENT and optional DATA");
    if (data.find_first_of(" \t") != std::string::npos)
        return fail("page DATA must be percent-encoded, without blanks");
    // A bare event name is resolved against the page's address; an address
    // with a scheme ("https://...", "as3:...") stands for itself.
    std::string url = (hasScheme(event) || !app_ ? std::string() : app_->hostUrl()) + event + data;
    auto reply = device_.pageNavigate(url);
    if (!reply.ok) return fail(reply.error);
    device_.settle();
    return {{"ok", true}, {"url", url}, {"cancelled", !reply.moved}};
}

json ScriptInterpreter::native(const std::string& args) {
    auto [code, level] = firstWord(args);
    if (code.empty()) return fail("native takes a CODE and optional LEVEL");
    std::string error;
    if (!device_.nativeReport(code, level, error)) return fail(error);
    device_.settle();
    return {{"ok", true}};
}

json ScriptInterpreter::texts() {
    auto fields = visibleTexts(device_.stage(), device_.areasAboveStage());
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

json ScriptInterpreter::tree(const std::string& args) {
    auto target = find(args);
    if (!target) return fail("no object at " + args);
    return {{"tree", describeTree(*target)}};
}

json ScriptInterpreter::statements() {
    json list = json::array();
    for (auto& s : device_.takeStatements()) list.push_back(s);
    return {{"statements", std::move(list)}};
}

json ScriptInterpreter::requests() {
    json list = json::array();
    if (recorder_)
        for (const auto& r : recorder_->takeRequests()) list.push_back(describeRequest(r));
    return {{"requests", std::move(list)}};
}

json ScriptInterpreter::screenshot(const std::string& args) {
    std::string file = args;
    if (auto q = unquote(args)) file = *q;
    if (file.empty()) return fail("screenshot takes a FILE");
    std::error_code ec;
    auto parent = std::filesystem::path(file).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string error;
    if (!device_.writeScreenshot(file, error))
        return fail(error.empty() ? "could not write " + file : error);
    auto& stage = device_.stage();
    return {{"ok", true},
            {"file", file},
            {"width", stage.stageWidth()},
            {"height", stage.stageHeight()}};
}

}  // namespace common
