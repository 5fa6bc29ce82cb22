#pragma once
// The account form that the registration wizard and the sign-up screen
// share: the library clip "registrazione_account_mc" with its three input
// fields and their placeholders, the consent box, the privacy link, the
// four checks and the registration request.
//
// The object outlives the clip it wires: a screen that builds the form
// again (the wizard going back and forth between its steps) attaches the new
// clip, and what was accepted so far stays.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/display/MovieClip.h"
#include "runtime/events/EventDispatcher.h"

class AccountForm {
  public:
    enum class Outcome { Complete, Error, EmailTaken };

    static constexpr const char* TXT_EMAIL = "Inserire un indirizzo email valido.";
    static constexpr const char* TXT_NOME = "Inserire il nome.";
    static constexpr const char* TXT_COGNOME = "Inserire il cognome.";
    static constexpr const char* TXT_PRIVACY =
        "L'accettazione della normativa sulla privacy è obbligatoria.";
    static constexpr const char* TXT_REGISTER_ERROR = "Errore durante la registrazione utente.";
    // The fixed values of the record's fields the form does not ask for.
    static constexpr const char* FIXED_BIRTH_DATE = "1900-01-01";

    AccountForm() = default;
    ~AccountForm();
    AccountForm(const AccountForm&) = delete;
    AccountForm& operator=(const AccountForm&) = delete;

    // Values the checks accepted, and the consent box.
    std::string email, nome, cognome;
    bool privacyAccepted = false;
    // Per input field name, the text it showed when its form was built.
    std::map<std::string, std::string> placeholders;

    // Wires a fresh form clip. "Registrati" runs onRegister, the second
    // button (its label given) runs onSkip.
    void attach(const rt::MovieClipPtr& form, const std::string& skipLabel,
                std::function<void()> onRegister, std::function<void()> onSkip);
    rt::MovieClipPtr clip() const { return form_; }

    // The four checks in order; the first failure is shown in a popup and
    // false returned. Accepted values are kept on the way.
    bool check();

    // Subscribes to the account client's three events and sends the
    // registration; done runs once, with the outcome, after unsubscribing.
    void send(std::function<void(Outcome)> done);

    // The way both screens register once the checks have passed: the
    // loading popup with its spinner, the configuration refreshed, then the
    // request. The answer closes the popups; a refusal is told, an e-mail
    // already registered is not, and a success stores the user data before
    // onRegistered runs, which may drop the screen that owns this form.
    void registerAfterRefresh(std::function<void()> onRegistered);
    bool isSending() const { return !listeners_.empty(); }

    // The user data a successful registration leaves (the user number is
    // stored by the client itself). No password is kept.
    void storeUserData() const;

  private:
    void flipConsent();
    void showConsent();
    void unsubscribe();

    rt::MovieClipPtr form_;
    std::vector<rt::ListenerId> listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
