#pragma once

#include "app/behaviour/PetCatalog.h"

#include <glm/vec3.hpp>

#include <array>

// Where the dog rig holds its joints and body-part carriers at rest, in one place: the rig poses
// its live joints from these numbers, and the breed model generator bakes the same numbers into
// each breed's skeleton and lays the skin over the same carriers. Every value is formed from the
// breed table's double-precision proportions as the rig forms it and stored as a 32-bit float.
namespace tumbletoe::DogRestPose {

// The parent index of each joint of DogSkinFormat::jointNames, the order a generated skeleton
// keeps (-1 for the spine).
const std::array<int, 17>& jointParents();

// The lateral sign of leg i (-1 left, +1 right) and whether it is a fore leg.
float legSide(int leg);
bool isForeLeg(int leg);

// The spine joint in the rig's root space: (0, bodyHeight, 0).
glm::vec3 spinePosition(const DogMorphology& breed);
// The head joint at rest in the spine's space: (0, 0.84 headHeight, 0.62 headDepth + shoulder).
glm::vec3 headPosition(const DogMorphology& breed);
// The tail root in the spine's space: (0, 0.12, -0.88 bodyDepth).
glm::vec3 tailPosition(const DogMorphology& breed);
// Hip (fore legs: shoulder) joint of leg i in the spine's space.
glm::vec3 hipPosition(const DogMorphology& breed, int leg);
// The upper and lower bone lengths, 0.57 and 0.59 legLength; the knee hangs the upper length below
// the hip and the ankle the lower length below the knee (bones along -y at rest).
float upperLegLength(const DogMorphology& breed);
float lowerLegLength(const DogMorphology& breed);
glm::vec3 kneeOffset(const DogMorphology& breed);
glm::vec3 ankleOffset(const DogMorphology& breed);

// A mesh-less carrier: its place in its parent joint's space and the scale of the unit shape it
// stands for.
struct Carrier {
    glm::vec3 position{0.0f};
    glm::vec3 scale{1.0f};
};

// Under the spine: the torso at (0, 0, -0.12), scale (W, 0.88 W, D); the neck's rest scale.
Carrier torso(const DogMorphology& breed);
Carrier neck(const DogMorphology& breed);
// Under the head: the skull, scaled by the catalogue's head visual scale; the upper muzzle; the
// jaw pivot (position only) and the lower jaw model under that pivot.
Carrier skull(const DogMorphology& breed, glm::vec3 headVisualScale);
Carrier upperMuzzle(const DogMorphology& breed);
glm::vec3 jawPivot(const DogMorphology& breed);
Carrier lowerJaw(const DogMorphology& breed);
// Under each ankle: the paw carrier, (0, 0, 0.055) scaled (w, k, 1.37 w), with the sole thickness
// k 0.115 for short legs (legLength below 0.65), 0.145 otherwise, and w = 0.34 W + 0.03.
Carrier paw(const DogMorphology& breed);

// The neck at rest, between the shoulder point (0, 0.17, 0.72 shoulder) and the head's neck point
// head + (0, -0.48 headHeight, -0.32 headDepth) with the head unturned, in the spine's space.
glm::vec3 shoulderPoint(const DogMorphology& breed);
glm::vec3 headNeckPoint(const DogMorphology& breed);

} // namespace tumbletoe::DogRestPose
