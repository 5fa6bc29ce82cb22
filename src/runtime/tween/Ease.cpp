/*
 * Computes easing progress with plain polynomials that map 0 to 0 and 1 to 1.
 */
#include "runtime/tween/Ease.h"

#include <cmath>

namespace rt::Ease {

double linear(double t) { return t; }

double strongIn(double t) { return t * t * t * t * t; }

double strongOut(double t) {
    double u = 1 - t;
    return 1 - u * u * u * u * u;
}

double strongInOut(double t) {
    if (t < 0.5) return 16 * t * t * t * t * t;
    // The halves meet at t = 0.5: 16 / 32 and 1 - 1 / 2 both give 0.5.
    double u = -2 * t + 2;
    return 1 - u * u * u * u * u / 2;
}

}  // namespace rt::Ease
