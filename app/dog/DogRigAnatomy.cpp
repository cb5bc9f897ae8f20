// The dog's body: the skinned breed surface with its joints, the mesh-less carriers the contact
// volumes read, the face, eyes, ears and legs, and the binding of the skin to the live joints.
#include "app/dog/DogRig.h"

#include "app/dog/DogRestPose.h"
#include "app/dog/DogRigTuning.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/scene/SceneMath.h"

#include <cstddef>
#include <string>

namespace tumbletoe {

namespace {

// Reads three numbers without checking the size, so the vector must already hold at least three.
// read() tests each list before it converts it.
glm::vec3 vector3(const std::vector<float>& values) { return {values[0], values[1], values[2]}; }

// Throws and never returns, so code after a call can rely on the data being there; read()
// dereferences the found eye on that basis.
[[noreturn]] void missing(const std::string& breed, const std::string& what) {
    throw DogSkinProblem("the " + breed + " catalog entry lacks " + what + ".");
}

// A mesh-less model under parent that carries a shape's place and scale.
DogModel carrier(platform::Entity& parent, glm::vec3 position, glm::vec3 scale) {
    auto model = std::make_shared<platform::ModelEntity>();
    model->setPosition(position);
    model->setScale(scale);
    parent.addChild(model);
    return model;
}

} // namespace

// Gathers what the build needs from the catalog entry and throws on the first gap, so no partly
// filled landmarks reach the builders. Slot 0 holds side -1 and slot 1 holds side 1, the
// left-first order that buildEye and buildEar share.
DogRigLandmarks DogRigLandmarks::read(const DogSkinBreed& definition, const std::string& breed) {
    DogRigLandmarks marks;
    for (std::size_t index = 0; index < 2; ++index) {
        const std::int64_t side = index == 0 ? -1 : 1;
        const DogSkinEyeLandmark* found = nullptr;
        for (const DogSkinEyeLandmark& eye : definition.faceLandmarks.eyes)
            if (eye.side == side) {
                // The first landmark of a side wins; a later one with the same side is ignored.
                found = &eye;
                break;
            }
        const std::string name = "the eye landmark of side " + std::to_string(side);
        if (!found) missing(breed, name);
        // The half size needs only two numbers, across and up, while the centre and normal need
        // three. This test has to come before the conversions below, which index directly.
        if (found->center.size() < 3 || found->normal.size() < 3 || found->halfSize.size() < 2)
            missing(breed, "a complete centre, normal and half size in " + name);
        marks.eyes[index] = {vector3(found->center), vector3(found->normal), found->halfSize[0], found->halfSize[1]};
    }
    if (definition.headVisualScale.size() < 3) missing(breed, "three numbers of the head's visual scale");
    if (definition.faceLandmarks.nose.position.size() < 3 || definition.faceLandmarks.nose.scale.size() < 3)
        missing(breed, "the nose landmark's position and scale");
    marks.headVisualScale = vector3(definition.headVisualScale);
    marks.nosePosition = vector3(definition.faceLandmarks.nose.position);
    marks.noseScale = vector3(definition.faceLandmarks.nose.scale);
    return marks;
}

// Adds a model whose material stays out of parts_.coated, for parts such as the nostrils or the
// pupil that do not take a colour from the palette.
DogModel DogRig::addModel(const CatMesh& mesh, const platform::Material& material, platform::Entity& parent,
                          glm::vec3 position, glm::vec3 scale, glm::quat rotation) {
    return parts_.builder.model(mesh, material, parent, position, scale, rotation);
}

// Picks the material by role from the palette, then records the model with its role in
// parts_.coated, so the coat-coloured parts can be found again. A role the palette lacks gets the
// biscuit material instead of failing.
DogModel DogRig::addCoated(const CatMesh& mesh, CatMaterialRole role, platform::Entity& parent, glm::vec3 position,
                           glm::vec3 scale, glm::quat rotation) {
    const auto found = palette.find(role);
    const platform::Material material =
        found != palette.end() ? platform::Material(found->second) : platform::Material(parts_.materials->biscuit);
    DogModel model = parts_.builder.model(mesh, material, parent, position, scale, rotation);
    parts_.coated.emplace_back(model, role);
    return model;
}

// The order matters. The skin comes first because joints, landmarks and ears are read from it, and
// bindSkin comes last because it takes the finished ears and legs by index. Eyes, ears and legs
// are appended, so a second call on the same parts_ would add more of them while bindSkin still
// bound the first ones.
void DogRig::buildAnatomy(DogSkinTemplates& skins) {
    const std::string breedID(rawValue(parts_.anatomy.breed));

    // The skinned surface, and what the build reads of its entry, checked before anything is
    // read from it.
    parts_.skin.emplace(breedID, *parts_.root, skins);
    parts_.tailEnclosures = parts_.skin->tailSegments();
    const DogRigLandmarks marks = DogRigLandmarks::read(parts_.skin->definition(), breedID);

    // Joints.
    parts_.spine->setPosition(parts_.skin->jointPosition("spine"));
    parts_.head->setPosition(parts_.skin->jointPosition("spine/head"));
    parts_.tailRoot->setPosition(parts_.skin->jointPosition("spine/tail"));

    buildCarriers(marks);
    buildFace(marks);
    // Eyes and ears, left first.
    for (std::size_t index = 0; index < 2; ++index) {
        // The same index picks the eye landmark and the ear joint, so slot 0 is the left side in
        // both lists.
        buildEye(index, marks.eyes[index], breedID);
        buildEar(index);
    }
    buildLegs();
    bindSkin(breedID);
}

// Sizes the mesh-less volumes from the breed's proportions. A body width of 0.5, for example,
// gives a torso scale of 0.5 across and 0.44 high. Torso and neck hang on the spine, skull and
// upper muzzle on the head, so each follows the joint that moves it.
void DogRig::buildCarriers(const DogRigLandmarks& marks) {
    const float W = float(parts_.anatomy.bodyWidth);
    const float hw = float(parts_.anatomy.headWidth);
    const float hh = float(parts_.anatomy.headHeight);
    const float hd = float(parts_.anatomy.headDepth);
    const float m = float(parts_.anatomy.muzzle);
    parts_.torso = carrier(*parts_.spine, {0.0f, 0.0f, -0.12f}, {W, 0.88f * W, float(parts_.anatomy.bodyDepth)});
    parts_.neck = carrier(*parts_.spine, glm::vec3(0.0f), {0.76f * hw, 0.8f * hh, 0.73f * hd});
    // The visual scale is applied to each axis separately, so the skull carrier follows the
    // breed's drawn head and not just its plain proportions.
    parts_.skull = carrier(*parts_.head, glm::vec3(0.0f), marks.headVisualScale * glm::vec3(hw, hh, hd));
    // The muzzle sits low and forward of the head's centre. With a head depth of 0.4 and a muzzle
    // of 0.2, its centre lies at 0.292 + 0.05 = 0.342 in front.
    parts_.upperMuzzle =
        carrier(*parts_.head, {0.0f, -0.31f * hh, 0.73f * hd + 0.25f * m}, {0.67f * hw, 0.31f * hh, 0.74f * m});
}

void DogRig::buildFace(const DogRigLandmarks& marks) {
    const float hw = float(parts_.anatomy.headWidth);
    const float hh = float(parts_.anatomy.headHeight);
    const float hd = float(parts_.anatomy.headDepth);
    const float m = float(parts_.anatomy.muzzle);
    // The nostrils are children of the nose model, so their offsets and sizes are fractions of the
    // nose's scale and they tilt along with it.
    parts_.nose = addCoated(parts_.dogGeometry->nose(), CatMaterialRole::nose, *parts_.head, marks.nosePosition,
                            marks.noseScale, DogHeadMotion::euler({-0.09f, 0.0f, 0.0f}));
    constexpr const dogrig::Nose& n = dogrig::nose;
    // The sign s mirrors the position as well as the turn and roll, which keeps the two nostrils
    // symmetrical.
    for (float s : {-1.0f, 1.0f})
        addModel(parts_.geometry->smallSphere, platform::Material(parts_.materials->dogNostril), *parts_.nose,
                 {n.nostrilAcross * s, n.nostrilHigh, n.nostrilDepth},
                 {n.nostrilWidth, n.nostrilHeight, n.nostrilThickness},
                 DogHeadMotion::euler({0.0f, n.nostrilTurn * s, 0.28f * s}));
    // The jaw must be placed and the lower jaw added before the grip is worked out below, since
    // that calculation reads both positions and the lower jaw's scale.
    parts_.jaw->setPosition({0.0f, -0.47f * hh, 0.78f * hd});
    parts_.lowerJaw = addCoated(parts_.dogGeometry->lowerJaw(), CatMaterialRole::muzzle, *parts_.jaw,
                                {0.0f, 0.045f * hh, 0.35f * m}, {0.42f * hw, 0.185f * hh, 0.52f * m});
    // The jaw pose that holds the ball.
    motion_.fetchGrip = DogGeometry::fetchGripPose(DogMouth::fetchSocket(parts_.anatomy) - parts_.jaw->position(),
                                                   0.23f, parts_.lowerJaw->position(), parts_.lowerJaw->scale());
    parts_.mouth = addModel(parts_.geometry->mediumSphere, platform::Material(parts_.materials->dogEyeBlack),
                            *parts_.head, {0.0f, -0.43f * hh, 0.78f * hd + 0.5f * m}, {0.295f * hw, 0.009f, 0.19f * m});
    parts_.tongue = addModel(parts_.geometry->mediumSphere, platform::Material(parts_.materials->tongue), *parts_.jaw,
                             {0.0f, 0.0f, 0.77f * m}, {0.23f * hw, 0.023f, 0.24f * m});
    // This second tongue hangs on the root, not on the jaw, so it can be placed without following
    // the head. It starts at the origin and has no useful place until something positions it.
    parts_.contactTongue = addModel(parts_.geometry->mediumSphere, platform::Material(parts_.materials->tongue),
                                    *parts_.root, glm::vec3(0.0f), {0.2f * hw, 0.018f, 0.02f});
    // The mouth and both tongues start hidden; whichever code poses them has to enable them.
    parts_.mouth->isEnabled = false;
    parts_.tongue->isEnabled = false;
    parts_.contactTongue->isEnabled = false;
}

// Builds one eye as a frame on the head with a globe inside it. Socket, iris, pupil and glints
// belong to the globe, while lids, closed line and brow belong to the frame, so turning the globe
// moves the gaze and leaves the lids in place.
void DogRig::buildEye(std::size_t index, const DogRigLandmarks::Eye& mark, const std::string& breedID) {
    const float s = index == 0 ? -1.0f : 1.0f;
    const float hx = mark.halfWidth;
    const float hy = mark.halfHeight;
    DogEye eye;
    eye.frame = std::make_shared<platform::Entity>();
    eye.frame->setPosition(mark.center);
    // The right-hand factor applies first: a small roll about the eye's own forward axis, mirrored
    // by side, and then the turn of that axis onto the surface normal. The normal may have any
    // length except zero, because it is normalized here.
    eye.frame->setOrientation(platform::quaternion(glm::vec3(0.0f, 0.0f, 1.0f), glm::normalize(mark.normal)) *
                              DogHeadMotion::euler({0.0f, 0.0f, 0.045f * s}));
    parts_.head->addChild(eye.frame);
    eye.globe = std::make_shared<platform::Entity>();
    eye.frame->addChild(eye.globe);
    // The layers are stacked by depth, with centres at 0, 0.008, 0.027 and about 0.035, so each
    // shows in front of the one before. The socket is 3.5 percent larger than the iris and remains
    // visible as a dark rim.
    addModel(parts_.geometry->mediumSphere, platform::Material(parts_.materials->dogEyeSocket), *eye.globe,
             glm::vec3(0.0f), {1.035f * hx, 1.035f * hy, 0.026f});
    addCoated(parts_.geometry->sphere, CatMaterialRole::iris, *eye.globe, {0.0f, 0.0f, 0.008f}, {hx, hy, 0.018f});
    eye.pupil = addModel(parts_.geometry->mediumSphere, platform::Material(parts_.materials->dogEyeBlack), *eye.globe,
                         {0.0f, 0.0f, 0.027f}, {0.66f * hx, 0.78f * hy, 0.006f});
    addModel(parts_.geometry->smallSphere, platform::Material(parts_.materials->dogGlint), *eye.globe,
             {-0.26f * hx, 0.3f * hy, 0.035f}, {0.145f * hx, 0.15f * hy, 0.004f});
    addModel(parts_.geometry->smallSphere, platform::Material(parts_.materials->dogGlint), *eye.globe,
             {0.3f * hx, -0.22f * hy, 0.034f}, {0.039f * hx, 0.042f * hy, 0.003f});
    // The eye's size is carried by this parent, which lets both lids use the plain eyelid mesh at
    // scale one. The lids are created identical; only the handles upper and lower tell them apart
    // for later posing.
    auto lids = std::make_shared<platform::Entity>();
    lids->setPosition({0.0f, 0.0f, 0.006f});
    lids->setScale({1.055f * hx, 1.055f * hy, 0.044f});
    eye.frame->addChild(lids);
    eye.upper = addCoated(parts_.geometry->eyelid, CatMaterialRole::head, *lids, glm::vec3(0.0f), glm::vec3(1.0f));
    eye.lower = addCoated(parts_.geometry->eyelid, CatMaterialRole::head, *lids, glm::vec3(0.0f), glm::vec3(1.0f));
    // The eye's half width is already in the curve's points, so the model is added at scale one.
    // The line starts disabled, as the eye is built open.
    const CatMesh closedLine = parts_.geometry->curve(
        "dog-closed-eye-" + breedID,
        {{-0.82f * hx, 0.004f, 0.049f}, {0.0f, -0.012f, 0.053f}, {0.82f * hx, 0.004f, 0.049f}}, 0.0035f, 28, 8, 0.5f);
    eye.closed = addModel(closedLine, platform::Material(parts_.materials->dogEyeSocket), *eye.frame, glm::vec3(0.0f),
                          glm::vec3(1.0f));
    eye.closed->isEnabled = false;
    eye.brow = std::make_shared<platform::Entity>();
    eye.frame->addChild(eye.brow);
    // The brow arches just over the eye: its middle lies at 1.06 of the half height and its ends
    // at 0.91 and 0.94. Its own entity lets it move apart from the lids.
    const CatMesh browLine = parts_.geometry->curve(
        "dog-soft-brow-" + breedID,
        {{-0.75f * hx, 0.91f * hy, 0.016f}, {0.0f, 1.06f * hy, 0.012f}, {0.75f * hx, 0.94f * hy, 0.01f}}, 0.004f, 28, 8,
        0.15f);
    addCoated(browLine, CatMaterialRole::head, *eye.brow, glm::vec3(0.0f), glm::vec3(1.0f));
    // Both values are half sizes, taken straight from the landmark, despite the names width and
    // height.
    eye.width = hx;
    eye.height = hy;
    parts_.eyes.push_back(eye);
}

void DogRig::buildEar(std::size_t index) {
    const std::string earName(DogSkinFormat::earJoints[index]);
    auto ear = std::make_shared<platform::Entity>(earName);
    ear->setPosition(parts_.skin->jointPosition(earName));
    parts_.head->addChild(ear);
    parts_.ears.push_back(ear);
    const auto bounds = parts_.skin->definition().jointInfluenceBounds.find(earName);
    // Bounds are optional here, unlike the face landmarks. An ear with missing or short bounds
    // simply gets no enclosure, so earEnclosures can be shorter than ears and its indices need not
    // match.
    if (bounds != parts_.skin->definition().jointInfluenceBounds.end() && bounds->second.min.size() >= 3 &&
        bounds->second.max.size() >= 3)
        parts_.earEnclosures.emplace_back(DogSkinLandmarks::center(bounds->second),
                                          DogSkinLandmarks::radii(bounds->second));
}

// Builds hip, knee and ankle as a chain in the order fore left, fore right, hind left, hind right.
// The choreography indexes its paws in the same order, and hipNames has to follow it too.
void DogRig::buildLegs() {
    const float W = float(parts_.anatomy.bodyWidth);
    const float L = float(parts_.anatomy.legLength);
    // Breeds with legs below the shortLegs limit get their own paw height, which then scales the
    // pads and toes as well.
    const float k =
        parts_.anatomy.legLength < dogrig::common.shortLegs ? dogrig::common.shortPawHeight : dogrig::common.pawHeight;
    const float w = 0.34f * W + 0.03f;
    for (int i = 0; i < 4; ++i) {
        const float s = (i % 2 == 0) ? -1.0f : 1.0f;
        const bool fore = i < 2;
        DogLeg leg;
        const std::string path = "spine/" + std::string(DogSkinFormat::hipNames[std::size_t(i)]);
        leg.hip = std::make_shared<platform::Entity>(path);
        // Hind hips stand a little wider than fore ones. For a body width of 0.5 the base is 0.36,
        // which gives about 0.30 in front and 0.34 behind.
        leg.hip->setPosition({s * float(0.72 * parts_.anatomy.bodyWidth) * (fore ? 0.84f : 0.94f), -0.075f,
                              fore ? float(parts_.anatomy.shoulder) : float(parts_.anatomy.hip)});
        parts_.spine->addChild(leg.hip);
        leg.knee = std::make_shared<platform::Entity>(path + "/knee");
        // Thigh and shank add up to 0.57 + 0.59 = 1.16 leg lengths when straight, which leaves
        // slack for a bent knee at standing height. The same factors are stored in leg.upper and
        // leg.lower below and must change together with these offsets.
        leg.knee->setPosition({0.0f, -0.57f * L, 0.0f});
        leg.hip->addChild(leg.knee);
        leg.ankle = std::make_shared<platform::Entity>(path + "/knee/ankle");
        leg.ankle->setPosition({0.0f, -0.59f * L, 0.0f});
        leg.knee->addChild(leg.ankle);
        leg.paw = carrier(*leg.ankle, {0.0f, 0.0f, 0.055f}, {w, k, 1.37f * w});
        addCoated(parts_.geometry->smallSphere, CatMaterialRole::paw, *leg.ankle, {0.0f, -0.77f * k, 0.06f},
                  {0.48f * w, 0.075f * k, 0.54f * w});
        // Three toe pads, at the left, middle and right of the paw, ahead of the main pad.
        for (float t : {-1.0f, 0.0f, 1.0f})
            addCoated(parts_.geometry->smallSphere, CatMaterialRole::paw, *leg.ankle,
                      {0.39f * t * w, -0.67f * k, 0.82f * w}, {0.19f * w, 0.065f * k, 0.24f * w});
        leg.side = s;
        leg.front = fore;
        leg.upper = 0.57f * L;
        leg.lower = 0.59f * L;
        leg.radius = (fore ? 0.36f : 0.43f) * W;
        parts_.legs.push_back(leg);
    }
}

// Needs two ears and four legs already built, since it indexes them directly. The map holds raw
// pointers, and the entities stay owned by parts_.
void DogRig::bindSkin(const std::string& breedID) {
    // The skin follows the 17 live joints.
    DogSkin::LiveJoints live;
    live["spine"] = parts_.spine.get();
    live["spine/head"] = parts_.head.get();
    live["spine/head/earL"] = parts_.ears[0].get();
    live["spine/head/earR"] = parts_.ears[1].get();
    live["spine/tail"] = parts_.tailRoot.get();
    for (std::size_t i = 0; i < 4; ++i) {
        // Rebuilds the path buildLegs gave the hip, so leg i binds to the joint of the same name.
        // Five joints above plus three for each of four legs make the 17.
        const std::string path = "spine/" + std::string(DogSkinFormat::hipNames[i]);
        live[path] = parts_.legs[i].hip.get();
        live[path + "/knee"] = parts_.legs[i].knee.get();
        live[path + "/knee/ankle"] = parts_.legs[i].ankle.get();
    }
    parts_.skin->bind(live, DogAppearance::coat(breedID, colorID), *parts_.materials);
}

// Assembles a toy bone under parent from one flat shaft, four end knobs and two small marks. Every
// offset and size is multiplied by s, so at s = 0.5 the knobs sit at 0.14 along and 0.04 across.
void DogRig::bone(platform::Entity& parent, float s) {
    const platform::Material biscuit(parts_.materials->biscuit);
    addModel(parts_.geometry->mediumSphere, biscuit, parent, glm::vec3(0.0f), {0.31f * s, 0.065f * s, 0.1f * s});
    for (float a : {-1.0f, 1.0f})
        for (float b : {-1.0f, 1.0f})
            addModel(parts_.geometry->mediumSphere, biscuit, parent, {0.28f * a * s, 0.0f, 0.08f * b * s},
                     {0.13f * s, 0.074f * s, 0.11f * s});
    const platform::Material mark(parts_.materials->cardboardInside);
    // The height of 0.066 puts the marks just above the shaft's 0.065, so they are not buried in
    // it.
    for (float c : {-1.0f, 1.0f})
        addModel(parts_.geometry->smallSphere, mark, parent, {0.1f * c * s, 0.066f * s, 0.0f},
                 {0.014f * s, 0.003f * s, 0.014f * s});
}

} // namespace tumbletoe
