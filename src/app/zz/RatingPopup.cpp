/*
 * Runs a rating form through one request at a time. The parts are positioned and wired when the
 * popup joins the stage; star clicks set vote_, and send reads the comment, moves the box to its
 * sending frame and issues the request. The reply either shows a result or closes the popup, and
 * after a failed transfer the result button leads back to the form for another try. A nonzero
 * request_ marks a request in flight, and alive_ tells a late reply that the popup is gone.
 */
#include "zz/RatingPopup.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"

RatingPopup::RatingPopup() {
    name = "RatingPopup";
    // Adding a child here takes it out of drawn, so index 0 is the next part each time and the
    // loop ends when drawn is empty.
    auto drawn = ClipUtils::libraryClip("popup_rating");
    while (drawn->numChildren() > 0) addChild(drawn->getChildAt(0));
    addedListener_ = addEventListener(rt::EventType::ADDED_TO_STAGE, [this](rt::Event& e) {
        if (e.target != this) return;
        removeEventListener(addedListener_);
        layout();
    });
}

RatingPopup::~RatingPopup() {
    *alive_ = false;
    // Cancels a request still in flight, once the service pointer is known to be set.
    if (request_ != 0 && rt::Runtime::services().http) rt::Runtime::http().cancel(request_);
}

rt::MovieClipPtr RatingPopup::cont() const {
    return child<rt::MovieClip>("cont");
}

std::string RatingPopup::deviceType() {
    std::string os = rt::Runtime::device().os;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(os.begin(), os.end(), os.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return os.find("iphone") != std::string::npos ? "ios" : "android";
}

void RatingPopup::layout() {
    const double sf = Globals::scaleFactor;
    setScale(sf);
    if (auto backdrop = getChildByName("bg")) {
        backdrop->x = 0;
        backdrop->y = 0;
        backdrop->setWidth(Globals::containerW / sf);
        backdrop->setHeight(Globals::containerH / sf);
    }
    auto box = cont();
    if (!box) return;
    box->gotoAndStop(1);
    box->x = (Globals::containerW / sf - box->width()) / 2;
    box->y = box->height() / 4;

    ClipUtils::setText(box, "label3_txt", "");
    if (auto question = ClipUtils::textAt(box, "label_txt")) {
        // The drawn height must be read before auto-sizing changes it. With top 50, room 80 and a
        // fitted height of 40, the question moves to 70; text taller than the room spills over
        // equally above and below.
        const double top = question->y, room = question->boxHeight();
        question->multiline = true;
        question->wordWrap = true;
        question->setAutoSize(rt::TextAutoSize::Center);
        question->y = top + (room - question->boxHeight()) / 2;
    }
    ClipUtils::setText(box, "btn_ok/label_txt", "OK");
    ClipUtils::setText(box, "btn_annulla/label_txt", "Annulla");
    auto closeAll = [](rt::Event&) {
        if (Globals::myRoot) Globals::myRoot->closePopup();
    };
    Tormello* root = Globals::myRoot;
    for (const char* path : {"btn_annulla", "close_mc"}) {
        auto button = ClipUtils::clipAt(box, path);
        if (!button) continue;
        button->mouseChildren = false;
        // Only the cancel button gets the root's hover handling; the close mark, or either button
        // when there is no root, gets a plain click listener.
        if (root && std::string(path) == "btn_annulla")
            root->addHoverListener(button, "2", closeAll);
        else
            button->addEventListener(rt::EventType::CLICK, closeAll);
    }
    if (auto ok = ClipUtils::clipAt(box, "btn_ok")) {
        auto sendIt = [this](rt::Event&) { send(); };
        if (root)
            root->addHoverListener(ok, "2", sendIt);
        else
            ok->addEventListener(rt::EventType::CLICK, sendIt);
    }
    for (int k = 1; k <= 5; ++k) {
        auto star = ClipUtils::clipAt(box, "star" + std::to_string(k));
        if (!star) continue;
        star->setProp("id", k);
        star->mouseChildren = false;
        star->addEventListener(rt::EventType::CLICK, [this, k](rt::Event&) { setVote(k); });
    }
    if (auto inviato = ClipUtils::clipAt(box, "btn_inviato")) inviato->mouseChildren = false;
}

void RatingPopup::setVote(int stars) {
    // Zero is allowed and means no star is lit; 7 becomes 5. A vote of 3 puts stars 1 to 3 on
    // frame 2 and returns 4 and 5 to frame 1.
    vote_ = std::clamp(stars, 0, 5);
    for (int k = 1; k <= 5; ++k)
        if (auto star = ClipUtils::clipAt(cont(), "star" + std::to_string(k)))
            star->gotoAndStop(k <= vote_ ? 2 : 1);
}

void RatingPopup::send() {
    auto box = cont();
    // A second press while a request is pending does nothing.
    if (!box || request_ != 0) return;
    std::string comment;
    // The comment is read while the box still shows the form, before the change to frame 2.
    if (auto field = ClipUtils::textAt(box, "label3_txt")) comment = field->text();
    box->gotoAndStop(2);
    ClipUtils::setText(box, "label4_txt", TXT_SENDING);
    rt::HttpRequest request;
    request.method = "GET";
    request.url = Globals::feedbackUrl;
    request.fields = {
        {"vote", std::to_string(vote_)},
        {"descrizione", comment},
        {"from_app", "true"},
        {"userid", Globals::user_id},
        {"version", Globals::release_version},
        {"device_type", deviceType()},
        {"nome", "NULL"},
        {"email", placeholderEmail},
    };
    // The callback holds only a weak pointer, which expires with the popup's members, so a later
    // reply returns before touching this.
    std::weak_ptr<bool> alive = alive_;
    request_ = rt::Runtime::http().send(std::move(request),
                                        [this, alive](const rt::HttpResponse& response) {
                                            if (alive.expired()) return;
                                            // Cleared before the reply is handled, so that the
                                            // form can send again after a failure.
                                            request_ = 0;
                                            onReply(response);
                                        });
}

void RatingPopup::onReply(const rt::HttpResponse& response) {
    if (!response.ok()) {
        showResult(TXT_FAILED, true);
        return;
    }
    // Anything but a JSON object saying "ok" closes the form, as a refusal does.
    const auto reply = nlohmann::json::parse(response.body, nullptr, false);
    // Parsing runs without exceptions, and malformed text yields a value that is not an object.
    // The key is tested first because reading a missing key from a const JSON object is undefined.
    // The match is exact: "OK" counts as a refusal.
    const bool ok = reply.is_object() && reply.contains("result") && reply["result"] == "ok";
    if (ok) {
        showResult(TXT_SENT, false);
        return;
    }
    if (Globals::myRoot) Globals::myRoot->closePopup();
}

void RatingPopup::showResult(const std::string& text, bool backToForm) {
    auto box = cont();
    if (!box) return;
    box->gotoAndStop(3);
    ClipUtils::setText(box, "label4_txt", text);
    auto button = ClipUtils::clipAt(box, "btn_inviato");
    if (!button) return;
    ClipUtils::setText(button, "label_txt", "OK");
    // After a failed try the same button can show a second result; without this, the earlier click
    // action would run along with the new one.
    button->removeEventListeners(rt::EventType::CLICK);
    button->addEventListener(rt::EventType::CLICK, [this, backToForm](rt::Event&) {
        if (backToForm) {
            // vote_ is left as it was, so a retry sends the same vote unless another star is
            // chosen.
            if (auto b = cont()) b->gotoAndStop(1);
        } else if (Globals::myRoot) {
            Globals::myRoot->closePopup();
        }
    });
}
