#pragma once
// What the application is for. The text is drawn in the library clip "screen_scopo_app".
#include "zz/StaticPage.h"

class ScreenScopoApp : public StaticPage {
  public:
    ScreenScopoApp() : StaticPage("screen_scopo_app", Title::Empty, Spacer::Below) {
        name = "ScreenScopoApp";
    }
};
