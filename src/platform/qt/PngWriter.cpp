#include "platform/qt/PngWriter.h"

#include <png.h>

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qtfront {

namespace {

constexpr int FASTEST_DEFLATE = 1;
constexpr size_t REASON_SIZE = 160;

void onError(png_structp png, png_const_charp message) {
    auto* why = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(why, REASON_SIZE, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng leaves by longjmp on an error, so nothing here owns a destructor.
bool writeRows(std::FILE* file, const QImage& rgbx, char* why) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, why, onError, onWarning);
    if (!png) {
        std::snprintf(why, REASON_SIZE, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgbx.width()),
                 static_cast<png_uint_32>(rgbx.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, FASTEST_DEFLATE);
    png_write_info(png, info);
    // The rows carry a fourth byte that the file does not keep.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < rgbx.height(); ++y) png_write_row(png, rgbx.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool PngWriter::writeOpaque(const QImage& image, const std::string& path, std::string& error) {
    if (image.isNull()) {
        error = "no picture to write to " + path;
        return false;
    }
    // Red, green, blue and a spare byte, in that order on any machine.
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "could not write " + path + ": " + std::strerror(errno);
        return false;
    }
    char why[REASON_SIZE] = {};
    bool ok = writeRows(file, rgbx, why);
    if (std::fclose(file) != 0 && ok) {
        std::snprintf(why, REASON_SIZE, "%s", std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        // Only a file of ours goes, never a device or a link's target.
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
            std::filesystem::remove(path, ec);
        error = "could not write " + path + ": " + why;
    }
    return ok;
}

}  // namespace qtfront
