// The baby's shapes: the deformation of each body part, the face relief and depth, and the mesh
// cache.
#include "app/baby/BabyGeometry.h"

#include "app/baby/BabyPose.h"
#include "app/baby/BabyRigTuning.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tumbletoe {

namespace {

constexpr float pi = 3.14159265358979f;

// A Gaussian bump of centre c and width w.
float bump(float v, float c, float w) {
    // Since the distance is divided by w before squaring, the bump is 1 at c and has fallen to
    // 1/e, about 0.37, at a distance of w on either side. A zero w would divide by zero.
    const float t = (v - c) / w;
    return std::exp(-(t * t));
}

// How much wider than its radius the head is at unit-sphere height y: a little around the cheeks,
// narrower towards the chin.
float headWidth(float y) {
    // Clamping to the lower half keeps the chin term from narrowing the crown. At y = -0.31 the
    // width is 1 + 0.05 - 0.09 * 0.0961, about 1.041; at the bottom pole it is about 0.91.
    const float below = std::max(-y, 0.0f);
    return 1.0f + 0.05f * bump(y, -0.31f, 0.31f) - 0.09f * below * below;
}

// The order must match both the enum and BabyShape::all: rawValue indexes this table by the enum's
// number, and fromRawValue carries an index found here over to all.
constexpr std::array<std::string_view, 15> rawValues{"head",    "body",      "onesie",   "diaper", "ear",
                                                     "eye",     "rightHand", "leftHand", "foot",   "upperArm",
                                                     "forearm", "thigh",     "shin",     "sleeve", "shorts"};

// A capsule along y of rest length `length` between its cap centres, radius low at -y and high at
// +y, with a bulge in the middle.
glm::vec3 segmentPoint(glm::vec3 p, const BabyShape::Segment& s) {
    // The band |y| <= 0.58 of the sphere becomes the shaft, with u running from 0 to 1 along it.
    // The 0.42 left at each end becomes a cap, with a running from 0 at its rim to 1 at the pole.
    const float u = std::clamp((p.y + 0.58f) / 1.16f, 0.0f, 1.0f);
    const float smooth = u * u * (3.0f - 2.0f * u);
    const float a = std::clamp((std::abs(p.y) - 0.58f) / 0.42f, 0.0f, 1.0f);
    const float sign = p.y < 0 ? -1.0f : 1.0f;
    const float cap = p.y < 0 ? s.lowRadius : s.highRadius;
    const float y = sign * cap * a + (u - 0.5f) * s.length;
    const float swell = std::sin(pi * u);
    // Both the smoothstep and the squared sine are level at u = 0 and u = 1, so the shaft meets
    // each cap at exactly that cap's radius and without a crease.
    const float radius = s.lowRadius + (s.highRadius - s.lowRadius) * smooth + s.bulge * swell * swell;
    // Dividing by the point's own distance from the axis leaves only its direction, which is then
    // scaled to the wanted radius. The lower bound avoids a division by zero at the poles, where
    // the ring closes to a point anyway.
    const float ring = std::sqrt(std::max(1.0f - a * a, 0.0f)) * radius /
                       std::max(std::sqrt(std::max(1.0f - p.y * p.y, 0.0f)), 0.00001f);
    return {p.x * ring, y, p.z * ring};
}

} // namespace

std::optional<BabyShape> BabyShape::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == raw) return BabyShape(all[i]);
    return std::nullopt;
}

std::string_view BabyShape::rawValue() const { return rawValues[std::size_t(value_)]; }

// The caps lie outside the rest length, so a part is longer than its length by both radii: the
// upper arm spans upperArmLength + 0.133 + 0.118.
BabyShape::Segment BabyShape::segment() const {
    switch (value_) {
    case upperArm: return {babyrig::upperArmLength, 0.133f, 0.118f, 0.012f};
    case forearm: return {babyrig::forearmLength, 0.116f, 0.081f, 0.013f};
    case thigh: return {babyrig::thighLength, 0.151f, 0.144f, 0.015f};
    case shin: return {babyrig::shinLength, 0.142f, 0.084f, 0.009f};
    case sleeve: return {babyrig::body::sleeveLength, 0.155f, 0.139f, 0.008f};
    case shorts: return {babyrig::body::pantLegLength, 0.184f, 0.158f, 0.009f};
    default: return {};
    }
}

int BabyShape::slices() const {
    switch (value_) {
    case head: return 128;
    case body:
    case onesie:
    case diaper: return 88;
    case ear:
    case eye:
    case rightHand:
    case leftHand:
    case foot: return 64;
    default: return 48;
    }
}

int BabyShape::rings() const {
    switch (value_) {
    case head: return 80;
    case body:
    case onesie:
    case diaper: return 56;
    case ear:
    case eye:
    case rightHand:
    case leftHand:
    case foot: return 40;
    default: return 36;
    }
}

float BabyShape::faceRelief(float x, float y) {
    // Taking |x| lets a single bump serve both cheeks and both hollows; the nose, lip and chin are
    // centred on x = 0.
    const float ax = std::abs(x);
    const float cheekUp = 8.0f * (y + 0.19f);
    const float cheeks = 0.062f * bump(ax, 0.31f, 0.12f) * std::exp(-(cheekUp * cheekUp));
    const float hollows = -0.036f * bump(ax, 0.237f, 0.12f) * bump(y, -0.041f, 0.114f);
    const float nose = 0.033f * bump(x, 0.0f, 0.049f) * bump(y, -0.105f, 0.113f);
    const float lip = 0.071f * bump(x, 0.0f, 0.076f) * bump(y, -0.174f, 0.047f);
    const float chin = 0.023f * bump(x, 0.0f, 0.17f) * bump(y, -0.35f, 0.08f);
    return cheeks + hollows + nose + lip + chin;
}

float BabyShape::faceDepth(float x, float y) {
    const glm::vec3& r = BabyPose::headRadii();
    // Undoes the head case of sculpt: x and y go back to the unit sphere, s is the z found there,
    // and the last line repeats sculpt's depth formula. A change to either must be made in both,
    // or whatever is laid on the face floats or sinks.
    const float d = y / r.y;
    const float q = x / (headWidth(d) * r.x);
    const float s = std::sqrt(std::max(1.0f - q * q - d * d, 0.0f));
    return r.z * s + faceRelief(x, y) * s * s;
}

glm::vec3 BabyShape::sculpt(glm::vec3 p) const {
    const float x = p.x, y = p.y, z = p.z;
    // Zero on the back half, so the features scaled by its powers appear only on the front and
    // fade out towards the side outline.
    const float front = std::max(z, 0.0f);
    switch (value_) {
    case head: {
        const glm::vec3& r = BabyPose::headRadii();
        const float hx = r.x * headWidth(y) * x;
        const float hy = r.y * y;
        return {hx, hy, r.z * z + faceRelief(hx, hy) * front * front};
    }
    case body: {
        const float f = bump(y, -0.23f, 0.53f);
        const float s = bump(y, 0.52f, 0.34f);
        return {x * (1.0f + 0.08f * f + 0.1f * s), y, z * (0.94f + 0.08f * f)};
    }
    case onesie: {
        const float m = bump(y, -0.14f, 0.47f);
        const float l = bump(y, -0.56f, 0.34f);
        const float u = bump(y, 0.52f, 0.3f);
        // Unlike the body and the diaper, which stay near unit size, the onesie comes out at its
        // final proportions: its y runs from -0.563 to 0.463.
        return {x * (0.363f + 0.027f * m + 0.051f * l + 0.033f * u), 0.513f * y - 0.05f,
                z * (0.281f + 0.027f * m + 0.054f * l)};
    }
    case diaper: {
        const float e = bump(y, 0.38f, 0.37f);
        return {x * (1.0f + 0.15f * e + 0.065f * y), y, z * (0.99f + 0.05f * e)};
    }
    case ear: {
        const float a = bump(x, -0.09f, 0.53f) * bump(y, 0.07f, 0.56f);
        const float b = bump(y, -0.6f, 0.32f);
        // The squared front presses a dish into the front face alone, and 0.09 * y leans the ear
        // sideways with height.
        return {x * (1.0f - 0.1f * b) + 0.09f * y, y, z - 0.43f * a * front * front};
    }
    case eye: return p;
    case rightHand:
    case leftHand: {
        // Puts the thumb at x = -0.78 on the right hand and at +0.78 on the left, and pushes it
        // outwards on that side.
        const float side = value_ == rightHand ? -1.0f : 1.0f;
        const float thumb = bump(side * x, 0.78f, 0.32f) * bump(z, 0.34f, 0.47f);
        const float ridges = 0.55f + 0.45f * std::cos(14.0f * (x + 0.12f));
        const float f2 = front * front;
        return {0.1f * x + 0.03f * side * thumb, 0.105f * y, 0.132f * z + 0.009f * ridges * f2 * f2 + 0.012f * thumb};
    }
    case foot: {
        const float ridges = 0.55f + 0.45f * std::cos(16.0f * (x + 0.1f));
        // Fills out the underside without moving its ends: y = -0.5 becomes -0.545, while 0 and -1
        // stay put.
        const float sole = y < 0 ? y - 0.36f * y * y * (1.0f + y) : y;
        const float f2 = front * front;
        return {x * (0.108f + 0.018f * front), 0.091f * sole, 0.176f * z + 0.009f * ridges * f2 * f2 * front};
    }
    default: return segmentPoint(p, segment());
    }
}

BabyGeometry::BabyGeometry(CatGeometry::MeshMaker make) : make_(std::move(make)) {}

CatMesh BabyGeometry::mesh(BabyShape shape) {
    if (const auto found = meshes_.find(shape); found != meshes_.end()) return found->second;
    CatMesh made = CatGeometry::sculptedSphere(
        "baby-" + std::string(shape.rawValue()), shape.slices(), shape.rings(),
        [shape](glm::vec3 p) { return shape.sculpt(p); }, make_);
    // Stored only after generation has returned, so an exception leaves no entry behind.
    return meshes_.emplace(shape, std::move(made)).first->second;
}

void BabyGeometry::releaseAll() { std::map<BabyShape::Value, CatMesh>().swap(meshes_); }

} // namespace tumbletoe
