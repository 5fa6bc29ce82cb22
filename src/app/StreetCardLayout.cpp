#include "StreetCardLayout.h"

#include <algorithm>
#include <string>
#include <variant>

#include "runtime/display/Graphics.h"
#include "runtime/display/MovieClip.h"
#include "runtime/display/TextField.h"
#include "runtime/text/Utf8.h"
#include "runtime/ui/TouchList.h"
#include "zz/Globals.h"

namespace street_card {

namespace {

// In the box's own pixels, the 640-wide artwork's.
constexpr double SIDE = 40;         // left and right margin of the text
constexpr double TOP = 40;          // the column's top, under the band
constexpr double ICON_GAP = 20;     // between the icon and the column
constexpr double AFTER_TITLE = 6;   // title to the priority line
constexpr double BEFORE_COLUMN = 14;
constexpr double BEFORE_MORE = 8;   // the text to the room for more
constexpr double NO_ICON_GAP = 36;  // the column to the buttons without an icon
constexpr double BOTTOM = 36;       // the buttons to the box's bottom edge
constexpr double SCREEN_MARGIN = 24;
constexpr double MIN_LIST = 120;
constexpr std::uint32_t LABEL_COLOUR = 0x5B6B7F;
constexpr double LABEL_SIZE = 22;
// A blank that opens a line is the editor's, not an indent: it is drawn
// this small, so every line starts on the column's edge.
constexpr double OPENING_BLANK_SIZE = 1;

using ContainerPtr = std::shared_ptr<rt::DisplayObjectContainer>;

rt::TextFieldPtr textOf(const ContainerPtr& parent, const std::string& name) {
    return parent ? std::dynamic_pointer_cast<rt::TextField>(parent->getChildByName(name)) : nullptr;
}

// The bottom of the lines a field shows, in its parent's space.
double shownBottom(const rt::TextField& field) {
    int n = shownLines(field);
    const auto& lines = field.lines();
    if (n <= 0 || lines.empty()) return field.y;
    const auto& last = lines[std::min<std::size_t>(n, lines.size()) - 1];
    return field.y + (last.y + last.height + rt::TextField::GUTTER) * field.scaleY;
}

// The topmost icon of a panel: the one the latest opening added.
rt::DisplayObjectPtr topIcon(const ContainerPtr& box) {
    rt::DisplayObjectPtr icon;
    for (const auto& child : box->children())
        if (child && child->name.rfind("icon_tormello_", 0) == 0) icon = child;
    return icon;
}

// Where the column starts: right of the icon, or at the margin without one.
double columnLeft(const ContainerPtr& box, const rt::DisplayObjectPtr& button) {
    auto icon = topIcon(box);
    if (!icon || !button) return SIDE;
    return button->x + 55 + icon->width() + ICON_GAP;
}

double innerRight(const ContainerPtr& box) {
    auto bg = box->getChildByName("bg");
    return (bg ? bg->width() : 560) - SIDE;
}

// Sets a field's width and lets it grow downwards to its text again.
void rewrap(const rt::TextFieldPtr& field, double width) {
    if (!field) return;
    field->setAutoSize(rt::TextAutoSize::Left);
    field->setBoxSize(std::max(40.0, width), field->boxHeight());
}

// Places `more_mc` under the text; returns the column's bottom, counting
// it only when something was put there.
double placeMore(const ContainerPtr& parent, double x, double textBottom) {
    auto more = parent ? parent->getChildByName("more_mc") : nullptr;
    if (!more) return textBottom;
    more->x = x;
    more->y = textBottom + BEFORE_MORE;
    auto holder = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(more);
    if (!holder || holder->numChildren() == 0) return textBottom;
    return std::max(textBottom, more->y + more->height());
}

// The icon and the buttons follow the column; the box's face ends under
// them and the box is centred again on the screen's height.
void closeBox(const ContainerPtr& box, double columnTop, double columnBottom) {
    auto ok = box->getChildByName("ok_btn");
    auto right = box->getChildByName("btn_right");
    if (!ok) return;
    auto icon = topIcon(box);
    const double lift = 40 * Globals::scaleFactor;
    double buttons = columnBottom + NO_ICON_GAP;
    if (icon) {
        // The icon ends with the column's last line, or heads a column
        // shorter than itself.
        double iconTop = std::max(columnBottom - icon->height(), columnTop);
        buttons = std::max(iconTop + icon->height() + lift, columnBottom + NO_ICON_GAP / 2);
    }
    ok->y = buttons;
    if (right) right->y = buttons;
    for (const auto& child : box->children())
        if (child && child->name.rfind("icon_tormello_", 0) == 0) placeIcon(child, ok);
    auto bg = box->getChildByName("bg");
    if (bg) redrawFace(bg, bg->width(), buttons + ok->height() + BOTTOM);
    // The face, not the box's bounds: a list's content runs past its window.
    double height = bg ? (bg->y + bg->height()) * box->scaleY : box->height();
    box->y = (Globals::containerH - height) / 2;
}

// Lines that end in ":" name the value on the next line: smaller, muted.
void styleLines(const rt::TextFieldPtr& field) {
    const std::string text = field->text();
    int cp = 0;
    std::size_t lineStart = 0;
    int lineStartCp = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        bool end = i == text.size() || text[i] == '\n';
        if (end) {
            std::string line = text.substr(lineStart, i - lineStart);
            std::size_t last = line.find_last_not_of(' ');
            if (last != std::string::npos && line[last] == ':')
                field->setTextFormat(rt::TextFormatPatch{.size = LABEL_SIZE, .color = LABEL_COLOUR}, lineStartCp,
                                     cp);
            std::size_t first = line.find_first_not_of(' ');
            if (first != std::string::npos && first > 0)
                field->setTextFormat(rt::TextFormatPatch{.size = OPENING_BLANK_SIZE}, lineStartCp,
                                     lineStartCp + static_cast<int>(first));
            lineStart = i + 1;
            lineStartCp = cp + 1;
        }
        if (i < text.size() && !rt::utf8::isContinuation(static_cast<unsigned char>(text[i]))) ++cp;
    }
}

}  // namespace

int shownLines(const rt::TextField& field) {
    const std::string text = field.text();
    int trailing = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '\n'; ++it) ++trailing;
    return std::max(0, field.numLines() - trailing);
}

void placeIcon(const rt::DisplayObjectPtr& icon, const rt::DisplayObjectPtr& button) {
    if (!icon || !button) return;
    icon->y = button->y - (icon->height() + 40 * Globals::scaleFactor);
    icon->x = button->x + 55;
}

void redrawFace(const rt::DisplayObjectPtr& face, double width, double height) {
    auto clip = std::dynamic_pointer_cast<rt::MovieClip>(face);
    if (!clip) return;
    auto& g = clip->graphics();
    const rt::Graphics::RectShape* found =
        g.commands().empty() ? nullptr : std::get_if<rt::Graphics::RectShape>(&g.commands().front().shape);
    if (!found) {
        clip->setWidth(width);
        clip->setHeight(height);
        return;
    }
    const rt::Graphics::Command command = g.commands().front();
    const auto* rect = std::get_if<rt::Graphics::RectShape>(&command.shape);
    rt::Rect r = rect->r;
    double ew = rect->ellipseW, eh = rect->ellipseH;
    g.clear();
    if (command.line.thickness > 0) g.lineStyle(command.line.thickness, command.line.rgb, command.line.alpha);
    if (command.filled) g.beginFill(command.fill.rgb, command.fill.alpha);
    g.drawRoundRect(r.x, r.y, width / clip->scaleX, height / clip->scaleY, ew, eh);
    if (command.filled) g.endFill();
}

void layOutCard(const ContainerPtr& box) {
    if (!box) return;
    // The text sits in its scrolling list once the card is up.
    ContainerPtr descMc = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(box->getChildByName("desc_mc"));
    std::shared_ptr<rt::TouchList> list;
    if (!descMc)
        for (const auto& child : box->children())
            if (auto l = std::dynamic_pointer_cast<rt::TouchList>(child);
                l && l->content() && l->content()->name == "desc_mc") {
                list = l;
                descMc = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(l->content());
            }
    if (!descMc) return;
    rt::DisplayObjectPtr holder = list ? rt::DisplayObjectPtr(list) : rt::DisplayObjectPtr(descMc);
    holder->x = SIDE;
    holder->y = TOP;
    const double width = innerRight(box) - SIDE;

    auto street = textOf(descMc, "street_txt");
    auto desc = textOf(descMc, "desc_txt");
    auto label = textOf(descMc, "priority_txt");
    auto value = textOf(descMc, "priority_value_txt");
    double y = 0;
    if (street) {
        street->x = 0;
        street->y = 0;
        rewrap(street, width - TITLE_ROOM);
        y = shownBottom(*street);
    }
    // The priority heads the card under the name; the frequency follows,
    // beside the icon.
    if (label && value && !label->text().empty()) {
        label->x = 0;
        label->y = y + AFTER_TITLE;
        value->y = label->y;
        // The value is centred in its box: the box goes where its text
        // starts right after the label.
        value->x = label->x + label->textWidth() + 6 - (value->boxWidth() - value->textWidth()) / 2;
        y = label->y + label->height();
    }
    double columnTop = y + BEFORE_COLUMN;
    double columnBottom = columnTop;
    auto ok = box->getChildByName("ok_btn");
    double left = columnLeft(box, ok) - SIDE;
    if (desc) {
        desc->x = left;
        desc->y = columnTop;
        rewrap(desc, width - left);
        columnBottom = shownBottom(*desc);
        // The trailing breaks of the frequency text leave no blank room.
        desc->setAutoSize(rt::TextAutoSize::None);
        desc->setBoxSize(desc->boxWidth(), columnBottom - desc->y);
    }
    columnBottom = placeMore(descMc, left, columnBottom);
    if (auto hit = descMc->getChildByName("hit")) {
        hit->setWidth(width);
        hit->setHeight(columnBottom);
    }

    // A card taller than the screen scrolls its text instead.
    const double lift = 40 * Globals::scaleFactor;
    double buttonH = ok ? ok->height() : 88;
    double maxBox = Globals::containerH / Globals::scaleFactor - 2 * SCREEN_MARGIN;
    double shown = std::min(columnBottom, std::max(MIN_LIST, maxBox - TOP - lift - buttonH - BOTTOM));
    if (list) {
        list->setListSize(width + 10, shown);
        list->recomputeHeight();
    }
    // When the list cuts the text short, the icon keeps to the list's foot.
    auto icon = topIcon(box);
    double shownTop = std::min(columnTop, std::max(0.0, shown - (icon ? icon->height() : 0)));
    closeBox(box, TOP + shownTop, TOP + shown);
}

void layOutPassagePanel(const ContainerPtr& box) {
    if (!box) return;
    auto desc = textOf(box, "desc_txt");
    auto ok = box->getChildByName("ok_btn");
    double left = columnLeft(box, ok);
    double bottom = TOP;
    if (desc) {
        desc->x = left;
        desc->y = TOP;
        styleLines(desc);
        rewrap(desc, innerRight(box) - left);
        bottom = shownBottom(*desc);
    }
    // Lines that other parts of the app put in the column under the text,
    // straight into the box, count in it as well; the room for more follows
    // them.
    for (const auto& child : box->children()) {
        auto line = std::dynamic_pointer_cast<rt::TextField>(child);
        if (!line || line == desc || !line->visible || line->text().empty()) continue;
        if (line->x + 1 < left || (desc && line->y < desc->y)) continue;
        bottom = std::max(bottom, line->y + line->height());
    }
    bottom = placeMore(box, left, bottom);
    closeBox(box, TOP, bottom);
}

}  // namespace street_card
