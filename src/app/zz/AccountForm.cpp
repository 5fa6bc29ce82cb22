/*
 * Runs a registration form: it wires the clip's buttons and fields, checks the input, sends it
 * through the root's api and stores the accepted data. The order is attach, then check, then
 * registerAfterRefresh, because sending and storing read the members that check fills from the
 * fields. Handlers can fire after the form object is gone, so those that use it hold a weak
 * pointer to alive_ and stop once it has expired.
 */
#include "zz/AccountForm.h"

#include "Tormello.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "zz/AppApi/Api.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/InitConfig.h"
#include "zz/Privacy.h"
#include "zz/SqlDb.h"

namespace {
constexpr const char* FIELDS[] = {"label1_txt", "label2_txt", "label3_txt"};
}

AccountForm::~AccountForm() {
    *alive_ = false;
    // The api is shared and can outlive this form, so its listeners are removed here. The handlers
    // on the clips stay and rely on alive_ having expired.
    unsubscribe();
}

void AccountForm::attach(const rt::MovieClipPtr& form, const std::string& skipLabel,
                         std::function<void()> onRegister, std::function<void()> onSkip) {
    form_ = form;
    Tormello* root = Globals::myRoot;
    std::weak_ptr<bool> alive = alive_;

    auto avanti = ClipUtils::clipAt(form, "btn_avanti");
    auto skip = ClipUtils::clipAt(form, "btn_skip");
    ClipUtils::setText(form, "btn_avanti/label_txt", "Registrati");
    ClipUtils::setText(form, "btn_skip/label_txt", skipLabel);
    // These two handlers hold copies of the callbacks and touch no member, so they carry no alive
    // check.
    if (root) {
        root->addHoverListener(avanti, "2", [onRegister](rt::Event&) {
            if (onRegister) onRegister();
        });
        root->addHoverListener(skip, "2", [onSkip](rt::Event&) {
            if (onSkip) onSkip();
        });
    }

    ClipUtils::setText(form, "btn_accept/label_txt", "Consenti il trattamento dei dati");
    if (auto accept = ClipUtils::clipAt(form, "btn_accept")) {
        // Makes the whole button the mouse target instead of its label or box.
        accept->mouseChildren = false;
        accept->addEventListener(rt::EventType::CLICK, [this, alive](rt::Event&) {
            if (!alive.expired()) flipConsent();
        });
    }
    // Draws the current value, so consent already given shows when the form is attached again.
    showConsent();

    if (auto privacy = ClipUtils::textAt(form, "btn_privacy/label_txt")) {
        privacy->setText("privacy");
        privacy->setTextFormat({.underline = true});
    }
    if (auto privacy = ClipUtils::clipAt(form, "btn_privacy")) {
        privacy->mouseChildren = false;
        privacy->addEventListener(rt::EventType::CLICK, [](rt::Event&) {
            if (Globals::myRoot)
                Globals::myRoot->openLargePopup(Privacy::getText(), std::string("OK"));
        });
    }
    ClipUtils::hide(form, "btn_facebook");

    for (const char* name : FIELDS) {
        auto field = ClipUtils::textAt(form, name);
        if (!field) continue;
        // The text the clip arrives with counts as the placeholder. It must be read before the
        // saved email is filled in at the end, or that email would become the placeholder and
        // check would refuse it.
        placeholders[name] = field->text();
        // The field owns its handlers, so a strong pointer captured in them would keep the field
        // alive through itself.
        std::weak_ptr<rt::TextField> weakField = field;
        field->addEventListener(rt::EventType::FOCUS_IN,
                                [this, alive, weakField, key = std::string(name)](rt::Event&) {
                                    auto f = weakField.lock();
                                    if (alive.expired() || !f) return;
                                    // Only untouched placeholder text is cleared; anything else
                                    // the user typed stays when the field gets focus again.
                                    if (f->text() == placeholders[key]) f->setText("");
                                });
        field->addEventListener(rt::EventType::FOCUS_OUT,
                                [this, alive, weakField, key = std::string(name)](rt::Event&) {
                                    auto f = weakField.lock();
                                    if (alive.expired() || !f) return;
                                    if (f->text().empty()) f->setText(placeholders[key]);
                                });
    }
    // Runs last, so a remembered address replaces the placeholder on screen but not in
    // placeholders.
    if (!email.empty()) ClipUtils::setText(form, "label1_txt", email);
}

void AccountForm::flipConsent() {
    privacyAccepted = !privacyAccepted;
    showConsent();
}

void AccountForm::showConsent() {
    ClipUtils::showFrame(ClipUtils::clipAt(form_, "btn_accept/bg"),
                         privacyAccepted ? "checkbox_on" : "checkbox_off");
}

// Tests mail, first name, last name and consent in that order and stops at the first failure with
// one popup. Values that passed before the failure stay in their members.
bool AccountForm::check() {
    auto fail = [](const char* message) {
        if (Globals::myRoot) Globals::myRoot->openOneButtonPopup(message, std::string("OK"));
        return false;
    };
    auto textOf = [this](const char* name) {
        // A field missing from the clip reads as empty text and so fails its test.
        auto field = ClipUtils::textAt(form_, name);
        return field ? field->text() : std::string();
    };
    const std::string mail = textOf("label1_txt");
    if (mail == placeholders["label1_txt"] || mail.find('@') == std::string::npos ||
        mail.find('.') == std::string::npos)
        return fail(TXT_EMAIL);
    // Kept even if a later test fails, so the next attach can fill it in again.
    email = mail;
    // A field that still shows its placeholder is not empty: it passes.
    const std::string first = textOf("label2_txt");
    if (first.empty()) return fail(TXT_NOME);
    nome = first;
    const std::string last = textOf("label3_txt");
    if (last.empty()) return fail(TXT_COGNOME);
    cognome = last;
    if (!privacyAccepted) return fail(TXT_PRIVACY);
    return true;
}

// Can be called repeatedly: the ids are dropped each time, so a second call finds nothing to
// remove.
void AccountForm::unsubscribe() {
    Tormello* root = Globals::myRoot;
    if (root && root->api)
        for (rt::ListenerId id : listeners_) root->api->removeEventListener(id);
    listeners_.clear();
}

void AccountForm::send(std::function<void(Outcome)> done) {
    Tormello* root = Globals::myRoot;
    if (!root || !root->api) return;
    // Drops the listeners of an earlier send, so one reply is not handled twice.
    unsubscribe();
    std::weak_ptr<bool> alive = alive_;
    // Builds one handler per outcome. Whichever reply comes first removes all three listeners, so
    // done runs at most once for each send.
    auto on = [this, alive, done](Outcome outcome) {
        return [this, alive, done, outcome](rt::Event&) {
            if (alive.expired()) return;
            unsubscribe();
            if (done) done(outcome);
        };
    };
    // The listeners go in before the request, so a reply dispatched during the call itself is
    // still heard.
    listeners_.push_back(
        root->api->addEventListener(Api::REGISTER_COMPLETE, on(Outcome::Complete)));
    listeners_.push_back(root->api->addEventListener(Api::REGISTER_ERROR, on(Outcome::Error)));
    listeners_.push_back(
        root->api->addEventListener(Api::REGISTER_FB_ERROR, on(Outcome::EmailTaken)));
    // The form has no birth date field, so FIXED_BIRTH_DATE is sent, the same value storeUserData
    // keeps.
    root->api->doRegistration(nome, cognome, email, "", "", 0, 0, FIXED_BIRTH_DATE, "", false, "",
                              "");
}

void AccountForm::registerAfterRefresh(std::function<void()> onRegistered) {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    root->openLoadingPopup(1, false, true);
    std::weak_ptr<bool> alive = alive_;
    // Owns copies of what it needs, since it may run after this function has returned, and checks
    // alive_ before it touches the form.
    auto go = [this, alive, onRegistered = std::move(onRegistered)] {
        if (alive.expired()) return;
        // This callback uses the form without its own check because the handler in send has just
        // made it.
        send([this, onRegistered](Outcome outcome) {
            // Read again, because the root may have changed while the request was under way.
            Tormello* root = Globals::myRoot;
            if (!root) return;
            // The loading popup is closed before the outcome is handled, so it is gone when an
            // error popup opens.
            root->closePopup();
            switch (outcome) {
                case Outcome::Complete:
                    // Stored before the callback, so onRegistered can already read the saved data.
                    storeUserData();
                    if (onRegistered) onRegistered();
                    break;
                case Outcome::Error:
                    root->openOneButtonPopup(TXT_REGISTER_ERROR, std::string("OK"));
                    break;
                case Outcome::EmailTaken:
                    break;
            }
        });
    };
    // With an initConfig, registration is handed to the list update as its continuation; otherwise
    // it starts at once.
    if (root->initConfig)
        root->initConfig->updateCatAndPoiList(go);
    else
        go();
}

// Saves the registered data as text under fixed keys, so the province id is converted, 12 becoming
// "12". That id comes from Globals, not from the form. Without a database nothing is saved.
void AccountForm::storeUserData() const {
    Tormello* root = Globals::myRoot;
    if (!root || !root->sqlDb) return;
    SqlDb& db = *root->sqlDb;
    db.saveUserData("nome", nome);
    db.saveUserData("cognome", cognome);
    db.saveUserData("email", email);
    db.saveUserData("peso", "0");
    db.saveUserData("altezza", "0");
    db.saveUserData("dataNascita", FIXED_BIRTH_DATE);
    db.saveUserData("babySafe", "false");
    db.saveUserData("provincia_id", std::to_string(Globals::provinciaSelectedId));
}
