#pragma once
// Who made the application and its data. The text is drawn in the library clip "screen_credits".
#include "zz/StaticPage.h"

class ScreenCredits : public StaticPage {
  public:
    ScreenCredits() : StaticPage("screen_credits", Title::Empty, Spacer::Below) {
        name = "ScreenCredits";
    }
};
