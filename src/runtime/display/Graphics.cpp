/*
 * Records drawing calls as commands, each with a copy of the fill and line in force at that
 * moment. Shapes are stored at once, while path points gather in path_ until a moveTo, a shape or
 * a style change flushes them. Bounds and hit tests are computed from the stored commands on every
 * call.
 */
#include "runtime/display/Graphics.h"

#include <algorithm>

namespace rt {

namespace {
// The box of the geometry alone: line thickness is not counted here, and a path without points
// gives an empty rectangle.
Rect boundsOf(const Graphics::Shape& shape) {
    if (auto* r = std::get_if<Graphics::RectShape>(&shape)) return r->r;
    if (auto* e = std::get_if<Graphics::EllipseShape>(&shape)) return e->r;
    const auto& path = std::get<Graphics::PathShape>(shape);
    if (path.points.empty()) return {};
    double l = path.points[0].x, t = path.points[0].y, r = l, b = t;
    for (const Point& p : path.points) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    return {l, t, r - l, b - t};
}

bool inside(const Graphics::Shape& shape, double x, double y) {
    if (auto* e = std::get_if<Graphics::EllipseShape>(&shape)) {
        double rx = e->r.width / 2, ry = e->r.height / 2;
        if (rx <= 0 || ry <= 0) return false;
        // Distances are measured in radii. For a 20 by 10 ellipse at the origin, the point (18, 8)
        // gives 0.8 and 0.6, whose squares add up to 1, so it lies just on the edge.
        double dx = (x - (e->r.x + rx)) / rx, dy = (y - (e->r.y + ry)) / ry;
        return dx * dx + dy * dy <= 1;
    }
    // Rounded corners and path outlines are not followed; their whole box counts.
    return boundsOf(shape).contains(x, y);
}
}  // namespace

void Graphics::clear() {
    commands_.clear();
    filling_ = false;
    fill_ = {};
    line_ = {};
    path_ = {};
}

void Graphics::beginFill(std::uint32_t rgb, double alpha) {
    // Must come before the fill changes, or the points already gathered would be stored with the
    // new fill.
    flushPath();
    filling_ = true;
    fill_ = {rgb & 0xFFFFFF, std::clamp(alpha, 0.0, 1.0)};
}

void Graphics::endFill() {
    flushPath();
    filling_ = false;
}

void Graphics::lineStyle(double thickness, std::uint32_t rgb, double alpha) {
    flushPath();
    line_ = {std::max(0.0, thickness), rgb & 0xFFFFFF, std::clamp(alpha, 0.0, 1.0)};
}

void Graphics::drawRect(double x, double y, double w, double h) {
    flushPath();
    commands_.push_back({RectShape{{x, y, w, h}, 0, 0}, filling_, fill_, line_});
}

void Graphics::drawRoundRect(double x, double y, double w, double h, double ellipseW, double ellipseH) {
    flushPath();
    // A negative height, which is the default, means corners as high as they are wide.
    if (ellipseH < 0) ellipseH = ellipseW;
    commands_.push_back({RectShape{{x, y, w, h}, std::max(0.0, ellipseW), std::max(0.0, ellipseH)},
                         filling_, fill_, line_});
}

void Graphics::drawCircle(double cx, double cy, double r) { drawEllipse(cx - r, cy - r, 2 * r, 2 * r); }

void Graphics::drawEllipse(double x, double y, double w, double h) {
    flushPath();
    commands_.push_back({EllipseShape{{x, y, w, h}}, filling_, fill_, line_});
}

void Graphics::moveTo(double x, double y) {
    flushPath();
    path_.points.push_back({x, y});
}

void Graphics::lineTo(double x, double y) {
    // A path begun without moveTo starts at the origin.
    if (path_.points.empty()) path_.points.push_back({0, 0});
    path_.points.push_back({x, y});
}

void Graphics::flushPath() {
    // A single point draws nothing and is dropped.
    if (path_.points.size() >= 2) {
        // A filled path is closed, as fills always are.
        path_.closed = filling_;
        commands_.push_back({path_, filling_, fill_, line_});
    }
    path_ = {};
}

Rect Graphics::bounds() const {
    Rect r;
    for (const Command& c : commands_) {
        Rect b = boundsOf(c.shape);
        // A line still has extent when it is flat in one direction.
        if (b.isEmpty() && c.line.thickness > 0 && (b.width > 0 || b.height > 0)) {
            double half = c.line.thickness / 2;
            // A line from (0, 0) to (10, 0) of thickness 2 becomes x=-1, y=-1, width 12, height 2;
            // left flat, united would ignore it.
            b = {b.x - half, b.y - half, b.width + 2 * half, b.height + 2 * half};
        }
        r = r.united(b);
    }
    // Points not flushed yet count as well, so bounds are right in the middle of a path.
    Rect pending = boundsOf(path_);
    return r.united(pending);
}

bool Graphics::hitTest(double x, double y) const {
    for (const Command& c : commands_)
        if (c.filled && inside(c.shape, x, y)) return true;
    return false;
}

}  // namespace rt
