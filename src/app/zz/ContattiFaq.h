#pragma once
// The FAQ page, laid over the contacts page: questions and answers drawn in
// the library clip "screen_faq". Its back arrow slides it out again.
#include "zz/PageGen.h"

class ContattiFaq : public PageGen {
  public:
    ContattiFaq() { name = "ContattiFaq"; }

  protected:
    void customInit() override;
};
