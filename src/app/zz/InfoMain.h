#pragma once
// The info menu: a column of large buttons leading to the static pages,
// the map, the sign-up page (while no e-mail is stored) and the rating form,
// and the version of the application.
#include <string>
#include <vector>

#include "zz/PageGen.h"

class InfoMain : public PageGen {
  public:
    struct Entry {
        std::string text;
        std::string frame;  // the button's colour frame
        int item;           // selects the action
    };

    InfoMain();
    const std::vector<Entry>& entries() const { return entries_; }
    void onItem(int item);

  protected:
    void customInit() override;

  private:
    std::vector<Entry> entries_;
};
