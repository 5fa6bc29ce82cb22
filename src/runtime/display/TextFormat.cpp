/*
 * Copies the fields that are set in the patch over a format; leading and url stay untouched.
 */
#include "runtime/display/TextFormat.h"

namespace rt {

void TextFormatPatch::applyTo(TextFormat& f) const {
    if (font) f.font = *font;
    if (size) f.size = *size;
    if (color) f.color = *color;
    if (bold) f.bold = *bold;
    if (italic) f.italic = *italic;
    if (underline) f.underline = *underline;
    if (align) f.align = *align;
}

}  // namespace rt
