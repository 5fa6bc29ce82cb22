#pragma once
// Advice for snowy days. The text is drawn in the library clip "screen_diritti_doveri".
#include "zz/StaticPage.h"

class ScreenDirittiDoveri : public StaticPage {
  public:
    ScreenDirittiDoveri() : StaticPage("screen_diritti_doveri", Title::AsDrawn, Spacer::None) {
        name = "ScreenDirittiDoveri";
    }
};
