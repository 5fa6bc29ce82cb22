#include "platform/qt/FrameDifference.h"

#include <algorithm>
#include <cstring>

namespace qtfront {

namespace {
// Tall enough to keep the region to a few rectangles, short enough that a
// change at one edge of a band does not drag in the far side of the window.
constexpr int BAND_ROWS = 16;
}  // namespace

QRegion frameDifference(const QImage& before, const QImage& after) {
    if (after.isNull()) return {};
    if (before.size() != after.size() || before.format() != after.format() ||
        before.depth() != 32)
        return QRegion(after.rect());
    const int w = after.width(), h = after.height();
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    QRegion out;
    for (int top = 0; top < h; top += BAND_ROWS) {
        const int bottom = std::min(h, top + BAND_ROWS);
        int left = w, right = -1, first = -1, last = -1;
        for (int y = top; y < bottom; ++y) {
            const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
            const auto* b = reinterpret_cast<const quint32*>(after.constScanLine(y));
            if (std::memcmp(a, b, rowBytes) == 0) continue;
            int l = 0;
            while (a[l] == b[l]) ++l;
            int r = w - 1;
            while (a[r] == b[r]) --r;
            left = std::min(left, l);
            right = std::max(right, r);
            if (first < 0) first = y;
            last = y;
        }
        if (first >= 0) out += QRect(left, first, right - left + 1, last - first + 1);
    }
    return out;
}

}  // namespace qtfront
