/*
 * Turns a breed's proportions into the rest positions of the joints and the place and scale of the
 * body carriers. The functions keep no state beyond one constant parent table, so they can be
 * called in any order and give equal results for equal breeds. Positions are relative to a parent:
 * hips, head and tail to the spine, knees to hips, the lower jaw to its pivot.
 */
#include "app/dog/DogRestPose.h"

namespace tumbletoe::DogRestPose {

namespace {

// Products written inside f() are worked out in double and rounded once; those outside round each
// factor first. Regrouping them can change the last bits of a value.
float f(double value) { return static_cast<float>(value); }

} // namespace

const std::array<int, 17>& jointParents() {
    // A parent's index is lower than its child's, so one forward pass can compose the joints.
    // Three-joint chains start at 5, 8, 11 and 14, hanging from joint 0.
    static const std::array<int, 17> parents{-1, 0, 1, 1, 0, 0, 5, 6, 0, 8, 9, 0, 11, 12, 0, 14, 15};
    return parents;
}

float legSide(int leg) { return leg % 2 == 0 ? -1.0f : 1.0f; }

bool isForeLeg(int leg) { return leg < 2; }

glm::vec3 spinePosition(const DogMorphology& breed) { return {0.0f, f(breed.bodyHeight), 0.0f}; }

glm::vec3 headPosition(const DogMorphology& breed) {
    return {0.0f, f(0.84 * breed.headHeight), f(0.62 * breed.headDepth + breed.shoulder)};
}

glm::vec3 tailPosition(const DogMorphology& breed) { return {0.0f, 0.12f, f(-0.88 * breed.bodyDepth)}; }

// Hind legs stand wider than fore legs: a bodyWidth of 0.5 gives a half track of 0.36, so x is
// 0.3024 in front and 0.3384 behind.
glm::vec3 hipPosition(const DogMorphology& breed, int leg) {
    const bool fore = isForeLeg(leg);
    const float halfTrack = f(0.72 * breed.bodyWidth);
    return {legSide(leg) * halfTrack * (fore ? 0.84f : 0.94f), -0.075f, fore ? f(breed.shoulder) : f(breed.hip)};
}

float upperLegLength(const DogMorphology& breed) { return 0.57f * f(breed.legLength); }

float lowerLegLength(const DogMorphology& breed) { return 0.59f * f(breed.legLength); }

glm::vec3 kneeOffset(const DogMorphology& breed) { return {0.0f, -upperLegLength(breed), 0.0f}; }

glm::vec3 ankleOffset(const DogMorphology& breed) { return {0.0f, -lowerLegLength(breed), 0.0f}; }

Carrier torso(const DogMorphology& breed) {
    const float W = f(breed.bodyWidth), D = f(breed.bodyDepth);
    return {{0.0f, 0.0f, -0.12f}, {W, 0.88f * W, D}};
}

Carrier neck(const DogMorphology& breed) {
    const float hw = f(breed.headWidth), hh = f(breed.headHeight), hd = f(breed.headDepth);
    return {{0.0f, 0.0f, 0.0f}, {0.76f * hw, 0.8f * hh, 0.73f * hd}};
}

Carrier skull(const DogMorphology& breed, glm::vec3 headVisualScale) {
    return {{0.0f, 0.0f, 0.0f},
            {headVisualScale.x * f(breed.headWidth), headVisualScale.y * f(breed.headHeight),
             headVisualScale.z * f(breed.headDepth)}};
}

Carrier upperMuzzle(const DogMorphology& breed) {
    const float hw = f(breed.headWidth), hh = f(breed.headHeight), hd = f(breed.headDepth), m = f(breed.muzzle);
    return {{0.0f, -0.31f * hh, 0.73f * hd + 0.25f * m}, {0.67f * hw, 0.31f * hh, 0.74f * m}};
}

glm::vec3 jawPivot(const DogMorphology& breed) {
    return {0.0f, -0.47f * f(breed.headHeight), 0.78f * f(breed.headDepth)};
}

// The position is relative to jawPivot(), so with the jaw unturned its centre lies at -0.47 +
// 0.045 = -0.425 headHeight in head space.
Carrier lowerJaw(const DogMorphology& breed) {
    const float hw = f(breed.headWidth), hh = f(breed.headHeight), m = f(breed.muzzle);
    return {{0.0f, 0.045f * hh, 0.35f * m}, {0.42f * hw, 0.185f * hh, 0.52f * m}};
}

Carrier paw(const DogMorphology& breed) {
    // The comparison is strict, so a legLength of exactly 0.65 takes the thicker sole.
    const float k = breed.legLength < 0.65 ? 0.115f : 0.145f;
    const float w = 0.34f * f(breed.bodyWidth) + 0.03f;
    return {{0.0f, 0.0f, 0.055f}, {w, k, 1.37f * w}};
}

glm::vec3 shoulderPoint(const DogMorphology& breed) { return {0.0f, 0.17f, 0.72f * f(breed.shoulder)}; }

glm::vec3 headNeckPoint(const DogMorphology& breed) {
    return headPosition(breed) + glm::vec3(0.0f, -0.48f * f(breed.headHeight), -0.32f * f(breed.headDepth));
}

} // namespace tumbletoe::DogRestPose
