#include "app/seasonal/effects/SeasonalParticles.h"

#include "app/seasonal/SeasonalRandom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbletoe {

std::vector<SeasonalParticle> SeasonalParticle::make(std::uint64_t seed, int count) {
    std::vector<SeasonalParticle> particles;
    if (count <= 0) return particles;
    const int n = std::min(count, 260);
    particles.reserve(static_cast<std::size_t>(n));
    SeasonalRandom random(seed);
    for (int i = 0; i < n; ++i) {
        SeasonalParticle p;
        p.x = random.next();
        p.y = random.next();
        p.speed = 0.65 + 0.7 * random.next();
        p.radius = 0.8 + 1.8 * random.next();
        p.phase = 2 * std::numbers::pi * random.next();
        p.color = std::min(static_cast<int>(std::floor(6 * random.next())), 5);
        particles.push_back(p);
    }
    return particles;
}

double SeasonalParticleMotion::usableTime(double motionTime) {
    return std::isfinite(motionTime) && motionTime >= 0 ? motionTime : 0;
}

SeasonalPoint SeasonalParticleMotion::position(const SeasonalParticle& particle, double fallSpeed, SeasonalSize size,
                                               double motionTime) {
    const double width = size.width;
    const double height = size.height;
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return {};
    const double m = usableTime(motionTime);
    // The fraction is taken toward minus infinity (y - floor(y)), so a particle that has fallen past
    // the bottom comes back in at the top rather than dropping below the view.
    const double fall = particle.y - particle.speed * fallSpeed * m / (height + 20);
    const double fraction = fall - std::floor(fall);
    const double sway = 14 * std::sin(0.32 * m + particle.phase) + 9 * std::sin(0.11 * m + particle.phase);
    double x = std::fmod(sway + particle.x * width, width + 20);
    if (x < -10) x += width + 20;
    return {x, fraction * (height + 20) - 10};
}

} // namespace tumbletoe
