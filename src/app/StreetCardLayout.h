#pragma once
// How the street card and the passage panel are laid out. Both panels are a
// column of text over a row of two buttons; the panel's icon stands over the
// left button, and the column sits to the icon's right so that the icon marks
// the column's last lines (the frequency on the card, the outcome on the
// passage panel). The box is as tall as its content and centred again after
// every layout.
//
// Room for more: each panel has an empty sprite `more_mc` in its column,
// under the text (the card's inside its scrolling list, `desc_mc/more_mc`;
// the passage panel's at `cont_mc/more_mc`). Whatever is added there counts
// in the column; call the layout again after adding. On the passage panel a
// text field put straight into the box, in the column under the text, counts
// too. The card's title leaves TITLE_ROOM pixels free at its right for a
// mark of the street's own.
#include "runtime/display/DisplayObjectContainer.h"
#include "runtime/display/TextField.h"

namespace street_card {

constexpr double TITLE_ROOM = 56;

// The card's box (`cont_mc` of `popupFusionCallOut`), before or after its
// `desc_mc` moved into the scrolling list.
void layOutCard(const std::shared_ptr<rt::DisplayObjectContainer>& box);
// The passage panel's box (`cont_mc` of `popupLargeTwoBut`).
void layOutPassagePanel(const std::shared_ptr<rt::DisplayObjectContainer>& box);

// A panel's icon over its left button: its top at the button's top minus
// (icon height + 40 times the scale factor), its left 55 px in.
void placeIcon(const rt::DisplayObjectPtr& icon, const rt::DisplayObjectPtr& button);

// Draws a rounded face again at a new size, same look, so that corners keep
// their round (a stretched face would squash them).
void redrawFace(const rt::DisplayObjectPtr& face, double width, double height);

// The lines a field shows, trailing line breaks left out.
int shownLines(const rt::TextField& field);

}  // namespace street_card
