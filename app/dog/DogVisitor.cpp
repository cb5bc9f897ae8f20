/*
 * Drives the dog's chase visitor from one behaviour entry to the next. enter resets the shared
 * state and makes a missing model, so it has to run before the first advance of an activity.
 * advance then poses and measures the model once, clears the scene's point against the dog,
 * reports the result to the scene and draws. preyPoint_ links the frames: until advance overwrites
 * it, it holds the point drawn last time, which is where the next sweep starts.
 */
#include "app/dog/DogVisitor.h"

#include "app/behaviour/ChaseScene.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetModelBuilder.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/stage/PetStageSpace.h"
#include "platform/scene/SceneMath.h"

#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

// ---- Measuring ----
constexpr float catMargin = 0.2f;       // added to the visiting cat's half diagonal
constexpr float squirrelMargin = 0.18f; // added to the squirrel's
// An envelope whose radius is this small or smaller counts as unusable, and clear then holds the
// visitor at its previous point.
constexpr float smallestEnvelope = 0.01f;
constexpr double sphereGap = 0.015; // stage units kept between the visitor's sphere and the dog

// ---- The squirrel's run ----
constexpr float hopHeight = 0.15f;
constexpr float bodyPitch = 0.07f; // radians, with the stride
constexpr float bodyRoll = 0.025f; // radians, at half the stride's rate
constexpr float headPitch = -0.035f;
constexpr float headYaw = 0.18f;       // looking about, at sin(1.1 t)
// With amount 1 the yaw swing shrinks from 0.18 to 0.18 * (1 - 0.6) = 0.072 radians.
constexpr float headYawRunning = 0.6f; // of it lost at full running amount
constexpr float headRoll = 0.045f;     // at sin(1.5 t)
constexpr float limbSwing = 0.5f;      // radians; front and hind legs in opposition
constexpr float tailWaveRate = 2.8f;   // radians per second
constexpr float tailSway = 0.08f;      // across the body, growing towards the tip
// A link direction shorter than this is replaced by up, since dividing by a length near zero would
// give a meaningless rotation.
constexpr float shortestTailChord = 0.0001f;

constexpr glm::vec3 up{0.0f, 1.0f, 0.0f};

bool chasing(PetAction action) { return action == PetAction::squirrel || action == PetAction::catChase; }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A yaw of h turns about the up axis.
glm::vec3 yawed(glm::vec3 v, float yaw) { return platform::quaternion(yaw, up) * v; }

// The view-plane point of a stage point.
glm::dvec3 viewPlane(glm::vec3 p) {
    // Height enters with a minus sign, so a higher stage point gets a smaller second coordinate,
    // in line with window points that grow downward.
    return {p.x, static_cast<double>(PetStageSpace::sinPitch * p.z - PetStageSpace::cosPitch * p.y), 0.0};
}

} // namespace

// The world is held by reference, so that entity must outlive this object.
DogVisitor::DogVisitor(platform::Entity& world, Silhouette silhouette, VisitingCat::Maker makeCat)
    : world_(world), silhouette_(std::move(silhouette)), makeCat_(std::move(makeCat)) {}

// An action other than catChase gets the squirrel's scale. For a dog drawn at size 1 the cat comes
// out at 0.52 and the squirrel at 0.88.
float DogVisitor::visitorSize(PetAction action, float renderedSize) {
    return renderedSize * (action == PetAction::catChase ? catScale : squirrelScale);
}

DogVisitor::Entry DogVisitor::enter(const CatBehavior& behavior, const CatGeometry& geometry,
                                    const CatMaterialLibrary& materials) {
    Entry entry;
    // The next activity may bring the other animal, so advance has to measure again.
    preyEnvelope_.reset();
    if (const ChaseScene* scene = behavior.chaseScene()) {
        preyPoint_ = scene->visitor.point;
        preyHeading_ = scene->visitor.yaw;
    }
    preyViewport_ = {static_cast<float>(behavior.width()), static_cast<float>(behavior.height())};
    if (visitor_) visitor_->resetGait();

    const PetAction action = behavior.state().action;
    // A squirrel kept from an earlier chase skips this block, and the entry then reports 0
    // triangles.
    if (action == PetAction::squirrel && !prey_) {
        PetPerformanceCapture::measure(PetPerformanceCapture::Section::visitorSetup,
                                       [&] { prey_ = std::make_unique<PetSquirrel>(world_, geometry, materials); });
        entry.squirrelTriangles = prey_->builder().triangles();
    }
    if (action == PetAction::catChase && !visitor_) {
        PetPerformanceCapture::measure(PetPerformanceCapture::Section::visitorSetup, [&] {
            // A failed build must not stop the dog's own activity. The exception ends here,
            // visitor_ stays empty, and the next cat-chase entry tries again.
            try {
                if (makeCat_) visitor_ = makeCat_(world_);
            } catch (const std::exception&) {
                visitor_.reset();
            }
            // Covers a maker that threw, one that returned nothing and one that was not given, all
            // with the same message.
            if (!visitor_) entry.error = visitorFailure;
        });
    }
    return entry;
}

void DogVisitor::advance(CatBehavior& behavior, float delta, float motion, float renderedSize) {
    ChaseScene* scene = behavior.chaseScene();
    const PetAction action = behavior.state().action;
    if (!scene || !chasing(action)) {
        hide();
        return;
    }

    // A window resize moves last frame's point with the window.
    glm::vec2 previous = preyPoint_;
    const glm::vec2 viewport(static_cast<float>(behavior.width()), static_cast<float>(behavior.height()));
    // Example: a point at (400, 300) in an 800 x 600 window becomes (800, 300) when the window
    // grows to 1600 x 600. Without this the sweep in clear would start from a place the visitor no
    // longer occupies on screen. A stored size of zero is skipped because it would be a divisor.
    if (preyViewport_ != viewport && preyViewport_.x > 0 && preyViewport_.y > 0) {
        previous = preyPoint_ * viewport / preyViewport_;
    }
    preyViewport_ = viewport;

    preyHeading_ = scene->visitor.yaw;
    preyPoint_ = scene->visitor.point;

    // Runs on the first frame after enter, and again on later frames for as long as no bounds
    // could be taken.
    if (!preyEnvelope_) {
        // Posed where it stands, then measured in its own space.
        draw(behavior, 0, motion, renderedSize);
        std::optional<platform::BoundingBox> bounds;
        float margin = 0;
        if (action == PetAction::catChase && visitor_) {
            bounds = visitor_->visitorBounds();
            margin = catMargin;
        } else if (prey_) {
            bounds = prey_->root->visualBounds(true, prey_->root.get(), false);
            margin = squirrelMargin;
        }
        // Half the box diagonal reaches the corners, so the sphere holds the box at any yaw.
        // Extents with a length of 1.0 give a cat 0.5 + 0.2 = 0.7 in unscaled model units, which
        // is 0.364 stage units at a dog size of 1.
        if (bounds) preyEnvelope_ = Envelope{bounds->center(), 0.5f * glm::length(bounds->extents()) + margin};
        previous = preyPoint_; // the first frame sweeps no distance
        // The measuring draw already ran the cat's update, so its gait starts over before this
        // frame's real draw.
        if (visitor_) visitor_->resetGait();
    }

    // A completed scene keeps its own point, as draw hides the visitor then anyway.
    if (!scene->completed) preyPoint_ = clear(preyPoint_, previous, behavior, renderedSize);

    if (preyEnvelope_) {
        const float s = visitorSize(action, renderedSize);
        // The envelope centre is in model space, so it is turned by the heading and scaled before
        // it can serve as an offset from the drawn point.
        const glm::vec3 c = yawed(preyEnvelope_->center, preyHeading_);
        const glm::dvec2 offset(
            57.0 * static_cast<double>(s * c.x),
            57.0 * static_cast<double>(PetStageSpace::sinPitch * s * c.z - PetStageSpace::cosPitch * s * c.y));
        // The scene works in window points: an envelope radius of 0.7 at scale 0.52 becomes 57 *
        // 0.364, about 20.7. The sphere gap is left out here.
        const double radius = 57.0 * static_cast<double>(s * preyEnvelope_->radius);
        scene->resolveVisitor(preyPoint_, offset, radius, delta);
    }

    draw(behavior, delta, motion, renderedSize);
}

glm::vec2 DogVisitor::clear(glm::vec2 point, glm::vec2 previous, const CatBehavior& behavior,
                            float renderedSize) const {
    if (!preyEnvelope_) return point;
    const Envelope& envelope = *preyEnvelope_;
    // A sphere that is not finite or has almost no size cannot be swept, so the visitor stays
    // where it was instead of passing through the dog.
    if (!finite(envelope.center) || !std::isfinite(envelope.radius) || envelope.radius <= smallestEnvelope) {
        return previous;
    }
    const double width = behavior.width();
    const double height = behavior.height();
    const float s = visitorSize(behavior.state().action, renderedSize);
    // The gap is added after scaling, so it stays 0.015 stage units whatever size the visitor has.
    const double radius = static_cast<double>(envelope.radius * s) + sphereGap;
    // Both ends of the sweep use the current heading, so the sphere's path is a plain translation.
    const glm::vec3 offset = s * yawed(envelope.center, preyHeading_);
    const glm::dvec3 from = viewPlane(PetStageSpace::point(previous, width, height) + offset);
    const glm::dvec3 to = viewPlane(PetStageSpace::point(point, width, height) + offset);
    const std::span<const PetContact::Volume> volumes =
        silhouette_ ? silhouette_() : std::span<const PetContact::Volume>();
    const PetContact::Motion moved = PetContact::moveSphere(from, to, radius, volumes);
    // The sweep moved the sphere's centre. Taking the projected offset away again leaves the
    // model's own point, which is then scaled back to window points around the window's middle.
    const glm::vec3 d = glm::vec3(moved.point) - glm::vec3(viewPlane(offset));
    return {static_cast<float>(width) / 2 + PetStageSpace::pixelsPerUnit * d.x,
            static_cast<float>(height) / 2 + PetStageSpace::pixelsPerUnit * d.y};
}

void DogVisitor::draw(const CatBehavior& behavior, float delta, float motion, float renderedSize) {
    const ChaseScene* scene = behavior.chaseScene();
    if (!scene || scene->completed) {
        hide();
        return;
    }
    const CatBehavior::State& state = behavior.state();
    const float size = visitorSize(state.action, renderedSize);

    // The squirrel is hidden before the check for a cat, so one left from an earlier chase
    // disappears even when no cat could be made.
    if (state.action != PetAction::squirrel) {
        if (prey_) petkit::enable(*prey_->root, false);
        if (!visitor_) return;
        visitor_->updateVisitor(preyPoint_, behavior.width(), behavior.height(), preyHeading_, size,
                                static_cast<float>(state.clock), delta, scene->visitor.turnRate, motion);
        return;
    }

    if (!prey_) {
        if (visitor_) petkit::enable(visitor_->visitorWorld(), false);
        return;
    }
    petkit::enable(*prey_->root, true);
    placePetEntity(*prey_->root, PetStageSpace::point(preyPoint_, behavior.width(), behavior.height()), size,
                   preyHeading_);

    constexpr float pi = std::numbers::pi_v<float>;
    // Just the fraction of the cycle counts: 3.25 gives theta = pi / 2, the top of the hop.
    const float theta = 2 * pi * static_cast<float>(std::fmod(scene->presentedCycle, 1.0));
    const float amount = scene->presentedAmount;
    const float m = motion;
    const float clock = static_cast<float>(state.clock);

    // One hop per stride; the body rocks with the stride even when the steps are stilled.
    glm::vec3 bodyAt = prey_->body->position();
    // The sine is cut off at zero, so the squirrel is in the air for the first half of a stride
    // and on the ground for the second.
    bodyAt.y = hopHeight * std::max(std::sin(theta), 0.0f) * amount * m;
    petkit::place(*prey_->body, bodyAt);
    petkit::turn(*prey_->body, PetModelBuilder::rotation(bodyPitch * std::sin(theta) * amount, 0,
                                                         bodyRoll * std::sin(theta / 2) * amount));
    // It looks about more while standing than while running.
    petkit::turn(*prey_->head,
                 PetModelBuilder::rotation(headPitch, headYaw * std::sin(1.1f * clock) * (1 - headYawRunning * amount),
                                           headRoll * std::sin(1.5f * clock)));
    for (std::size_t i = 0; i < prey_->limbs().size(); ++i) {
        // The front pair runs half a turn behind the hind pair. At a cycle of 0.25 with full
        // amount and motion, the front limbs stand at -0.5 radians and the hind ones at +0.5.
        const float k = i < 2 ? pi : 0.0f;
        petkit::turn(*prey_->limbs()[i], PetModelBuilder::rotation(limbSwing * std::sin(theta + k) * amount * m, 0, 0));
    }

    // A wave running up the tail that grows towards its tip.
    const float t = tailWaveRate * clock;
    // The factor v keeps the base still and gives the tip the full sway. Subtracting v delays the
    // phase along the tail, so the wave travels from base to tip.
    const auto sway = [&](float v) { return tailSway * m * v * std::sin(t - v); };
    for (const PetSquirrel::TailLink& link : prey_->tailLinks()) {
        const glm::vec3 position(sway(link.u), link.center.y, link.center.z);
        // The link leans along the bent curve: its x comes from the sway at both ends of the link,
        // while y and z keep the rest tangent.
        glm::vec3 direction(sway(link.upper) - sway(link.lower), link.tangent.y, link.tangent.z);
        const float length = glm::length(direction);
        direction = length > shortestTailChord ? direction / length : up;
        petkit::setTransform(*link.model,
                             platform::Transform(link.scale, platform::quaternion(up, direction), position));
    }

    if (visitor_) petkit::enable(visitor_->visitorWorld(), false);
}

void DogVisitor::hide() {
    if (prey_) petkit::enable(*prey_->root, false);
    if (visitor_) petkit::enable(visitor_->visitorWorld(), false);
}

void DogVisitor::detach() {
    if (visitor_) visitor_->destroy();
}

} // namespace tumbletoe
