#include "zz/InitConfig.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <sstream>

#include "Tormello.h"
#include "runtime/services/Files.h"
#include "runtime/services/HttpClient.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

namespace {

std::string trimmed(std::string s) {
    const char* space = " \t\r\n\f";
    const auto first = s.find_first_not_of(space);
    // Text made only of blanks has to leave here, since substr would throw on npos. Otherwise " a
    // b " has its first character at 1 and its last at 3, so 3 - 1 + 1 = 3 characters are kept.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The character content of an element: its text and CDATA children,
// without the white space around them.
std::string textOf(pugi::xml_node element) {
    std::string out;
    for (pugi::xml_node child : element.children()) {
        // Only direct children count, so text inside nested elements is left out. The pieces are
        // joined before trimming, so blanks between them survive.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
    }
    return trimmed(out);
}

// Whether no element of the document lies deeper than maxDepth (the root
// element at depth 1). Walked without recursion: the document may be deep.
bool nestedAtMost(const pugi::xml_document& doc, int maxDepth) {
    int depth = 1;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (n.type() == pugi::node_element && depth > maxDepth) return false;
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            ++depth;
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n) n = n.next_sibling();
    }
    return true;
}

std::shared_ptr<pugi::xml_document> parseXml(const std::string& text) {
    auto doc = std::make_shared<pugi::xml_document>();
    // Comments and the declaration are not kept, so the local copy has none.
    // The declaration's encoding is honoured (a Latin-1 file reads as
    // Latin-1); without one the text is UTF-8.
    const pugi::xml_parse_result r =
        doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!r || !nestedAtMost(*doc, InitConfig::MAX_DEPTH)) return nullptr;
    return doc;
}

// The leading decimal integer of a text, 0 when there is none.
int toInt(const std::string& s) {
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

}  // namespace

std::optional<std::string> InitConfig::storedUserDatum(const std::string& key) {
    Tormello* root = Globals::myRoot;
    if (!root || !root->sqlDb) return std::nullopt;
    std::optional<std::string> v = root->sqlDb->readUserData(key);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

void InitConfig::checkInit() {
    state_ = State::Fetching;
    rt::HttpRequest request;
    request.url = Globals::configUrl;
    // Held weakly: a strong copy in the callback would keep the flag alive, and the test for
    // expiry could never succeed.
    std::weak_ptr<bool> alive = alive_;
    rt::Runtime::http().send(std::move(request), [this, alive](const rt::HttpResponse& r) {
        if (alive.expired()) return;
        if (r.ok()) {
            onConfigReceived(r.body);
        } else {
            fallBackOffline();
        }
    });
}

void InitConfig::onConfigReceived(const std::string& body) {
    // A reply that is not a configuration (an error page, a cut-off file)
    // would leave the start-up waiting for ever; it counts as no connection.
    if (!takeConfig(body)) {
        fallBackOffline();
        return;
    }
    configDone();
}

bool InitConfig::takeConfig(const std::string& body) {
    std::shared_ptr<pugi::xml_document> doc = parseXml(body);
    if (!doc || !doc->child("main")) return false;
    // Unindented: indentation grows with the square of the depth.
    std::ostringstream copy;
    doc->save(copy, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    rt::Runtime::files().writeStorage(LOCAL_COPY, copy.str());
    parseConfig(doc);
    return true;
}

void InitConfig::retry(std::function<void(bool)> done) {
    rt::HttpRequest request;
    request.url = Globals::configUrl;
    std::weak_ptr<bool> alive = alive_;
    rt::Runtime::http().send(std::move(request), [this, alive, done = std::move(done)](const rt::HttpResponse& r) {
        if (alive.expired()) return;
        bool ok = r.ok() && takeConfig(r.body);
        if (ok) {
            state_ = State::Done;
            readStoredChoices();
            Globals::isOfflineMode = false;
        }
        if (done) done(ok);
    });
}

bool InitConfig::parseConfig(const std::shared_ptr<pugi::xml_document>& doc) {
    if (!doc) return false;
    pugi::xml_node main = doc->child("main");
    if (!main) return false;

    // An xml_node is a handle and owns nothing, so the document must stay stored for as long as
    // provinceList is in use.
    Globals::provinceListDoc = doc;
    Globals::provinceList.clear();
    for (pugi::xml_node p : main.child("province").children("p"))
        Globals::provinceList.push_back(p);

    // A missing element or attribute gives 0, because pugixml lets lookups on empty nodes pass
    // through.
    Globals::hoursStopDelay = main.child("service").attribute("stopdelayhours").as_int(0);

    // An absent attribute leaves the earlier table id in place; the contacts below follow the same
    // rule.
    if (pugi::xml_attribute id = main.child("fusion").attribute("mainCiclovieFusionId")) {
        Globals::CiclovieFusionTableID = id.value();
    }

    for (pugi::xml_node p : Globals::provinceList) {
        // A province without an id reads as -1, so it can match only a selected id of -1.
        if (p.attribute("id").as_double(-1) != static_cast<double>(Globals::provinciaSelectedId))
            continue;
        if (pugi::xml_attribute a = p.attribute("callCenterNumber"))
            Globals::callCenterNumber = a.value();
        if (pugi::xml_attribute a = p.attribute("callCenterEmail"))
            Globals::callCenterEmail = a.value();
        if (pugi::xml_node e = p.child("facebookFanPageUrl"))
            Globals::facebookOfficialPage = textOf(e);
        if (pugi::xml_node e = p.child("meteoUrl")) Globals::URL_meteoXML = textOf(e);
    }
    return true;
}

void InitConfig::configDone() {
    state_ = State::Done;
    readStoredChoices();
    if (Globals::myRoot) Globals::myRoot->checkFacebook();
}

void InitConfig::readStoredChoices() {
    if (auto province = storedUserDatum("provincia_id"))
        Globals::provinciaSelectedId = toInt(*province);
    if (auto user = storedUserDatum("userid")) Globals::user_id = *user;
}

void InitConfig::fallBackOffline() {
    Tormello* root = Globals::myRoot;
    std::optional<std::string> packaged = rt::Runtime::files().readApp(PACKAGED);
    // Without the packaged file there is nothing to run on, so the popup's button quits instead of
    // entering offline mode.
    if (!packaged) {
        state_ = State::Stopped;
        if (root)
            root->openOneButtonPopup(TXT_RESTART, std::string("OK"), false,
                                     [this](rt::Event& e) { closeapp(&e); });
        return;
    }
    state_ = State::Offline;
    if (root) {
        root->openOneButtonPopup(TXT_OFFLINE, std::string("OK"), false,
                                 [this](rt::Event& e) { enterOfflineMode(&e); });
    }
    // parseConfig accepts a null document, so packaged text that does not parse leaves Globals as
    // they were.
    parseConfig(parseXml(*packaged));
}

void InitConfig::updateCatAndPoiList(std::function<void()> done) {
    // The callback runs before this method returns; an empty function is accepted.
    if (done) done();
}

void InitConfig::enterOfflineMode(rt::Event*) {
    if (auto user = storedUserDatum("userid")) Globals::user_id = *user;
    // Set before initUI, so that whatever it builds can already read the flag.
    Globals::isOfflineMode = true;
    if (Globals::myRoot) Globals::myRoot->initUI();
}

void InitConfig::closeapp(rt::Event*) {
    if (Globals::myRoot) Globals::myRoot->quitApp();
}
