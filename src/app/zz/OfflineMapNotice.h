#pragma once
// What the map area shows when the service's host cannot be reached: the
// map page cannot load, so instead of a blank page the area says so, with a
// button that asks for the configuration again and, once it comes, brings
// the map.
#include <functional>
#include <memory>
#include <string>

#include "runtime/display/Geometry.h"
#include "runtime/display/MovieClip.h"
#include "runtime/time/Date.h"

class Tormello;

class OfflineMapNotice {
public:
    static constexpr const char* TXT_TITLE = "Mappa non disponibile";
    static constexpr const char* TXT_WHY =
        "Il servizio Tormello non risponde: controlla la connessione a internet e riprova.";
    static constexpr const char* TXT_STILL =
        "Il servizio Tormello non risponde ancora. Riprova tra qualche istante.";
    static constexpr const char* TXT_RETRY = "Riprova";

    explicit OfflineMapNotice(Tormello& shell) : shell_(shell) {}

    // Over the map area (in the map's parent's space), the page held off
    // the screen.
    void show(const rt::Rect& area);
    // Over a map drawn from stored rows: a strip at the top of the area says
    // their age ("Ultimo dato noto: ieri alle 22:10") beside "Riprova"; the
    // page takes the rest of the area.
    void showOverStoredMap(const rt::Rect& area, const rt::Date& rowsAt);
    bool isOverStoredMap() const { return overStoredMap_; }
    // Over the live map, once a request to the service fails: the same
    // strip, with the time of the service's last answer; the map stays as
    // drawn. "Riprova" asks the service's status again.
    void showOverLiveMap(const rt::Rect& area, const rt::Date& lastAnswerAt);
    bool isOverLiveMap() const { return overLiveMap_ && isShown(); }
    // The service answered again: the strip over the live map goes.
    void serviceAnswered();
    // It did not: a "Riprova" being answered is over, the strip stays.
    void serviceFailed();
    bool isShown() const { return clip_ && clip_->parent(); }
    // "Riprova": a second tap while the first is being answered does nothing.
    void retry();
    bool isAsking() const { return asking_; }
    rt::MovieClipPtr clip() const { return clip_; }

private:
    void answered(bool ok);
    void hide();
    void strip(const rt::Rect& area, const rt::Date& at);
    void asked();
    rt::MovieClipPtr makeClip(const rt::Rect& area);

    Tormello& shell_;
    rt::MovieClipPtr clip_;
    rt::Rect area_;
    bool asking_ = false;
    bool overStoredMap_ = false;
    bool overLiveMap_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
