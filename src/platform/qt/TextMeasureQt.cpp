/*
 * Answers width, line height and ascent from Qt's font metrics; each call builds its font afresh
 * from the format, so no state is kept between calls.
 */
#include "platform/qt/TextMeasureQt.h"

#include <QFont>
#include <QFontMetricsF>

#include <cmath>

#include "runtime/display/TextFormat.h"

namespace qtfront {

namespace {

QFont fontOf(const rt::TextFormat& f) {
    QFont font(QString::fromStdString(f.font));
    // Qt refuses pixel sizes below 1, so a size of 0.4, rounded to 0, becomes 1; 12.5 becomes 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.size))));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

}  // namespace

double TextMeasureQt::width(std::string_view utf8, const rt::TextFormat& format) const {
    QFontMetricsF m(fontOf(format));
    return m.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

double TextMeasureQt::lineHeight(const rt::TextFormat& format) const {
    return QFontMetricsF(fontOf(format)).lineSpacing();
}

double TextMeasureQt::ascent(const rt::TextFormat& format) const {
    return QFontMetricsF(fontOf(format)).ascent();
}

}  // namespace qtfront
