/*
 * Plain value types for the display tree: points, axis-aligned rectangles and affine matrices,
 * none of which allocate or keep shared state.
 */
#pragma once
#include <algorithm>

namespace rt {

struct Point {
    double x = 0, y = 0;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    // A negative size counts as empty too, so such a rectangle adds nothing to a union.
    bool isEmpty() const { return width <= 0 || height <= 0; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool contains(double px, double py) const {
        // The right and bottom edges are outside: with x=0 and width=10, 0 is in and 10 is not.
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    // Union that ignores empty rectangles.
    Rect united(const Rect& o) const {
        if (o.isEmpty()) return *this;
        if (isEmpty()) return o;
        double l = std::min(x, o.x), t = std::min(y, o.y);
        double r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
        return {l, t, r - l, b - t};
    }
};

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Order matters: scaling by 2 and then shifting by 5 takes 3 to 11, the reverse takes it to
    // 16.
    Matrix then(const Matrix& o) const {  // this first, then o
        return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d,
                o.b * c + o.d * d, o.a * tx + o.c * ty + o.tx, o.b * tx + o.d * ty + o.ty};
    }
    Matrix inverted() const {
        double det = a * d - b * c;
        // A matrix that flattens space, such as a zero scale, has no inverse; the identity is
        // returned.
        if (det == 0) return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det,
                (b * tx - a * ty) / det};
    }
};

}  // namespace rt
