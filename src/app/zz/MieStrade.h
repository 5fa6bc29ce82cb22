#pragma once
// "Le mie strade": the streets the user starred on their cards, each with
// its last passage and how long ago it was. Laid over the info menu (its
// back arrow slides it out) or opened from the map's toolbar (its back
// arrow returns to the map). A tap on a street shows it on the map.
#include <string>
#include <vector>

#include "zz/PageGen.h"
#include "zz/fresh/FreshStore.h"

class MieStrade : public PageGen {
  public:
    MieStrade();
    // Opened from the map: the back arrow goes back to it.
    bool backToMap = false;

    // What a row says; built when the page is built.
    struct Row {
        SavedStreet street;
        std::string passage;  // "Ultimo passaggio: 05/02/2015 ore 10:30"
        std::string age;      // "45 min fa"
    };
    const std::vector<Row>& rows() const { return rows_; }
    // Rows again from the store, as after a new passage.
    void refresh();

  protected:
    void customInit() override;

  private:
    void fill();
    void onBack();
    void onRow(const SavedStreet& street);
    std::vector<Row> rows_;
    rt::SpritePtr content_;
};
