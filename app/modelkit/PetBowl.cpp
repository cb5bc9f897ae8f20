/*
 * Builds and animates a serving bowl with its kibble or water, the jug and the hand that holds it,
 * and the jet, droplets, falling kibble and ripples of the pour. The constructor makes the
 * entities once and hides the contents; serve() then poses them for one frame. Motion is worked
 * out from the arguments and not accumulated, so frames may be skipped. Within a frame the order
 * matters: the surface height comes first, then the jug's pose, then the pour, which runs between
 * the two.
 */
#include "app/modelkit/PetBowl.h"

#include "app/behaviour/PetCareTimeline.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetRigContact.h"
#include "platform/scene/SceneMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

// ---- The bowl's numbers -------------------------------------------------------------------

struct Tint {
    std::uint32_t rgb; // sRGB
    float roughness;
    float metallic;
};

// Handed out in turn by index modulo four, to the heap and to the falling kibble alike.
constexpr std::array<Tint, 4> kibbleTints{{
    {0xA87842, 0.89f, 0.0f},
    {0x8B572F, 0.89f, 0.0f},
    {0xC18C53, 0.89f, 0.0f},
    {0x946037, 0.89f, 0.0f},
}};
// The water is a clear, deeper blue than the pale-teal glaze, so that it reads as water in the bowl
// and the pale ripples show on it.
constexpr Tint waterTint{0x4C93C6, 0.1f, 0.06f};
constexpr Tint rippleTint{0xE3F1EE, 0.15f, 0.0f};
constexpr float rippleOpacity = 0.6f;
// The ripple rings: the yarn's ring radius with a tube thick enough to be seen at the desktop's sizes
// (the yarn's strand is a hairline once the ring is scaled down to a ripple).
constexpr float yarnRingRadius = 0.337f; // the shared yarn ring's, which also makes the jug's handle
constexpr float rippleRingRadius = yarnRingRadius;
constexpr float rippleRingTube = 0.03f;
constexpr int rippleRingSegments = 64;
constexpr int rippleRingSides = 6;
constexpr Tint jugTint{0x6C9EAA, 0.24f, 0.0f};

// The heap: kibble l at angle 2.399 l and radius 0.31 sqrt((l mod 21) / 21), in two layers of 21.
constexpr int kibbleCount = 42;
constexpr int kibblesPerLayer = 21;
constexpr float kibbleTurn = 2.399f;
constexpr float heapRadius = 0.31f;
constexpr float heapBase = 0.111f;
constexpr float heapLayer = 0.045f;
constexpr float kibbleTilt = 0.08f; // rotZ(0.08 sin phi)
constexpr glm::vec3 kibbleScale{0.047f, 0.027f, 0.039f};

constexpr glm::vec3 liquidPosition{0.0f, 0.086f, 0.0f};
constexpr glm::vec3 liquidScale{0.34f, 0.006f, 0.34f};

constexpr int rippleCount = 3;
constexpr glm::quat rippleFlat{0.7071068f, 0.7071068f, 0.0f, 0.0f}; // (w, x, y, z): 90 degrees about x

// One mesh of the jug in the jug's own space. The jug is made of shared meshes, a bowl, a ring and
// a sphere, reshaped by uneven scales.
struct JugPart {
    const char* name;
    glm::vec3 position;
    glm::vec3 scale;
};
constexpr JugPart jugBody{"jug body", {0.0f, 0.0f, 0.0f}, {0.6f, 1.85f, 0.6f}};
constexpr JugPart jugHandle{"jug handle", {0.29f, 0.23f, 0.0f}, {0.45f, 0.55f, 1.7f}};
constexpr JugPart jugLip{"jug lip", {-0.24f, 0.405f, 0.0f}, {0.1f, 0.028f, 0.075f}};

// The hand holding the jug: a fist round the handle's outer bar (the ring's far side from the
// body, at the ring's centre height), seen from the side. The hand's x runs down the bar with the
// thumb on top, its back faces the viewer (+z), its fingers point in at the jug and wrap behind
// the bar, the wrist and cuff away from the jug. Uniform scale and curl.
constexpr glm::vec3 handleBar{jugHandle.position.x + yarnRingRadius * jugHandle.scale.x, jugHandle.position.y, 0.0f};
// The right-hand factor acts first: the quarter turn about z sends the hand's x to -y and its y to
// +x. The one about y then leaves -y alone and swings +x round to +z.
const glm::quat fistOnTheBar = platform::quaternion(-std::numbers::pi_v<float> / 2.0f, {0.0f, 1.0f, 0.0f}) *
                               platform::quaternion(-std::numbers::pi_v<float> / 2.0f, {0.0f, 0.0f, 1.0f});
constexpr float handScale = 0.54f;
constexpr float handCurl = 0.65f;

constexpr int dropletCount = 5;
constexpr int fallingKibbleCount = 7;
constexpr glm::vec3 fallingKibbleScale{0.043f, 0.027f, 0.036f};

// Serving, frame by frame.
constexpr float shownLevel = 0.001f;  // contents show above this fill
constexpr float surfaceRise = 0.098f; // surface height = emptySurface + surfaceRise * level
constexpr float liquidRadius = 0.335f;
constexpr float liquidSwell = 0.063f;
constexpr float liquidThickness = 0.006f;
constexpr float pouringWeight = 0.05f;
constexpr float pouringWindow = 0.02f;
constexpr float jugShownAt = 0.01f;
constexpr float jugSmallest = 0.001f;
constexpr float jugTilt = 1.16f;
constexpr float jugTipIn = 1.05f;  // tips in over 1/4 s from here
constexpr float jugTipOut = 2.64f; // and back over jugTipOutLength from here
constexpr float jugTipOutLength = 0.3f;
constexpr float jugRestX = 0.64f;
constexpr float jugSlide = 0.6f;
constexpr float jugHeight = 0.7f;
// Beside the lip. With the jug upright at rest and full size this lies at (0.34, 1.10) in the
// bowl's space; tipped by 1.16 rad it comes to about (0.15, 0.58), over the bowl. Moving the lip
// means moving this too, or the pour starts in mid-air.
constexpr glm::vec3 spout{-0.3f, 0.4f, 0.0f}; // in the jug's space
constexpr float impactX = 0.05f;
constexpr float impactAbove = 0.008f;
constexpr float shortestJet = 0.001f;
constexpr glm::vec2 jetWidth{0.027f, 0.023f}; // x and z, times the pour window
constexpr float dropletRate = 4.7f;
constexpr float dropletTurn = 2.4f;
// The height is multiplied by u (1 - u), which peaks at a quarter, so a droplet rises at most
// 0.045 above the impact.
constexpr glm::vec3 dropletReach{0.12f, 0.18f, 0.11f};
constexpr float dropletSmallest = 0.006f;
constexpr float dropletGrowth = 0.018f;
constexpr float fallRate = 3.1f;
constexpr float fallTurn = 2.4f;
constexpr glm::vec3 fallEnd{0.18f, 0.15f, 0.15f}; // (x sin, y, z cos) of fallTurn * i
constexpr glm::vec3 fallSpin{4.0f, 1.0f, 7.0f};   // rotX(4 u), rotY(i), rotZ(7 u)
constexpr float rippleRate = 1.7f;
constexpr float rippleShownAt = 0.03f;
constexpr float rippleSmallest = 0.12f;
constexpr float rippleGrowth = 0.82f;
constexpr float rippleSwell = 0.38f;
constexpr float rippleFlattest = 0.001f;

// ---------------------------------------------------------------------------------------------

platform::PhysicallyBasedMaterial makeMaterial(const Tint& tint) {
    platform::PhysicallyBasedMaterial material;
    material.baseColor = {platform::Color::rgb(tint.rgb), nullptr};
    material.roughness = {tint.roughness, nullptr};
    material.metallic = {tint.metallic, nullptr};
    return material;
}

// Eases from 0 to 1 with no slope at either end; 0.25 gives 0.156 and 0.5 gives 0.5. The clamp
// makes it hold still outside that range, so callers can pass a raw time ramp.
float smooth(float x) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

// Truncates towards zero, so the result lies in [0, 1) only for x of zero or more; -0.25 stays
// -0.25. The looping phases in serve() therefore count on an age that is not negative.
float frac(float x) { return x - std::trunc(x); }

std::string numbered(const char* name, int i) { return std::string(name) + " " + std::to_string(i); }

} // namespace

PetBowl::PetBowl(const CatGeometry& geometry, const CatMaterialLibrary& materials)
    : root_(std::make_shared<platform::Entity>("serving bowl")), food_(std::make_shared<platform::Entity>("bowl food")),
      water_(std::make_shared<platform::Entity>("bowl water")),
      rippleRing_(CatGeometry::makeTorus(rippleRingRadius, rippleRingTube, rippleRingSegments, rippleRingSides)),
      vessel_(std::make_shared<platform::Entity>("jug")), pouringHand_(geometry) {
    root_->addChild(food_);
    root_->addChild(water_);

    builder_.model(geometry.bowl, materials.ceramic, *root_, {}, glm::vec3(1.0f))->name = "bowl body";

    std::array<platform::PhysicallyBasedMaterial, kibbleTints.size()> kibble;
    for (std::size_t i = 0; i < kibbleTints.size(); ++i) kibble[i] = makeMaterial(kibbleTints[i]);
    for (int l = 0; l < kibbleCount; ++l) {
        // The square root spreads the kibbles evenly by area instead of crowding the middle.
        // Kibble 20 lies at radius 0.31 sqrt(20 / 21) = 0.303 and height 0.111. Kibble 21 starts
        // the upper layer at radius 0 and height 0.156, since l / kibblesPerLayer is an integer
        // division.
        const float phi = kibbleTurn * static_cast<float>(l);
        const float r = heapRadius * std::sqrt(static_cast<float>(l % kibblesPerLayer) / kibblesPerLayer);
        const glm::vec3 position(r * std::cos(phi), heapBase + heapLayer * static_cast<float>(l / kibblesPerLayer),
                                 r * std::sin(phi));
        auto model = builder_.model(geometry.smallSphere, kibble[l % kibble.size()], *food_, position, kibbleScale,
                                    PetModelBuilder::rotation(0.0f, phi, kibbleTilt * std::sin(phi)));
        model->name = numbered("kibble", l);
        kibbles_.push_back(model);
    }

    const platform::PhysicallyBasedMaterial water = makeMaterial(waterTint);
    liquid_ = builder_.model(geometry.mediumSphere, water, *water_, liquidPosition, liquidScale);
    liquid_->name = "water surface";

    platform::PhysicallyBasedMaterial ripple = makeMaterial(rippleTint);
    ripple.blending = platform::Blending::transparent(rippleOpacity);
    for (int i = 0; i < rippleCount; ++i) {
        auto model = builder_.model(rippleRing_, ripple, *water_, {}, glm::vec3(1.0f), rippleFlat);
        model->name = numbered("ripple", i);
        ripples_.push_back(model);
    }

    root_->addChild(vessel_);
    const platform::PhysicallyBasedMaterial jug = makeMaterial(jugTint);
    builder_.model(geometry.bowl, jug, *vessel_, jugBody.position, jugBody.scale)->name = jugBody.name;
    builder_.model(geometry.yarnRing, jug, *vessel_, jugHandle.position, jugHandle.scale)->name = jugHandle.name;
    builder_.model(geometry.mediumSphere, jug, *vessel_, jugLip.position, jugLip.scale)->name = jugLip.name;

    // A point f of the hand lands at position + turn * (scale * f), so the position is the bar
    // less the turned and scaled fist point. The parent is the jug itself and not its handle,
    // whose uneven scale would skew the hand.
    platform::Entity& hand = *pouringHand_.root();
    vessel_->addChild(pouringHand_.root());
    // Placed by its fist onto the bar; as a child of the jug it slides, grows and tips with it.
    hand.setPosition(handleBar - fistOnTheBar * (PetHand::fistPoint * handScale));
    hand.setOrientation(fistOnTheBar);
    hand.setScale(glm::vec3(handScale));
    pouringHand_.curl(handCurl, 0.0f, PetHand::fistBend);

    // The jet, droplets and falling kibble hang from the root and not from the jug, because
    // serve() places them in the bowl's space and they must not tip or shrink with the jug.
    waterJet_ = builder_.model(geometry.mediumSphere, water, *root_, {}, glm::vec3(1.0f));
    waterJet_->name = "water jet";
    for (int i = 0; i < dropletCount; ++i) {
        auto model = builder_.model(geometry.smallSphere, water, *root_, {}, glm::vec3(1.0f));
        model->name = numbered("droplet", i);
        droplets_.push_back(model);
    }
    for (int l = 0; l < fallingKibbleCount; ++l) {
        auto model = builder_.model(geometry.smallSphere, kibble[l % kibble.size()], *root_, {}, fallingKibbleScale);
        model->name = numbered("falling kibble", l);
        fallingKibble_.push_back(model);
    }

    // Has to come last, as it reaches into the models made above.
    hideContents();
}

// Switches off the three containers, then the pour's models, which hang outside them. The flag
// spares a bowl that stays out of sight this work on every frame. serve() clears it before showing
// anything; other code that enables contents must do the same, or the next hide is skipped.
void PetBowl::hideContents() {
    if (contentsHidden_) return;
    contentsHidden_ = true;
    for (platform::Entity* entity : {food_.get(), water_.get(), vessel_.get()}) petkit::enable(*entity, false);
    petkit::enable(*waterJet_, false);
    for (const Models* models : {&droplets_, &fallingKibble_, &ripples_}) {
        for (const auto& model : *models) petkit::enable(*model, false);
    }
    level_ = 0.0f;
    pouring_ = false;
}

// Poses the whole serving for one age and returns the height of the contents' surface, which is
// emptySurface when the bowl itself is disabled. The timeline gives the fill level, the strength
// of the pour and how far the jug is present. The weight decides only whether the jug and the pour
// show; it does not scale them. The lap lets ripples run without a pour.
float PetBowl::serve(float age, float duration, bool drinking, float lap, float weight) {
    if (!root_->isEnabled) {
        hideContents();
        return emptySurface;
    }
    contentsHidden_ = false;

    const PetCareTimeline::Serving s = PetCareTimeline::serving(age, duration, drinking);
    level_ = s.level;
    const bool full = level_ > shownLevel;
    petkit::enable(*food_, full && !drinking);
    petkit::enable(*water_, full && drinking);

    const float h = emptySurface + surfaceRise * level_;
    petkit::place(*liquid_, {liquid_->position().x, h, liquid_->position().z});
    // The disc widens as it rises, from 0.335 when empty to 0.398 at level 1.
    const float across = liquidRadius + liquidSwell * level_;
    petkit::scaleTo(*liquid_, {across, liquidThickness, across});

    // Kibble k appears once the level reaches (k + 1) / 42, so the heap grows in index order: at
    // level 0.5 exactly the lower 21 show, and the last one needs a level of 1.
    const float count = static_cast<float>(kibbles_.size());
    for (std::size_t k = 0; k < kibbles_.size(); ++k) {
        petkit::enable(*kibbles_[k], level_ >= static_cast<float>(k + 1) / count);
    }

    pouring_ = weight > pouringWeight && s.pour > pouringWindow;

    petkit::enable(*vessel_, weight * s.vessel > jugShownAt);
    // The floor keeps the scale off zero, where the jug's transform could no longer be inverted.
    petkit::scaleTo(*vessel_, glm::vec3(std::max(s.vessel, jugSmallest)));
    // Two ramps multiplied: the first tips the jug in from 1.05 to 1.3, the second takes it back
    // from 2.64 to 2.94. Halfway through either, at 1.175 or 2.79, the tilt is 0.58.
    const float tilt = jugTilt * smooth(4.0f * (age - jugTipIn)) * (1.0f - smooth((age - jugTipOut) / jugTipOutLength));
    petkit::turn(*vessel_, platform::quaternion(tilt, {0.0f, 0.0f, 1.0f}));
    // Slides in from the side as it grows: x is 1.24 at presence 0 and 0.64 at presence 1.
    petkit::place(*vessel_, {jugRestX + jugSlide * (1.0f - s.vessel), jugHeight, 0.0f});

    // Measured only after the jug has been scaled, turned and placed; any earlier and the pour
    // would leave from the last frame's spout.
    const glm::vec3 p = PetRigContact::point(spout, *vessel_, *root_);
    const glm::vec3 t(impactX, h + impactAbove, 0.0f);
    const glm::vec3 d = p - t;
    const float length = glm::length(d);
    // The length test also guards the division by length below.
    const bool jet = drinking && pouring_ && length > shortestJet;
    petkit::enable(*waterJet_, jet);
    if (jet) {
        // A sphere stretched into a strand: centred halfway between impact and spout, its y axis
        // turned along the line. Half the length is the right scale for a mesh of radius 1. The
        // pour's strength sets the thickness, so the jet thins out as the pour ends.
        petkit::place(*waterJet_, (p + t) * 0.5f);
        petkit::turn(*waterJet_, platform::quaternion(glm::vec3(0.0f, 1.0f, 0.0f), d / length));
        petkit::scaleTo(*waterJet_, {jetWidth.x * s.pour, 0.5f * length, jetWidth.y * s.pour});
    }

    const float drops = static_cast<float>(droplets_.size());
    for (std::size_t i = 0; i < droplets_.size(); ++i) {
        platform::Entity& droplet = *droplets_[i];
        const float fi = static_cast<float>(i);
        // The droplets share one loop, each a fifth of a turn behind the next, so they leave one
        // after another. A loop lasts 1 / 4.7, about 0.21 s.
        const float u = frac(fi / drops + dropletRate * age);
        petkit::enable(droplet, drinking && pouring_);
        // Flies outwards in its own fixed direction and falls back to the impact height as u nears
        // 1, where the droplet is also smallest, which softens the jump to the start.
        petkit::place(droplet,
                      {impactX + dropletReach.x * u * std::cos(dropletTurn * fi), t.y + dropletReach.y * u * (1.0f - u),
                       dropletReach.z * u * std::sin(dropletTurn * fi)});
        petkit::scaleTo(droplet, glm::vec3(dropletSmallest + dropletGrowth * (1.0f - u)));
    }

    const float falling = static_cast<float>(fallingKibble_.size());
    for (std::size_t i = 0; i < fallingKibble_.size(); ++i) {
        platform::Entity& kibble = *fallingKibble_[i];
        const float fi = static_cast<float>(i);
        const float u = frac(fi / falling + fallRate * age);
        // The square makes the fall speed up: halfway through the loop a kibble has covered only a
        // quarter of the way from the spout to its end point.
        const float e = std::min(u * u, 1.0f);
        const glm::vec3 end(fallEnd.x * std::sin(fallTurn * fi), fallEnd.y, fallEnd.z * std::cos(fallTurn * fi));
        petkit::enable(kibble, pouring_ && !drinking);
        petkit::place(kibble, p + (end - p) * e);
        petkit::turn(kibble, PetModelBuilder::rotation(fallSpin.x * u, fallSpin.y * fi, fallSpin.z * u));
    }

    // Whichever is stronger drives the rings, the pour or the lapping.
    const float r = std::max(s.pour, lap);
    const float rings = static_cast<float>(ripples_.size());
    for (std::size_t i = 0; i < ripples_.size(); ++i) {
        platform::Entity& ripple = *ripples_[i];
        const float u = frac(static_cast<float>(i) / rings + rippleRate * age);
        petkit::enable(ripple, drinking && full && r > rippleShownAt);
        petkit::place(ripple, {0.0f, h + impactAbove, 0.0f});
        // The ring grows from 0.12 to 0.94 of its mesh. Its local z stands upright after the
        // quarter turn about x, so the z scale is the height of the ripple: it swells from flat to
        // its peak at u = 0.5 and sinks again, which hides the jump when the loop restarts.
        const float width = rippleSmallest + rippleGrowth * u;
        petkit::scaleTo(ripple, {width, width,
                                 std::max(rippleFlattest, rippleSwell * std::sin(std::numbers::pi_v<float> * u) * r)});
    }

    return h;
}

} // namespace tumbletoe
