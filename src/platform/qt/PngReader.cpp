/*
 * Decodes one narrow kind of PNG, 8-bit RGB with no transparency or interlacing, into a new bitmap
 * and answers null for the rest. readOpaque opens the file and checks its signature, then readRows
 * drives libpng over the same handle. The handle stays with readOpaque, which closes it whatever
 * the outcome, and the raw bitmap pointer gets its shared owner only after decoding has ended.
 */
#include "platform/qt/PngReader.h"

#include <png.h>

#include <QSysInfo>

#include <cstdio>

#include "runtime/display/BitmapData.h"

namespace qtfront {

namespace {

// libpng does not allow an error handler to return, so this jumps to the setjmp in readRows, which
// cleans up.
void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng leaves by longjmp on an error, so nothing here owns a destructor;
// the bitmap is a plain pointer until the rows are in.
rt::BitmapData* readRows(std::FILE* file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    // Volatile because it is assigned after setjmp and read again after the jump; a plain local
    // could hold a stale value there and leak the bitmap.
    rt::BitmapData* volatile bitmap = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        delete bitmap;
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    const bool opaqueRgb = depth == 8 && colour == PNG_COLOR_TYPE_RGB &&
                           interlace == PNG_INTERLACE_NONE &&
                           !png_get_valid(png, info, PNG_INFO_tRNS);
    if (!opaqueRgb || width == 0 || height == 0 || width > 16384 || height > 16384) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    // The bitmap's 0xAARRGGBB is blue, green, red, alpha in memory.
    png_set_bgr(png);
    // Pads three bytes to four: red 12, green 34, blue 56 (hex) is stored as 56 34 12 ff, which a
    // little-endian machine reads as 0xff123456.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    bitmap = new rt::BitmapData(static_cast<int>(width), static_cast<int>(height));
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, reinterpret_cast<png_bytep>(bitmap->data() + y * width), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return bitmap;
}

}  // namespace

std::shared_ptr<rt::BitmapData> PngReader::readOpaque(const std::string& path) {
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || path.empty()) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    unsigned char signature[8] = {};
    rt::BitmapData* bitmap = nullptr;
    if (std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
        png_sig_cmp(signature, 0, sizeof signature) == 0) {
        // libpng checks the signature itself, so it must start from the first byte again.
        std::rewind(file);
        bitmap = readRows(file);
    }
    std::fclose(file);
    return std::shared_ptr<rt::BitmapData>(bitmap);
}

}  // namespace qtfront
