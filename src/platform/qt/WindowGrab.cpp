#include "platform/qt/WindowGrab.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace qtfront {

QImage grabAtStageSize(QWidget& widget, int width, int height) {
    if (widget.width() == width && widget.height() == height) return widget.grab().toImage();
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The widget paints itself through the scaled painter, at the stage's
    // resolution; the web engine's views come in as the pictures they are.
    p.scale(double(width) / widget.width(), double(height) / widget.height());
    widget.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    p.end();
    return picture;
}

}  // namespace qtfront
