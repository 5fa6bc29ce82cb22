/*
 * Walks the display tree depth first and draws each object in its own coordinate space. paint sets
 * up transform and opacity, then draws the object's vector shapes, its bitmap or text, and last
 * its children, so children cover their parent. Each level is wrapped in save and restore, which
 * keeps pens, clips and hints from reaching siblings. imageOf and bitmapOf convert between the
 * runtime's bitmaps and Qt's images, relying on both using premultiplied 32-bit pixels.
 */
#include "platform/qt/StagePainter.h"

#include "runtime/text/Utf8.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <type_traits>
#include <variant>

#include "runtime/display/Bitmap.h"
#include "runtime/display/BitmapData.h"
#include "runtime/display/DisplayObjectContainer.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/TextMeasure.h"

namespace qtfront {

namespace {

// The top byte of rgb is ignored, so opacity comes from alpha alone: 0x336699 gives 51, 102, 153.
QColor colorOf(std::uint32_t rgb, double alpha = 1.0) {
    QColor c((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QRectF rectOf(const rt::Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Lists and masks clip what their children draw; objects without the
// notion draw freely.
template <class T>
bool clipsChildren(const T& o) {
    // Decided at compile time on the static type. paint passes a DisplayObjectContainer, so a
    // clipsChildren declared only in a subclass would not be found.
    if constexpr (requires { o.clipsChildren(); })
        return o.clipsChildren();
    else
        return false;
}

void paintGraphics(QPainter& p, const rt::Graphics& g) {
    for (const auto& cmd : g.commands()) {
        p.setBrush(cmd.filled ? QBrush(colorOf(cmd.fill.rgb, cmd.fill.alpha)) : Qt::NoBrush);
        // Qt draws a pen of width 0 as a one-pixel line, so no thickness has to mean no pen at
        // all.
        if (cmd.line.thickness > 0) {
            QPen pen(colorOf(cmd.line.rgb, cmd.line.alpha));
            pen.setWidthF(cmd.line.thickness);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
        } else {
            p.setPen(Qt::NoPen);
        }
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, rt::Graphics::RectShape>) {
                    // The corner sizes are full widths and Qt wants radii. With ellipseW 20 and
                    // ellipseH 0 both radii become 10.
                    if (s.ellipseW > 0 || s.ellipseH > 0)
                        p.drawRoundedRect(rectOf(s.r), s.ellipseW / 2,
                                          (s.ellipseH > 0 ? s.ellipseH : s.ellipseW) / 2);
                    else
                        p.drawRect(rectOf(s.r));
                } else if constexpr (std::is_same_v<S, rt::Graphics::EllipseShape>) {
                    p.drawEllipse(rectOf(s.r));
                } else {
                    // Leaves only the visitor, so the next command is still drawn.
                    if (s.points.empty()) return;
                    QPainterPath path(QPointF(s.points[0].x, s.points[0].y));
                    for (size_t i = 1; i < s.points.size(); ++i)
                        path.lineTo(s.points[i].x, s.points[i].y);
                    if (s.closed) path.closeSubpath();
                    // An open path is filled as if closed, but its outline keeps the gap.
                    if (cmd.filled) p.fillPath(path, p.brush());
                    if (cmd.line.thickness > 0) p.strokePath(path, p.pen());
                }
            },
            cmd.shape);
    }
}

QFont fontOf(const rt::TextFormat& f) {
    QFont font(QString::fromStdString(f.font));
    // Qt refuses pixel sizes below 1: 12.5 becomes 13, and 0.3 rounds to 0 and is raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.size))));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    return font;
}

}  // namespace

QImage StagePainter::imageOf(const rt::BitmapData& bitmap) {
    return QImage(reinterpret_cast<const uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                  bitmap.width() * 4, QImage::Format_ARGB32_Premultiplied);
}

std::shared_ptr<rt::BitmapData> StagePainter::bitmapOf(const QImage& image) {
    if (image.isNull()) return nullptr;
    // An opaque picture (RGB32, as PNGs without alpha load) already has the
    // bitmap's bytes: a conversion would only copy the splash once more.
    const bool asIs = image.format() == QImage::Format_ARGB32_Premultiplied ||
                      image.format() == QImage::Format_RGB32;
    const QImage img = asIs ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto out = std::make_shared<rt::BitmapData>(img.width(), img.height());
    // Copied row by row, as an image's scan lines may be longer than its pixels while the bitmap's
    // rows are packed.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out->data() + static_cast<size_t>(y) * img.width(), img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    return out;
}

void StagePainter::paintText(QPainter& p, const rt::TextField& tf) {
    QRectF box(0, 0, tf.boxWidth(), tf.boxHeight());
    if (tf.background) p.fillRect(box, colorOf(tf.backgroundColor));
    if (tf.border) {
        p.setPen(QPen(colorOf(tf.borderColor), 1));
        p.setBrush(Qt::NoBrush);
        // Moved in by half a pixel so the one-unit line lies inside the box: for 100 by 20 it runs
        // from 0.5 to 99.5 and from 0.5 to 19.5.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    const auto* measure = rt::Runtime::services().textMeasure;
    for (const auto& line : tf.lines()) {
        double x = line.x;
        for (const auto& run : line.runs) {
            std::string text = run.text;
            if (tf.displayAsPassword) {
                // One star for each code point, not each byte: an accented letter of two bytes
                // gives one star.
                text.assign(rt::utf8::codePointCount(run.text), '*');
            }
            QFont font = fontOf(run.format);
            p.setFont(font);
            p.setPen(colorOf(run.format.color));
            QString qs = QString::fromStdString(text);
            // drawText takes the baseline, so the ascent is added to the top of the line.
            p.drawText(QPointF(x, line.y + line.ascent), qs);
            // The same measure places the caret in paintCaret; advancing by another width here
            // would let text and caret drift apart.
            x += measure ? measure->width(text, run.format)
                         : QFontMetricsF(font).horizontalAdvance(qs);
        }
    }
    paintCaret(p, tf);
    p.restore();
}

// The caret of the focused input field: a steady bar before the character
// at the caret (no blinking, so screenshots are repeatable).
void StagePainter::paintCaret(QPainter& p, const rt::TextField& tf) {
    if (tf.type != rt::TextFieldType::Input || !tf.stage() || tf.stage()->focus() != &tf) return;
    const auto* measure = rt::Runtime::services().textMeasure;
    if (!measure) return;
    // Code points still to pass before the caret. With index 3 and runs "ab" and "cd", the first
    // run uses two and the second one, so x is the line's start plus the widths of "ab" and "c".
    int left = tf.caretIndex();
    double x = 2, top = 2, height = measure->lineHeight(tf.defaultTextFormat);
    std::uint32_t color = tf.defaultTextFormat.color;
    for (const auto& line : tf.lines()) {
        x = line.x;
        top = line.y;
        height = line.height > 0 ? line.height : height;
        for (const auto& run : line.runs) {
            std::string shown;
            for (size_t i = 0; i < run.text.size() && left > 0;) {
                size_t n = 1;
                // Takes a lead byte together with its continuation bytes, so a character is never
                // split.
                while (i + n < run.text.size() &&
                       rt::utf8::isContinuation(static_cast<unsigned char>(run.text[i + n])))
                    ++n;
                shown.append(run.text, i, n);
                i += n;
                --left;
            }
            if (tf.displayAsPassword) {
                size_t n = 0;
                for (unsigned char ch : shown) n += (ch & 0xC0) != 0x80;
                shown.assign(n, '*');
            }
            x += measure->width(shown, run.format);
            color = run.format.color;
            if (left == 0) break;
        }
        // Stopping here leaves a caret at the end of a line on that line, not at the start of the
        // next. An index past the text ends up after the last run.
        if (left == 0) break;
    }
    p.fillRect(QRectF(x, top + 2, 2, std::max(4.0, height - 4)), colorOf(color));
}

void StagePainter::paint(QPainter& p, const rt::DisplayObject& o) {
    if (!o.visible || o.alpha <= 0) return;
    p.save();
    rt::Matrix m = o.transform();
    // Combined with the transform already set, so nested objects add up.
    p.setTransform(QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty), true);
    // Opacity multiplies down the tree: 0.5 inside 0.5 is drawn at 0.25.
    p.setOpacity(p.opacity() * std::clamp(o.alpha, 0.0, 1.0));

    paintGraphics(p, o.graphics());
    if (auto* bm = dynamic_cast<const rt::Bitmap*>(&o)) {
        if (bm->bitmapData && bm->bitmapData->width() > 0 && bm->bitmapData->height() > 0) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, bm->smoothing);
            p.drawImage(QPointF(0, 0), imageOf(*bm->bitmapData));
        }
    } else if (auto* tf = dynamic_cast<const rt::TextField*>(&o)) {
        paintText(p, *tf);
    }
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o)) {
        if (clipsChildren(*c)) {
            rt::Rect clip = c->localBounds();
            // Set after the transform, so the bounds are in the container's own space;
            // intersecting keeps the clips of outer containers in force.
            p.setClipRect(rectOf(clip), Qt::IntersectClip);
        }
        for (const auto& child : c->children())
            if (child) paint(p, *child);
    }
    p.restore();
}

}  // namespace qtfront
