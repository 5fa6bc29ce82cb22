/*
 * Paints the stage and then the overlays on an image in memory, which goes to the PNG writer as it
 * is. Overlays are drawn in list order, so a later one covers an earlier one.
 */
#include "platform/qt/ScreenshotRendererQt.h"

#include <QImage>
#include <QPainter>

#include "platform/qt/OverlayPainter.h"
#include "platform/qt/PngWriter.h"
#include "platform/qt/StagePainter.h"
#include "runtime/display/Stage.h"

namespace qtfront {

QImage ScreenshotRendererQt::render(const rt::Stage& stage,
                                    const std::vector<common::ScreenOverlay>& overlays) {
    // At least one pixel each way: a stage of size 0 would give a null image, which cannot be
    // painted on.
    QImage img(std::max(1, stage.stageWidth()), std::max(1, stage.stageHeight()),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    StagePainter::paint(p, stage);
    for (const auto& o : overlays) paintOverlay(p, o.rect, o.argb, o.label);
    // The painter lets go of the image before it is handed back.
    p.end();
    return img;
}

bool ScreenshotRendererQt::writePng(const rt::Stage& stage,
                                    const std::vector<common::ScreenOverlay>& overlays,
                                    const std::string& path, std::string& error) {
    // The screen is opaque: render() starts from white.
    return PngWriter::writeOpaque(render(stage, overlays), path, error);
}

}  // namespace qtfront
