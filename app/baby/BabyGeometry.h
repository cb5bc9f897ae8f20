#pragma once
// The baby's fifteen body-part shapes and their meshes. There is no model file: each part is the
// unit sphere bent by a closed-form deformation (sculpt), generated once per BabyGeometry at a
// resolution fixed per shape. The face relief and its inverse, the face depth, let the hair and
// the mouth sit on the sculpted face. Main thread only.
#include "app/modelkit/CatGeometry.h"

#include <array>
#include <map>
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

namespace tumbletoe {

// Coordinates: the unit sphere the sculpted-sphere generator walks, +y up (its polar axis), +z
// to the front (the face looks along +z), x across. A deformed point is in the part's own model
// units; the rig scales and places the parts.
class BabyShape {
public:
    enum Value {
        head,
        body,
        onesie,
        diaper,
        ear,
        eye,
        rightHand,
        leftHand,
        foot,
        upperArm,
        forearm,
        thigh,
        shin,
        sleeve,
        shorts
    };

    static constexpr std::array<Value, 15> all{head, body,     onesie,  diaper, ear,  eye,    rightHand, leftHand,
                                               foot, upperArm, forearm, thigh,  shin, sleeve, shorts};

    constexpr BabyShape(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The shape for exactly its case name ("head", "rightHand", ...); none otherwise.
    static std::optional<BabyShape> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    // The deformed point of p on the unit sphere. Pure.
    glm::vec3 sculpt(glm::vec3 p) const;

    // The height of the facial features over the plain head ellipsoid at (x, y), head model units.
    static float faceRelief(float x, float y);
    // The z of the sculpted head's front surface at (x, y); 0 outside the head's outline.
    static float faceDepth(float x, float y);

    // The segment shapes: rest length between the cap centres, radii at the -y and +y ends and the
    // bulge in the middle. Zero for the other shapes.
    struct Segment {
        float length = 0;
        float lowRadius = 0;
        float highRadius = 0;
        float bulge = 0;
    };
    Segment segment() const;

    // Slices and rings of the generated mesh.
    int slices() const;
    int rings() const;

private:
    Value value_;
};

// The baby's meshes, one per shape, generated on first request and kept by this cache until
// releaseAll. Whoever builds babies makes one and hands it to every rig that should share the
// meshes. A failed generation is passed on and not remembered: the next request tries again.
// Main thread only.
class BabyGeometry {
public:
    // A cache whose meshes are made through `make` (the platform's generator when empty).
    explicit BabyGeometry(CatGeometry::MeshMaker make = {});

    // The shape's mesh, generated as "baby-" + raw value on first use.
    CatMesh mesh(BabyShape shape);
    // Empties the cache; a rig that still shows a mesh keeps it while it does.
    void releaseAll();
    std::size_t cachedCount() const { return meshes_.size(); }

private:
    CatGeometry::MeshMaker make_;
    std::map<BabyShape::Value, CatMesh> meshes_;
};

} // namespace tumbletoe
