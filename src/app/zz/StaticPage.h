#pragma once
// A content page that frames, scales and scrolls one text clip drawn in the
// library, laid over the info menu; its back arrow slides it out again.
#include <string>

#include "zz/PageGen.h"

class StaticPage : public PageGen {
  public:
    // Whether the header keeps the title drawn in the clip, and whether an
    // invisible spacer lets the list scroll a little past the text's end.
    enum class Title { Empty, AsDrawn };
    enum class Spacer { None, Below };

  protected:
    StaticPage(std::string clipName, Title title, Spacer spacer);
    void customInit() override;

  private:
    std::string clipName_;
    Title title_;
    Spacer spacer_;
};
