#pragma once
#include <functional>

namespace rt {

// Ease curves: t in [0, 1] -> progress. "Strong" is the quintic family.
using EaseFn = std::function<double(double)>;

namespace Ease {
double linear(double t);
double strongIn(double t);
double strongOut(double t);
double strongInOut(double t);
}  // namespace Ease

}  // namespace rt
