#pragma once
// The contacts page: the call centre's hours for the selected province, the
// way to the FAQ page, a call to the toll-free number after a warning, the
// service's Facebook page and a mail to the call centre.
#include <string>

#include "zz/PageGen.h"

class Contatti : public PageGen {
  public:
    Contatti() { name = "Contatti"; }
    static std::string callText();
    void call();
    void mail();
    void facebook();

  protected:
    void customInit() override;
};
