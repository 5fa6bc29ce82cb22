#pragma once
// Vector artwork of a display object, kept as a list of commands that the
// renderers replay and that bounds are computed from.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "runtime/display/Geometry.h"

namespace rt {

class BitmapData;

class Graphics {
public:
    struct Fill { std::uint32_t rgb = 0; double alpha = 1; };
    struct Line { double thickness = 0; std::uint32_t rgb = 0; double alpha = 1; };  // thickness 0: none
    struct RectShape { Rect r; double ellipseW = 0, ellipseH = 0; };  // rounded when > 0
    struct EllipseShape { Rect r; };
    struct PathShape { std::vector<Point> points; bool closed = false; };
    using Shape = std::variant<RectShape, EllipseShape, PathShape>;
    struct Command {
        Shape shape;
        bool filled = false;
        Fill fill;
        Line line;
    };

    void clear();
    void beginFill(std::uint32_t rgb, double alpha = 1.0);
    void endFill();
    void lineStyle(double thickness = 0, std::uint32_t rgb = 0, double alpha = 1.0);
    void drawRect(double x, double y, double w, double h);
    void drawRoundRect(double x, double y, double w, double h, double ellipseW, double ellipseH = -1);
    void drawCircle(double cx, double cy, double r);
    void drawEllipse(double x, double y, double w, double h);
    void moveTo(double x, double y);
    void lineTo(double x, double y);

    const std::vector<Command>& commands() const { return commands_; }
    Rect bounds() const;
    bool empty() const { return commands_.empty(); }
    // Hit test in local coordinates against filled shapes' boxes.
    bool hitTest(double x, double y) const;

private:
    void flushPath();
    std::vector<Command> commands_;
    bool filling_ = false;
    Fill fill_;
    Line line_;
    PathShape path_;
};

}  // namespace rt
