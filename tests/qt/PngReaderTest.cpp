/*
 * Checks that the quick PNG reader gives the same pixels, byte for byte, as decoding through
 * QImage. readOpaque answers null for a picture it does not handle as well as for a broken file,
 * so null alone is no verdict on the file. ImageLoaderQt::decodeFile has to give the right bitmap
 * in both cases.
 */
#include "platform/qt/PngReader.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "QtApp.h"
#include "platform/qt/ImageLoaderQt.h"
#include "platform/qt/PngWriter.h"
#include "platform/qt/StagePainter.h"
#include "runtime/display/BitmapData.h"

namespace fs = std::filesystem;

namespace {

class PngReaderTest : public QtFolderTest {};

// Each channel depends on the position, so swapped channels, rows or columns would show. Pixel (2,
// 1) has red 2 * 37 = 74, green 51, blue 2 * 1 * 13 = 26 and, when translucent, alpha 3 * 20 = 60.
QImage picture(QImage::Format format, bool translucent) {
    QImage img(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y,
                         qRgba(x * 37 % 256, y * 51 % 256, (x * y * 13) % 256,
                               translucent ? (x + y) * 20 % 256 : 255));
    return img.convertToFormat(format);
}

// The sizes are compared first because memcmp reads width * height * 4 bytes, by the size of a,
// from both bitmaps.
bool sameBytes(const rt::BitmapData& a, const rt::BitmapData& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.data(), b.data(), static_cast<size_t>(a.width()) * a.height() * 4) == 0;
}

// Whichever way a picture is decoded, the bitmap is the one Qt's reader
// gives; only opaque 8-bit RGB files take the short way.
TEST_F(PngReaderTest, EveryPngDecodesAsQtDecodesIt) {
    struct Case {
        const char* name;
        QImage::Format format;
        bool translucent;
        bool shortWay;
    };
    const Case cases[] = {
        {"rgb", QImage::Format_RGB32, false, true},
        {"palette", QImage::Format_Indexed8, false, false},
        {"grey", QImage::Format_Grayscale8, false, false},
        {"alpha", QImage::Format_ARGB32, true, false},
        {"sixteen-bit", QImage::Format_RGBA64, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / (std::string(c.name) + ".png")).string();
        ASSERT_TRUE(picture(c.format, c.translucent).save(QString::fromStdString(file), "PNG"));
        // Decoded from the saved file and not from the picture in memory, so whatever the
        // conversion and saving changed is the same on both sides.
        auto reference = qtfront::StagePainter::bitmapOf(QImage(QString::fromStdString(file)));
        ASSERT_NE(reference, nullptr);
        // The palette, grey and sixteen-bit pictures are opaque too, but their files are not 8-bit
        // RGB, so readOpaque leaves them alone.
        EXPECT_EQ(qtfront::PngReader::readOpaque(file) != nullptr, c.shortWay);
        auto got = qtfront::ImageLoaderQt::decodeFile(file);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(sameBytes(*got, *reference));
    }
    // The packaged splash pictures, and a screenshot as the runner writes it.
    const std::string shot = (dir / "shot.png").string();
    std::string error;
    ASSERT_TRUE(qtfront::PngWriter::writeOpaque(picture(QImage::Format_RGB32, false), shot, error));
    for (const std::string& file :
         {std::string(TORMELLO_SOURCE_DIR) + "/assets/Default@2x.png",
          std::string(TORMELLO_SOURCE_DIR) + "/assets/Default-568h@2x.png", shot}) {
        SCOPED_TRACE(file);
        auto got = qtfront::PngReader::readOpaque(file);
        auto reference = qtfront::StagePainter::bitmapOf(QImage(QString::fromStdString(file)));
        // For these files null is a failure: they have to take the short way.
        ASSERT_NE(got, nullptr);
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(sameBytes(*got, *reference));
    }
}

// A cut file or one that is no PNG gives no picture, not a crash.
TEST_F(PngReaderTest, BrokenFilesGiveNoPicture) {
    const std::string whole = (dir / "whole.png").string();
    ASSERT_TRUE(picture(QImage::Format_RGB32, false).save(QString::fromStdString(whole), "PNG"));
    const auto size = fs::file_size(whole);
    // Half the file loses its end, 12 bytes hold the 8-byte signature but not the whole header, 3
    // bytes cut the signature itself, and 0 leaves an empty file.
    for (auto keep : {size / 2, size_t{12}, size_t{3}, size_t{0}}) {
        SCOPED_TRACE(keep);
        const fs::path cut = dir / "cut.png";
        // Each round starts from the whole file again, because resize_file changes the copy in
        // place. From the second round on the copy already exists and has to be overwritten.
        fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, keep);
        EXPECT_EQ(qtfront::PngReader::readOpaque(cut.string()), nullptr);
    }
    // The unnamed stream closes at the end of this statement, so the text is in the file before it
    // is read.
    std::ofstream(dir / "text.png") << "not a picture at all";
    EXPECT_EQ(qtfront::PngReader::readOpaque((dir / "text.png").string()), nullptr);
    EXPECT_EQ(qtfront::PngReader::readOpaque((dir / "missing.png").string()), nullptr);
}

}  // namespace
