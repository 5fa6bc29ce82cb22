#include "platform/common/ScriptInterpreter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "platform/common/HostedApp.h"
#include "platform/common/HttpClientRecorder.h"
#include "platform/common/ScreenDescription.h"
#include "platform/common/ScriptDevice.h"
#include "platform/common/ScriptSyntax.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Files.h"
#include "runtime/services/KeyValueStoreFile.h"
#include "runtime/services/Runtime.h"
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
    // The validators of a conditional request, among others.
    if (!r.headers.empty()) {
        json headers = json::object();
        for (const auto& [k, v] : r.headers) headers[k] = v;
        j["headers"] = std::move(headers);
    }
    return j;
}

}  // namespace

// The device is held by reference and the other two as pointers, so they must outlive the
// interpreter. app and recorder may be null: state then answers with an empty object, requests
// with an empty list, and hold refuses.
ScriptInterpreter::ScriptInterpreter(ScriptDevice& device, HostedApp* app,
                                     HttpClientRecorder* recorder)
    : device_(device), app_(app), recorder_(recorder) {}

// Indent -1 keeps the answer on one line. Bytes that are not valid UTF-8 are replaced; by default
// dump would throw on them, and nothing here would catch that.
std::string ScriptInterpreter::dumpLine(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json ScriptInterpreter::execute(const std::string& line) {
    std::string t = trim(line);
    // A blank line or a comment gives JSON null, which tells the caller that there is nothing to
    // answer.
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
    if (cmd == "press") return press(args);
    if (cmd == "move") return move(args);
    if (cmd == "release") return args.empty() ? release() : fail("release takes no argument");
    if (cmd == "key") return key(args);
    if (cmd == "position") return position(args);
    if (cmd == "hold") return hold(args);
    if (cmd == "opened") return args.empty() ? opened() : fail("opened takes no argument");
    if (cmd == "notifications")
        return args.empty() ? notifications() : fail("notifications takes no argument");
    if (cmd == "prefs") return args.empty() ? prefs() : fail("prefs takes no argument");
    if (cmd == "resize") return resize(args);
    return fail("unknown command \"" + cmd + "\"");
}

json ScriptInterpreter::wait(const std::string& args) {
    auto ms = parseNumber(args);
    // The top of the range is one day, 86400000 ms; zero is allowed.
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
    // A PATH is no pair of numbers and gives nullopt, on which tap goes on to its other forms and
    // move refuses.
    auto [first, rest] = firstWord(args);
    auto x = parseNumber(first);
    auto y = parseNumber(rest);
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

// Finds the point a gesture will use: the middle of the target's bounds, so 100 by 40 at 10,20
// gives 60,40. What is hit there may be another object than the target, and the reply names the
// one hit. x and y are set even when the answer is a refusal.
json ScriptInterpreter::aim(const rt::DisplayObject& target, const char* gesture, double& x,
                            double& y) {
    rt::Rect b = target.getBounds(nullptr);
    x = b.x + b.width / 2;
    y = b.y + b.height / 2;
    auto hit = device_.stage().hitTarget(x, y);
    if (!hit) {
        json reply = fail(std::string("nothing takes a ") + gesture + " at the centre of " +
                          pathOf(&target));
        reply["x"] = jsonNumber(x);
        reply["y"] = jsonNumber(y);
        return reply;
    }
    // Named before the pointer goes down, which may well take the object
    // off the stage.
    return {{"ok", true}, {"x", jsonNumber(x)}, {"y", jsonNumber(y)}, {"hit", pathOf(hit.get())}};
}

// Resolves quoted text or a PATH to an object; on null the reason is in refusal. args must not be
// empty, since its first character is read below; tap and press check that beforehand.
std::shared_ptr<rt::DisplayObject> ScriptInterpreter::pointerTarget(const std::string& args,
                                                                    json& refusal) {
    auto& stage = device_.stage();
    if (auto text = unquote(args)) {
        if (text->empty()) {
            refusal = fail("a non-empty \"TEXT\" is needed");
            return nullptr;
        }
        auto fields = visibleTexts(stage, device_.areasAboveStage());
        // Backwards through painting order, so of several fields containing the text the topmost
        // one that can be reached is taken.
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
            // Hitting something else within the field's parent counts as well, but the parent must
            // be at least two levels below the top. In the stage or the app's root, contains would
            // accept popups and the rest of the screen too, and the test would say nothing.
            const auto* clip = f->parent();
            if (!reaches && clip && clip->parent() && clip->parent()->parent())
                reaches = clip->contains(hit.get());
            if (reaches) return f;
        }
        refusal = fail("no tappable text contains \"" + *text + "\"");
        return nullptr;
    }
    if (args.front() == '"') {
        refusal = fail("unbalanced quotes in " + args);
        return nullptr;
    }
    auto target = find(args);
    if (!target) {
        refusal = fail("no object at " + args);
        return nullptr;
    }
    // Fields found by text came out of visibleTexts; a path can lead to something hidden and needs
    // this test.
    if (!target->isVisibleOnStage()) {
        refusal = fail(args + " is not visible");
        return nullptr;
    }
    return target;
}

json ScriptInterpreter::tap(const std::string& args) {
    if (args.empty()) return fail("tap takes a PATH, a \"TEXT\" or X Y");
    // A second pointerDown would mix with the held press, and the pointerUp after it would end
    // that press while pressed_ stayed true.
    if (pressed_) return fail("the pointer is pressed: release it first");
    if (auto point = stagePoint(args)) {
        // Whatever lies there takes it, the web views above the stage too.
        device_.pointerDown(point->first, point->second);
        device_.pointerUp(point->first, point->second);
        device_.settle();
        return {{"ok", true}, {"x", jsonNumber(point->first)}, {"y", jsonNumber(point->second)}};
    }
    json refusal;
    auto target = pointerTarget(args, refusal);
    if (!target) return refusal;
    double x, y;
    json reply = aim(*target, "tap", x, y);
    if (!reply["ok"].get<bool>()) return reply;
    device_.pointerDown(x, y);
    device_.pointerUp(x, y);
    device_.settle();
    return reply;
}

json ScriptInterpreter::press(const std::string& args) {
    if (args.empty()) return fail("press takes a PATH or a \"TEXT\"");
    if (pressed_) return fail("the pointer is pressed already: release it first");
    json refusal;
    auto target = pointerTarget(args, refusal);
    if (!target) return refusal;
    double x, y;
    json reply = aim(*target, "press", x, y);
    if (!reply["ok"].get<bool>()) return reply;
    // Set before pointerDown: if the app throws while handling it, execute answers with an error
    // and a later release can still lift the pointer.
    pressed_ = true;
    pointerX_ = x;
    pointerY_ = y;
    device_.pointerDown(x, y);
    device_.settle();
    return reply;
}

json ScriptInterpreter::move(const std::string& args) {
    auto point = stagePoint(args);
    if (!point) return fail("move takes X Y in stage pixels, got \"" + args + "\"");
    if (!pressed_) return fail("move needs a pressed pointer: press first");
    // The last point is kept because release takes no coordinates and lifts the pointer there.
    std::tie(pointerX_, pointerY_) = *point;
    device_.pointerMove(pointerX_, pointerY_);
    device_.settle();
    return {{"ok", true}, {"x", jsonNumber(pointerX_)}, {"y", jsonNumber(pointerY_)}};
}

json ScriptInterpreter::release() {
    if (!pressed_) return fail("release needs a pressed pointer: press first");
    // Cleared first, so an exception out of pointerUp does not leave the script with a pointer
    // that counts as pressed.
    pressed_ = false;
    device_.pointerUp(pointerX_, pointerY_);
    device_.settle();
    return {{"ok", true}, {"x", jsonNumber(pointerX_)}, {"y", jsonNumber(pointerY_)}};
}

// Replaces what an input field holds: focus, select, erase, then one key press per letter, so the
// text arrives as key events and is not set directly. With no TEXT, or with "", the field is just
// emptied.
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
    // One Backspace over the full selection clears the field. An empty field gets none, so the app
    // sees no stray key.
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
    // The cast matters: isalpha and isalnum are undefined for negative values, which a byte above
    // 127 has where char is signed.
    if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    for (size_t i = 1; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        if (c == ':') return true;
        // A '/', '?' or other sign before the colon ends the search: as3:go has a scheme,
        // list?t=a:b has none.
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
    // Event and data were joined with nothing between them: page as3:go ?id=5 navigates to
    // as3:go?id=5.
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
        // Rounding puts fields a fraction apart on one line: y of 9.8 and 10.2 both become 10, and
        // x then decides.
        placed.push_back({std::lround(b.y), std::lround(b.x), i, displayText(*fields[i])});
    }
    // Stable, so texts at the same rounded place keep their painting order.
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
    // ec is passed so that nothing is thrown when the folder cannot be made; that is not reported
    // here, and the write gives its own reason if it fails.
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

namespace {

// One key press. A character has code 0 and its text; Backspace, Enter and Tab have a code and no
// text.
struct Key {
    int code = 0;
    std::string text;
};

// The keys of a key command's text: a letter (UTF-8 code point) each, with
// \b, \n, \t and \\ for Backspace, Enter, Tab and the backslash itself.
std::optional<std::vector<Key>> keysOf(const std::string& text, std::string& error) {
    // The whole text is turned into keys before the first is sent, so a bad escape leaves the app
    // untouched. The text ab\n, typed as four characters, gives three keys: a, b and Enter.
    std::vector<Key> keys;
    auto letters = codePoints(text);
    for (size_t i = 0; i < letters.size(); ++i) {
        if (letters[i] != "\\") {
            keys.push_back({0, letters[i]});
            continue;
        }
        if (++i == letters.size()) {
            error = "key: a lone \\ at the end (\\\\ types a backslash)";
            return std::nullopt;
        }
        const std::string& e = letters[i];
        if (e == "b")
            keys.push_back({rt::Keys::BACKSPACE, {}});
        else if (e == "n")
            keys.push_back({rt::Keys::ENTER, {}});
        else if (e == "t")
            keys.push_back({rt::Keys::TAB, {}});
        else if (e == "\\" || e == "\"")
            keys.push_back({0, e});
        else {
            error = "key: unknown escape \\" + e + " (\\b, \\n, \\t, \\\\ or \\\")";
            return std::nullopt;
        }
    }
    return keys;
}

// A coordinate of the position command: a number, or NaN as a source that
// lost its fix reports.
std::optional<double> coordinate(const std::string& s) {
    if (s == "NaN" || s == "nan") return std::nan("");
    return parseNumber(s);
}

}  // namespace

// Unlike type, sends keys to whichever field has the focus and neither clears it nor checks that
// it takes input.
json ScriptInterpreter::key(const std::string& args) {
    std::string text = args;
    // Quotes keep blanks at the ends; inside them the escapes are the keys'.
    if (args.size() >= 2 && args.front() == '"' && args.back() == '"')
        text = args.substr(1, args.size() - 2);
    if (text.empty()) return fail("key takes a TEXT (\\b for a backspace)");
    std::string error;
    auto keys = keysOf(text, error);
    if (!keys) return fail(error);
    auto& stage = device_.stage();
    rt::TextField* field = stage.focus();
    if (!field) return fail("no field has the focus: tap one first");
    // field is a raw pointer and a key may make the app drop the field; keep holds it alive until
    // the answer has read its text.
    auto keep = field->self();
    for (const auto& k : *keys) {
        device_.keyDown(k.code, k.text);
        device_.keyUp(k.code);
        // Settles after each key, where type settles once at the end, so what one key starts has
        // run before the next arrives.
        device_.settle();
    }
    // Speaks of the field focused at the start; if a Tab moved the focus on, focused is false.
    return {{"ok", true}, {"text", field->text()}, {"focused", stage.focus() == field}};
}

json ScriptInterpreter::position(const std::string& args) {
    auto [lat, rest] = firstWord(args);
    auto [lng, speedText] = firstWord(rest);
    auto la = coordinate(lat), lo = coordinate(lng);
    // Speed is 0 m/s when left out. A fourth word ends up in speedText, as in 1 2 3 4 where it is
    // "3 4", and the blank in it refuses the command.
    std::optional<double> speed = 0.0;
    if (!speedText.empty()) speed = parseNumber(speedText);
    if (!la || !lo || !speed || speedText.find_first_of(" \t") != std::string::npos)
        return fail("position takes LAT LNG [SPEED] (NaN allowed for LAT or LNG), got \"" + args +
                    "\"");
    std::string error;
    if (!device_.reportPosition(*la, *lo, *speed, error)) return fail(error);
    device_.settle();
    return {{"ok", true}};
}

json ScriptInterpreter::hold(const std::string& args) {
    if (args != "on" && args != "off") return fail("hold takes on or off, got \"" + args + "\"");
    if (!recorder_) return fail("no network to hold");
    if (args == "on") {
        recorder_->hold();
        return {{"ok", true}, {"holding", true}};
    }
    // release hands over the kept answers, and settle then lets the work they started run, so the
    // next command sees their effect.
    int released = recorder_->release();
    device_.settle();
    return {{"ok", true}, {"holding", false}, {"released", released}};
}

json ScriptInterpreter::opened() {
    json list = json::array();
    for (auto& url : device_.takeOpened()) list.push_back(url);
    return {{"opened", std::move(list)}};
}

json ScriptInterpreter::notifications() {
    json list = json::array();
    for (auto& [title, body] : device_.takeNotifications()) list.push_back({{"title", title}, {"body", body}});
    return {{"notifications", std::move(list)}};
}

json ScriptInterpreter::prefs() {
    // What is on disk, read as the store reads it, is what the next start
    // will find.
    json stored = json::object();
    if (rt::Runtime::services().files)
        if (auto text = rt::Runtime::files().readStorage(PREFS_FILE))
            stored = rt::KeyValueStoreFile::parseStored(*text);
    return {{"prefs", std::move(stored)}};
}

json ScriptInterpreter::resize(const std::string& args) {
    int w = 0, h = 0;
    if (!parseSize(args, w, h)) return fail("resize takes WIDTHxHEIGHT, got \"" + args + "\"");
    device_.resize(w, h);
    // Lets the work the new size starts run before the answer, so a following texts or tap finds
    // the new positions.
    device_.settle();
    return {{"ok", true}, {"width", w}, {"height", h}};
}

}  // namespace common
