#include "platform/qt/OverlayPainter.h"

#include <QFont>
#include <QPainter>

namespace qtfront {

void paintOverlay(QPainter& p, const rt::Rect& rect, std::uint32_t argb, const std::string& label) {
    QRectF r(rect.x, rect.y, rect.width, rect.height);
    p.save();
    p.setOpacity(1);
    p.fillRect(r, QColor::fromRgba(argb));
    // A faint street grid, so the area reads as a map and not as a hole.
    p.setPen(QPen(QColor(255, 255, 255, 200), 6));
    for (double x = r.left() + 70; x < r.right(); x += 140)
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    for (double y = r.top() + 90; y < r.bottom(); y += 180)
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    if (!label.empty()) {
        QFont f("DejaVu Sans");
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(QColor(120, 120, 120));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(label));
    }
    p.restore();
}

}  // namespace qtfront
