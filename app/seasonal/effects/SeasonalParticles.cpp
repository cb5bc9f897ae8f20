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

namespace {

bool usable(SeasonalSize size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

// The home swayed by the two drifts, unwrapped.
double swayed(const SeasonalParticle& particle, double width, double m) {
    return 14 * std::sin(0.32 * m + particle.phase) + 9 * std::sin(0.11 * m + particle.phase) + particle.x * width;
}

// The height after the fall, wrapped round 10 points beyond the bottom and the top. The fraction is
// taken toward minus infinity (y - floor(y)), so a particle that has fallen past the bottom comes
// back in at the top rather than dropping below the view.
double fallen(const SeasonalParticle& particle, double fallSpeed, double height, double m) {
    const double fall = particle.y - particle.speed * fallSpeed * m / (height + 20);
    return (fall - std::floor(fall)) * (height + 20) - 10;
}

} // namespace

SeasonalPoint SeasonalParticleMotion::position(const SeasonalParticle& particle, double fallSpeed, SeasonalSize size,
                                               double motionTime) {
    if (!usable(size)) return {};
    const double m = usableTime(motionTime);
    double x = std::fmod(swayed(particle, size.width, m), size.width + 20);
    if (x < -10) x += size.width + 20;
    return {x, fallen(particle, fallSpeed, size.height, m)};
}

SeasonalPoint SeasonalParticleMotion::snowPosition(const SeasonalParticle& particle, double fallSpeed,
                                                   SeasonalSize size, double time) {
    if (!usable(size)) return {};
    const double t = usableTime(time);
    return {swayed(particle, size.width, t), fallen(particle, fallSpeed, size.height, t)};
}

} // namespace tumbletoe
