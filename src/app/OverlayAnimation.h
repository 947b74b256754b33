#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <numbers>

// Timing curves of the overlays' timelines, as pure functions of the time, so a
// timeline can be evaluated at any moment (and drawn at a fixed one for a picture).
namespace Pemrox::OverlayAnimation {

inline double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

inline double easeIn(double x)
{
    x = clamp01(x);
    return x * x;
}

inline double easeOut(double x)
{
    x = clamp01(x);
    return 1 - (1 - x) * (1 - x);
}

inline double easeInOut(double x)
{
    x = clamp01(x);
    return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2;
}

// A damped spring from 0 towards 1 (response in seconds, damping fraction below 1).
inline double spring(double seconds, double response, double damping)
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double damped = omega * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + damping * omega / damped * std::sin(damped * seconds));
}

// from → to over [start, start + duration] along curve.
template<typename Curve>
double tween(double t, double start, double duration, double from, double to, Curve curve)
{
    if (t <= start)
        return from;
    const double x = duration <= 0 ? 1.0 : (t - start) / duration;
    return from + (to - from) * curve(x);
}

// 0 → 1 → 0 … repeating with autoreverse, period = 2 × duration.
inline double autoreverse(double t, double duration)
{
    const double cycle = std::fmod(std::max(t, 0.0) / duration, 2.0);
    return easeInOut(cycle <= 1 ? cycle : 2 - cycle);
}

} // namespace Pemrox::OverlayAnimation
