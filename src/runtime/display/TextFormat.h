#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace rt {

enum class TextAlign { Left, Center, Right, Justify };

// Character and paragraph format; unset fields take the field's defaults
// when applied to a range.
struct TextFormat {
    std::string font = "DejaVu Sans";
    double size = 24;
    std::uint32_t color = 0x000000;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    TextAlign align = TextAlign::Left;
    double leading = 0;
    std::string url;  // a link, from <a href>
    bool operator==(const TextFormat&) const = default;
};

// A partial format for setTextFormat on a range.
struct TextFormatPatch {
    std::optional<std::string> font;
    std::optional<double> size;
    std::optional<std::uint32_t> color;
    std::optional<bool> bold, italic, underline;
    std::optional<TextAlign> align;
    void applyTo(TextFormat& f) const;
};

}  // namespace rt
