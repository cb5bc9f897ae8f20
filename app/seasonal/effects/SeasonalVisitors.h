#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/effects/SeasonalParticles.h"

#include <cstdint>
#include <optional>

namespace tumbletoe {

// Where and how a moving seasonal character is drawn: its position (origin at the view's lower
// left), a rotation about its centre, a scale in its own axes (x -1 mirrors it) and its opacity.
struct SeasonalActorPose {

    SeasonalPoint position;
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    float opacity = 0;

    friend bool operator==(const SeasonalActorPose&, const SeasonalActorPose&) = default;

    // Out of sight: at the origin, upright, unscaled and transparent.
    static SeasonalActorPose offStage() { return {}; }
};

// A character walking across the bottom of the display from time to time: the leprechaun on
// St Patrick's Day (with a rainbow and a pot of gold fading in where he is heading) and the turkey
// at Thanksgiving. A pure function of the seed and the motion time.
struct SeasonalVisitorFrame {
    enum class Kind { leprechaun, turkey };

    struct Constants {
        double period = 0;   // seconds from one walk's cycle to the next
        double duration = 0; // seconds a walk takes
        double stepRate = 0; // radians a second of the step angle
        double framesPerSecond = 0;
        double baseHeight = 0; // points above the bottom
        double layerSide = 0;  // points
    };
    static Constants constants(Kind kind);

    SeasonalActorPose pose;
    double progress = 0; // 0 to 1 through the walk
    bool leftToRight = true;
    float decorationOpacity = 0; // the rainbow's and the gold's fade
    int walkingFrame = 0;        // 0 to 3

    friend bool operator==(const SeasonalVisitorFrame&, const SeasonalVisitorFrame&) = default;

    // None while the visitor is off stage, on a display narrower than 160 or lower than 180 points
    // (or of a size that is not finite), and for a time that is not finite, negative or from
    // 10^10 s on.
    static std::optional<SeasonalVisitorFrame> make(Kind kind, std::uint64_t seed, SeasonalSize size, double time);
};

// The creatures that fly about on their own: butterflies and the bunny at Easter, bats and ghosts
// at Halloween.
struct SeasonalAmbientMotion {
    enum class Kind { butterfly, bat, ghost };

    // Off stage for a size that is not finite and above 0 or a time that is not finite, negative
    // or from 10^10 s on.
    static SeasonalActorPose creature(Kind kind, const SeasonalParticle& particle, SeasonalSize size, double time);
    // The bunny hops across in 13 s, starting 2 to 6 s into every 43-second cycle; off stage
    // otherwise and for unusable input.
    static SeasonalActorPose bunny(std::uint64_t seed, SeasonalSize size, double time);
};

} // namespace tumbletoe
