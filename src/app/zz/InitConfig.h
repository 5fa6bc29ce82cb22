#pragma once
// Fetches the remote configuration at start-up, keeps a copy of it in the
// storage directory, fills Globals from it and hands the start-up on to the
// shell. Without a usable reply it falls back to the packaged configuration
// and offline mode.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/events/Event.h"

namespace pugi {
class xml_document;
}

class InitConfig {
  public:
    enum class State { Idle, Fetching, Done, Offline, Stopped };

    InitConfig() = default;

    void checkInit();
    void updateCatAndPoiList(std::function<void()> done);
    void enterOfflineMode(rt::Event* = nullptr);
    void closeapp(rt::Event* = nullptr);
    // Asks for the configuration again, for a start that went offline;
    // `done(true)` once one came and was read into Globals (offline mode
    // then ends), `done(false)` when the service still cannot be had.
    void retry(std::function<void(bool)> done);

    // Reads a configuration document into Globals (provinces, grace hours,
    // road-network table, the contacts and weather feed of the selected
    // province). False when the document is not a configuration.
    static bool parseConfig(const std::shared_ptr<pugi::xml_document>& doc);

    State state() const { return state_; }

    static constexpr const char* LOCAL_COPY = "data/config.xml";
    static constexpr const char* PACKAGED = "data/config.xml";
    // Elements nested deeper than this make a reply that is no
    // configuration (the file itself is five levels deep).
    static constexpr int MAX_DEPTH = 16;
    static constexpr const char* TXT_OFFLINE =
        "Connessione non disponibile. L'applicazione potrebbe non funzionare correttamente.";
    static constexpr const char* TXT_RESTART =
        "Attenzione si è verificato un errore di connessione.\n Riavviare l'applicazione.";

  private:
    void onConfigReceived(const std::string& body);
    // Reads a reply into Globals and keeps its copy; false when it is no
    // configuration.
    bool takeConfig(const std::string& body);
    void readStoredChoices();
    // The stored user datum, when present and not empty.
    static std::optional<std::string> storedUserDatum(const std::string& key);
    void fallBackOffline();
    void configDone();

    State state_ = State::Idle;
    // Completions that arrive after this object is gone do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
