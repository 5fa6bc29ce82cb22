/*
 * Writes generated pictures to disk as PNG, reads them back with QImage and compares them pixel by
 * pixel, then checks that a refused write gives a reason. The fixture makes a fresh folder for
 * each test and removes it afterwards, so file names cannot clash. Its set-up also creates the
 * application object, which must exist before the sample picture draws its text.
 */
#include "platform/qt/PngWriter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

#include "QtApp.h"

namespace fs = std::filesystem;

namespace {

class PngWriterTest : public QtFolderTest {};

// Colours in every channel and position, antialiased text and a gradient:
// a swapped channel, a dropped row or a shifted pixel shows at once.
QImage screenLike(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    // With w = 1 the bound w / 2 is 0, so a 1x1 picture gets its content from the painter alone.
    // In the large picture, pixel (40, 100) gets red 280 % 256 = 24, green 300 % 256 = 44 and blue
    // 140.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            img.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x + y) % 256));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(20, 60, 140));
    p.drawText(QRectF(w / 2.0, 0, w / 2.0, h), Qt::AlignCenter, "Tormello in servizio");
    p.setBrush(QColor(200, 30, 40));
    p.drawEllipse(QPointF(w * 0.75, h * 0.25), w / 8.0, h / 8.0);
    return img;
}

TEST_F(PngWriterTest, WhatIsReadBackIsThePictureGiven) {
    for (auto [w, h] : {std::pair{640, 960}, {1, 1}, {3, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const QImage source = screenLike(w, h);
        const fs::path file = dir / "shot.png";
        std::string error;
        ASSERT_TRUE(qtfront::PngWriter::writeOpaque(source, file.string(), error)) << error;
        QImage back(QString::fromStdString(file.string()));
        ASSERT_FALSE(back.isNull());
        // The comparison below converts both pictures to RGB32, which drops alpha, so a leftover
        // alpha channel has to be caught here.
        EXPECT_FALSE(back.hasAlphaChannel());
        ASSERT_EQ(back.size(), source.size());
        const QImage a = source.convertToFormat(QImage::Format_RGB32);
        const QImage b = back.convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(a == b);
    }
}

TEST_F(PngWriterTest, AFileThatCannotBeWrittenIsAReasonAndNothingIsLeft) {
    const QImage source = screenLike(8, 8);
    std::string error;
    const fs::path missing = dir / "no-such-folder" / "shot.png";
    EXPECT_FALSE(qtfront::PngWriter::writeOpaque(source, missing.string(), error));
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
    error.clear();
    // The folder exists this time, so only the null picture can be the reason for the refusal.
    EXPECT_FALSE(qtfront::PngWriter::writeOpaque(QImage(), (dir / "empty.png").string(), error));
    EXPECT_FALSE(fs::exists(dir / "empty.png"));
    EXPECT_FALSE(error.empty());
}

}  // namespace
