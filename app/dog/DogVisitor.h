#pragma once

#include "app/behaviour/CatBehavior.h"
#include "app/contact/PetContact.h"
#include "app/dog/PetSquirrel.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/stage/VisitingCat.h"
#include "platform/scene/Entity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

// The animal that visits the dog in its two chase activities, as the dog rig draws it: the squirrel
// of "squirrel" and the visiting cat of "cat-chase", each made under the rig's world the first time
// its activity starts and then kept, hidden outside its chase. The behaviour's chase scene plans
// where the visitor goes; every frame this takes the scene's point, keeps the visitor's outline
// from passing through the dog's outline as seen in the window, hands the cleared point and the
// visitor's size back to the scene and draws the visitor there.
//
// Window points have x to the right and y downward; 57 of them make a stage unit. The view plane
// is the window's own plane in stage units: a stage point p lies at
// (p.x, 0.2859522 p.z - 0.9582439 p.y, 0) on it. Main thread only.
class DogVisitor {
public:
    // The dog's silhouette volumes for this frame, in the view plane; asked for only while a
    // visitor is being cleared. The storage stays the rig's (no list is made per frame here).
    using Silhouette = std::function<std::span<const PetContact::Volume>()>;

    // A sphere around the visitor's model in its own unscaled model space.
    struct Envelope {
        glm::vec3 center{0.0f};
        float radius = 0;
    };

    // What a new behaviour entry made.
    struct Entry {
        // Triangles of a squirrel made now (the visiting cat reports its own).
        std::int64_t squirrelTriangles = 0;
        // Set when the visiting cat could not be built; it is tried again at the next entry.
        std::optional<std::string> error;
    };

    static constexpr const char* visitorFailure =
        "The visiting cat could not be prepared. Pet graphics will retry automatically.";
    // The visitor's size relative to the dog's.
    static constexpr float catScale = 0.52f;
    static constexpr float squirrelScale = 0.88f;

    // world: the rig's top entity, parent of both visitors; makeCat makes the visiting cat there
    // (none: "cat-chase" shows no cat and reports it as a visitor failure).
    DogVisitor(platform::Entity& world, Silhouette silhouette, VisitingCat::Maker makeCat);
    DogVisitor(const DogVisitor&) = delete;
    DogVisitor& operator=(const DogVisitor&) = delete;

    // The visitor's side of the rig's reset at a new behaviour entry: forgets the envelope, takes
    // the scene's point and heading and the window size, resets the visiting cat's gait, and makes
    // the squirrel or the cat the first time its activity starts (timed as visitor setup while a
    // performance capture runs).
    Entry enter(const CatBehavior& behavior, const CatGeometry& geometry, const CatMaterialLibrary& materials);

    // The frame's step, after the dog's own pose: delta is the frame step (0 to 0.05 s, 0 while
    // paused), motion (0 to 1) scales the visitor's stepping movements, renderedSize is the dog's
    // size this frame.
    void advance(CatBehavior& behavior, float delta, float motion, float renderedSize);
    // The window point to draw the visitor at, given the one the scene proposes and the one drawn
    // at the previous frame: the visitor's sphere slid from there towards the proposal, stopped and
    // deflected by the dog's silhouette.
    glm::vec2 clear(glm::vec2 point, glm::vec2 previous, const CatBehavior& behavior, float renderedSize) const;
    // Places, poses, shows or hides the two visitors.
    void draw(const CatBehavior& behavior, float delta, float motion, float renderedSize);

    // Hides the squirrel and the visiting cat.
    void hide();
    // Takes the visiting cat's world out of the scene (the rig's teardown).
    void detach();

    // The size a visitor is drawn at for the action, given the dog's.
    static float visitorSize(PetAction action, float renderedSize);

    // The squirrel and the visiting cat once made (none before their first activity).
    const PetSquirrel* prey() const { return prey_.get(); }
    const VisitingCat* visitor() const { return visitor_.get(); }
    // Where the visitor is drawn this frame (window points).
    glm::vec2 preyPoint() const { return preyPoint_; }
    // Its yaw, radians about the up axis.
    float preyHeading() const { return preyHeading_; }
    // Measured on the first frame of an entry with a model.
    const std::optional<Envelope>& preyEnvelope() const { return preyEnvelope_; }
    // The window size of the previous frame.
    glm::vec2 preyViewport() const { return preyViewport_; }

private:
    friend class DogRigProbe;

    std::unique_ptr<PetSquirrel> prey_;
    std::unique_ptr<VisitingCat> visitor_;
    glm::vec2 preyPoint_{0.0f};
    float preyHeading_ = 0;
    std::optional<Envelope> preyEnvelope_;
    glm::vec2 preyViewport_{0.0f};
    platform::Entity& world_;
    Silhouette silhouette_;
    VisitingCat::Maker makeCat_;
};

} // namespace tumbletoe
