#pragma once
// The screens that goSection builds, in one place. A screen whose own class
// has not been written yet is an empty content page under its name, so that
// every tab and section key already switches, slides and cleans up. Each
// placeholder gives way by itself once the screen's header exists.
#include <memory>
#include <string>

#include "runtime/display/Sprite.h"

#if __has_include("zz/PageGen.h")
#include "zz/PageGen.h"
#else
// The content page's shape as the navigation uses it: a frame "bg" with a
// "header" that the slides hide and show.
class PageGen : public rt::Sprite {
  public:
    PageGen() {
        auto frame = std::make_shared<rt::Sprite>();
        frame->name = "bg";
        header_ = std::make_shared<rt::Sprite>();
        header_->name = "header";
        frame->addChild(header_);
        addChild(frame);
    }
    void setHeaderVisible(bool shown) { header_->visible = shown; }

  private:
    rt::SpritePtr header_;
};
#endif

#define TORMELLO_PLACEHOLDER_SCREEN(Type) \
    class Type : public PageGen {         \
      public:                             \
        Type() { name = #Type; }          \
    };

#if __has_include("zz/Meteo_mc.h")
#include "zz/Meteo_mc.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(Meteo_mc)
#endif

#if __has_include("zz/Contatti.h")
#include "zz/Contatti.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(Contatti)
#endif

#if __has_include("zz/ContattiFaq.h")
#include "zz/ContattiFaq.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(ContattiFaq)
#endif

#if __has_include("zz/InfoMain.h")
#include "zz/InfoMain.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(InfoMain)
#endif

#if __has_include("zz/ScreenSignUp.h")
#include "zz/ScreenSignUp.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(ScreenSignUp)
#endif

#if __has_include("zz/ScreenScopoApp.h")
#include "zz/ScreenScopoApp.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(ScreenScopoApp)
#endif

#if __has_include("zz/ScreenCredits.h")
#include "zz/ScreenCredits.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(ScreenCredits)
#endif

#if __has_include("zz/ScreenDirittiDoveri.h")
#include "zz/ScreenDirittiDoveri.h"
#else
TORMELLO_PLACEHOLDER_SCREEN(ScreenDirittiDoveri)
#endif

#undef TORMELLO_PLACEHOLDER_SCREEN
