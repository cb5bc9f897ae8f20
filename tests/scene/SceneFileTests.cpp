/*
 * Tests scene archives from end to end: a layer is built in code, written as text, packed into an
 * archive, loaded again and compared with the entities it becomes. The refusal tests edit the text
 * of a good layer in one place and look for a fragment of the error, so that a refusal for the
 * wrong reason fails too. Other tests cover the limits on numbers and nesting, the splitting of
 * meshes into material slots, and files on disk. The last two load in the background and pump a
 * main loop by hand to receive the results.
 */
#include "platform/core/BackgroundWork.h"
#include "platform/core/CpuClock.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/SceneFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace platform;

namespace {

// A small skinned model: a quad of two triangles in two material slots, bound to a two-joint
// skeleton, under a transformed root, with an empty group beside it.
UsdLayer fixture() {
    // The subsets are crossed on purpose: the first, fur, holds face 1 and the second, nose, holds
    // face 0. Code that confuses slot order with face order then gives the wrong points.
    UsdMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.normals.assign(4, {0, 0, 1});
    mesh.st = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh.faceVertexCounts = {3, 3};
    mesh.faceVertexIndices = {0, 1, 2, 0, 2, 3};
    mesh.subsets = {{"fur", {1}}, {"nose", {0}}};
    // Two influences per point, so the four points need eight joint indices and eight weights.
    // Point 2 has joints 1 and 0 at 0.5 each, which EntitiesFollowThePrims looks up again.
    mesh.skinning = UsdSkinning{"/Dog/Skeleton", 2, {0, 1, 0, 1, 1, 0, 1, 0}, {0.75f, 0.25f, 1, 0, 0.5f, 0.5f, 1, 0}};

    UsdSkeleton skeleton;
    skeleton.joints = {"root", "root/head"};
    // The head joint sits half a unit above the root. Bind and rest transforms are equal, so the
    // model starts in the pose it was bound in.
    skeleton.bindTransforms = {glm::dmat4(1.0), glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0.5, 0))};
    skeleton.restTransforms = {glm::dmat4(1.0), glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0.5, 0))};

    // The initializers are positional: type, name, transform, mesh, skeleton, children. A material
    // may follow as a seventh.
    UsdPrim body{UsdPrimType::mesh, "Body", {}, mesh, std::nullopt, {}};
    UsdPrim bones{UsdPrimType::skeleton, "Skeleton", {}, std::nullopt, skeleton, {}};
    UsdPrim dog{UsdPrimType::skelRoot, "Dog", {}, std::nullopt, std::nullopt, {body, bones}};
    // The refusal tests search for these numbers as they appear in the written text, for example
    // (0.1, -2.5, 1e-07), so changing them here means changing those searches as well.
    dog.xform.translate = glm::dvec3(0.1, -2.5, 1e-7);
    // The real part comes first: a quarter turn about y.
    dog.xform.orient = glm::quat(0.70710677f, 0, 0.70710677f, 0);
    dog.xform.scale = glm::vec3(2, 2, 2);
    UsdPrim props{UsdPrimType::scope, "Props", {}, std::nullopt, std::nullopt, {}};

    UsdLayer layer;
    layer.defaultPrim = "Dog";
    layer.metersPerUnit = 0.01;
    layer.prims = {dog, props};
    return layer;
}

// Packs any text, valid or not. Broken layers have to take this way, because Usda::write refuses
// them.
std::string archiveOf(const std::string& text) { return Usdz::write({{"scene.usda", text}}); }

// Replaces the first occurrence of from in text; the fixture's text must hold it.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    // A search that finds nothing is a test failure, not a silent pass: the text would come back
    // unchanged and the case would no longer test its defect.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Turns the outcome of a load into text. An archive that loads gives "(loaded)", which holds none
// of the fragments the cases look for, so an unexpected success fails the comparison and shows up
// in its message.
std::string loadError(const std::string& archive) {
    try {
        SceneFile::loadArchive(archive);
    } catch (const SceneFileError& error) {
        return error.what();
    }
    return "(loaded)";
}

// An archive written by libzip with its own layout: unaligned data, optionally compressed.
std::string libzipArchive(const std::string& name, const std::string& data, bool compress) {
    const test_support::TempFolder folder("libzip");
    const std::filesystem::path path = folder / "libzip.usdz";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    // The final 0 tells libzip not to free the buffer. The buffer is still the caller's string and
    // has to stay alive until zip_close, which is when libzip reads it.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    EXPECT_EQ(index, 0);
    // Only records the choice; the data is compressed when the archive is closed, so this must
    // come before zip_close.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    EXPECT_EQ(zip_close(archive), 0);
    // The file is complete only after zip_close, so it is read back afterwards.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A chain of Xforms depth deep whose innermost prim is a one-triangle mesh with one material
// subset (a mesh's subsets are its own data, not a level of nesting).
UsdLayer nested(int depth) {
    // Built from the inside out. The mesh counts as a level, so depth 1 is the mesh alone and
    // depth 64 is 63 Xforms around it.
    UsdMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals.assign(3, {0, 0, 1});
    mesh.st = {{0, 0}, {1, 0}, {0, 1}};
    mesh.faceVertexCounts = {3};
    mesh.faceVertexIndices = {0, 1, 2};
    mesh.subsets = {{"skin", {0}}};
    UsdPrim prim{UsdPrimType::mesh, "m", {}, mesh, std::nullopt, {}};
    for (int level = depth - 1; level > 0; --level) {
        UsdPrim parent{UsdPrimType::xform, "n" + std::to_string(level), {}, std::nullopt, std::nullopt, {}};
        // The chain so far moves into its new parent, and the parent then takes its place in prim.
        // Moving avoids copying the whole chain at every level.
        parent.children.push_back(std::move(prim));
        prim = std::move(parent);
    }
    UsdLayer layer;
    layer.prims.push_back(std::move(prim));
    return layer;
}

// The same chain of empty Xforms as text, closing braces on one line.
std::string nestedText(int depth) {
    // All prims share the name n, which is allowed because no two of them are siblings.
    std::string text = "#usda 1.0\n";
    for (int i = 0; i < depth; ++i) text += "def Xform \"n\" {\n";
    return text + std::string(static_cast<std::size_t>(depth), '}') + "\n";
}

// The counterpart of loadError for the parser alone, without an archive around the text.
std::string parseError(const std::string& text) {
    try {
        Usda::parse(text);
    } catch (const SceneFileError& error) {
        return error.what();
    }
    return "(parsed)";
}

} // namespace

// Writing and parsing must give back an equal layer, including numbers a short decimal form could
// lose.
TEST(SceneFile, LayerTextRoundTripsExactly) {
    UsdLayer layer = fixture();
    // Awkward numbers must come back bit for bit.
    layer.prims[0].children[0].mesh->points[1] = {0.1f, -0.0f, 1e-40f};
    // The largest float and one close to the smallest normal one; the point above adds a negative
    // zero and 1e-40, which is subnormal.
    layer.prims[0].children[0].mesh->st[2] = {std::numeric_limits<float>::max(), 3.4028e-38f};
    const std::string text = Usda::write(layer);
    EXPECT_EQ(Usda::parse(text), layer);
    // Negative zero compares equal to zero, so the comparison of layers above cannot notice a lost
    // sign.
    EXPECT_TRUE(std::signbit(Usda::parse(text).prims[0].children[0].mesh->points[1].y));
    // The archive is deterministic and its layer entry is aligned.
    const std::string archive = UsdzWriter::archive(layer);
    EXPECT_EQ(archive, UsdzWriter::archive(layer));
    const Usdz::Entry entry = Usdz::readLayer(archive);
    EXPECT_EQ(entry.name, "scene.usda");
    // The layer is stored uncompressed, so its text can be found in the archive as it stands, and
    // its offset must be a multiple of 64. If it were not found, npos % 64 is 63 and the check
    // still fails.
    EXPECT_EQ(archive.find(text) % 64, 0u);
}

// Follows one skinned model through the whole import: hierarchy, transforms, the split into parts,
// and the skeleton.
TEST(SceneFile, EntitiesFollowThePrims) {
    const auto root = SceneFile::loadArchive(UsdzWriter::archive(fixture()));
    // The loaded root is an entity of its own, above the prims; the layer's two top prims are its
    // children, in file order.
    ASSERT_EQ(root->children().size(), 2u);
    const Entity& dog = *root->children()[0];
    EXPECT_EQ(dog.name, "Dog");
    EXPECT_EQ(root->children()[1]->name, "Props");
    // The prim's translation is kept in layer units: the 0.01 metres per unit of the fixture does
    // not turn -2.5 into -0.025 here.
    EXPECT_NEAR(dog.transform.translation.y, -2.5f, 1e-6f);
    EXPECT_NEAR(dog.transform.rotation.y, 0.70710677f, 1e-6f);
    EXPECT_EQ(dog.transform.scale, glm::vec3(2));
    ASSERT_EQ(dog.children().size(), 2u);
    EXPECT_EQ(dog.children()[1]->name, "Skeleton");

    const auto* body = dynamic_cast<const ModelEntity*>(dog.children()[0].get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Body");
    ASSERT_TRUE(body->model);
    const MeshResource& mesh = *body->model->mesh;
    EXPECT_EQ(mesh.name(), "Body");
    // One material for each subset, even though the fixture binds none.
    EXPECT_EQ(body->model->materials.size(), 2u);
    ASSERT_EQ(mesh.parts().size(), 2u);
    // Each slot keeps only the points its faces use, in their order.
    const MeshResource::Part& fur = mesh.parts()[0];
    EXPECT_EQ(fur.id, "fur");
    EXPECT_EQ(fur.materialIndex, 0u);
    // Fur holds face 1, which uses points 0, 2 and 3. Point 1 is dropped and the rest are
    // renumbered, so the face 0, 2, 3 becomes 0, 1, 2.
    EXPECT_EQ(fur.positions, (std::vector<glm::vec3>{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(fur.triangleIndices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The part's point 1 is the mesh's point 2, so skinning data has to be renumbered along with
    // positions. Its two influences are padded to four with zeros.
    EXPECT_EQ(fur.jointIndices[1], glm::u16vec4(1, 0, 0, 0));
    EXPECT_EQ(fur.jointWeights[1], glm::vec4(0.5f, 0.5f, 0, 0));
    const MeshResource::Part& nose = mesh.parts()[1];
    EXPECT_EQ(nose.id, "nose");
    EXPECT_EQ(nose.materialIndex, 1u);
    // Nose holds face 0 with points 0, 1 and 2, so here the numbers do not change.
    EXPECT_EQ(nose.textureCoordinates, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}}));

    EXPECT_EQ(body->jointNames(), (std::vector<std::string>{"root", "root/head"}));
    ASSERT_TRUE(mesh.skeleton());
    // Parents come from the joint paths: root/head lies under root, joint 0, and root itself has
    // none, given as -1.
    EXPECT_EQ(mesh.skeleton()->parentIndices, (std::vector<int>{-1, 0}));
    // The inverse of a bind transform that moves up by 0.5 moves down by 0.5. Column 3 holds the
    // translation.
    EXPECT_NEAR(mesh.skeleton()->inverseBindPoseMatrices[1][3].y, -0.5f, 1e-6f);
    ASSERT_EQ(body->jointTransforms.size(), 2u);
    // The starting joint transforms come from the rest transforms, each relative to its parent.
    EXPECT_NEAR(body->jointTransforms[1].translation.y, 0.5f, 1e-6f);
}

// Each case breaks one rule of the accepted subset of the format and names a fragment of the
// message that has to explain it.
TEST(SceneFile, LayersOutsideTheSubsetAreRefusedWithAReason) {
    const std::string good = Usda::write(fixture());
    // The unedited text must load, or the cases below would prove nothing about their edits.
    ASSERT_NO_THROW(SceneFile::loadArchive(archiveOf(good)));
    std::string deep = "#usda 1.0\n";
    // One level more than the 64 that are allowed.
    for (int i = 0; i < 65; ++i) deep += "def Xform \"n\" {\n";
    deep += std::string(65, '}');
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    // An edit should break its own rule and leave the others intact. The face counts [4, 2], for
    // example, still add up to the six indices present, so the count check cannot fire first and
    // the complaint must be about triangles.
    const Case cases[] = {
        {"no header", edited(good, "#usda 1.0", "#usda 2.0"), "#usda 1.0"},
        {"unknown prim type", edited(good, "def Scope \"Props\"", "def Cube \"Props\""), "Cube"},
        {"quad face", edited(good, "faceVertexCounts = [3, 3]", "faceVertexCounts = [4, 2]"), "triangles"},
        {"index past the points",
         edited(good, "faceVertexIndices = [0, 1, 2, 0, 2, 3]", "faceVertexIndices = [0, 1, 2, 0, 2, 4]"), "outside"},
        {"face in no subset", edited(good, "indices = [0]", "indices = []"), "no subset"},
        {"face in two subsets", edited(good, "indices = [0]", "indices = [0, 1]"), "more than one subset"},
        {"joint outside the skeleton", edited(good, "jointIndices = [0, 1", "jointIndices = [2, 1"), "joint"},
        {"bound to no skeleton", edited(good, "</Dog/Skeleton>", "</Dog/Bones>"), "not a Skeleton"},
        {"not finite", edited(good, "(0, 0, 1)", "(0, 0, inf)"), "finite"},
        {"not a number", edited(good, "(0, 0, 1)", "(0, 0, 1x)"), "not a number"},
        {"unknown attribute", edited(good, "int[] faceVertexCounts", "int[] holeIndices = []\n int[] faceVertexCounts"),
         "holeIndices"},
        {"face-varying data", edited(good, "interpolation = \"vertex\"", "interpolation = \"faceVarying\""),
         "faceVarying"},
        {"same name twice", edited(good, "def Scope \"Props\"", "def Scope \"Dog\""), "used twice"},
        {"joint before its parent", edited(good, "[\"root\", \"root/head\"]", "[\"root/head\", \"root\"]"),
         "before its parent"},
        {"default prim missing", edited(good, "defaultPrim = \"Dog\"", "defaultPrim = \"Cat\""), "default prim"},
        {"unclosed prim", good.substr(0, good.size() - 3), "expected"},
        {"too deep", deep, "nested"},
    };
    for (const Case& c : cases) {
        // The text goes through the full archive path, so the message tested is the one a caller
        // of SceneFile sees.
        const std::string error = loadError(archiveOf(c.text));
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // Parse errors name their line.
    EXPECT_EQ(loadError(archiveOf(edited(good, "def Scope \"Props\"", "def Cube \"Props\""))).rfind("Line ", 0), 0u);
}

// Every number the importer turns into a float, a rotation or a skinning matrix must give finite
// values there; one that fits a double but not a float, a zero quaternion or a matrix whose
// inverse or product with its parents overflows is refused before any entity is made.
TEST(SceneFile, NumbersTheImporterCannotUseAreRefused) {
    // The cases replace pieces of this text, so the matrices below must be spelled exactly as the
    // writer prints them.
    const std::string good = Usda::write(fixture());
    const std::string identity = "(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)";
    // Matrices are written row by row with the translation in the last row, here 0.5 along y.
    const std::string head = "(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0.5, 0, 1)";
    const std::string binds = "bindTransforms = [(" + identity + "), (" + head + ")]";
    const std::string rests = "restTransforms = [(" + identity + "), (" + head + ")]";
    // Replaces the root joint's matrix and leaves the head as it was, so the defect is in one
    // joint.
    auto bind = [&](const std::string& root) { return "bindTransforms = [(" + root + "), (" + head + ")]"; };
    // Takes the child as well, because a pose can overflow through the product of parent and child
    // although each fits alone.
    auto rest = [&](const std::string& root, const std::string& child) {
        return "restTransforms = [(" + root + "), (" + child + ")]";
    };
    struct Case {
        const char* what;
        std::string from, to;
        const char* says;
    };
    // The largest float is about 3.4e38, so 1e39 fails directly. Others fail only in a later step.
    // A rest scale of 1e20 fits, but its squared length, 1e40, does not. Two translations of 3e38
    // add up to 6e38 along the chain. A bind translation of 1e30 under a rest scale of 1e10
    // reaches 1e40 in the skinning matrix. Two bind shears of 1e30 put 1e60 into the inverse.
    const Case cases[] = {
        {"zero quaternion", "(0.70710677, 0, 0.70710677, 0)", "(0, 0, 0, 0)", "orientation"},
        {"negative zero quaternion", "(0.70710677, 0, 0.70710677, 0)", "(-0, 0, -0, 0)", "orientation"},
        {"quaternion too short for a direction", "(0.70710677, 0, 0.70710677, 0)", "(0, 0, 1e-45, 0)", "orientation"},
        {"quaternion beyond floats", "(0.70710677, 0, 0.70710677, 0)", "(1e39, 0, 0, 0)", "out of range"},
        {"translation beyond floats", "(0.1, -2.5, 1e-07)", "(0.1, 1e300, 1e-07)", "translation"},
        {"scale beyond floats", "(2, 2, 2)", "(2, 4e38, 2)", "out of range"},
        {"point beyond floats", "(1, 0, 0), (1, 1, 0)", "(1e39, 0, 0), (1, 1, 0)", "out of range"},
        {"normal beyond floats", "[(0, 0, 1),", "[(0, 0, -1e39),", "out of range"},
        {"texture coordinate beyond floats", "[(0, 0), (1, 0)", "[(0, 0), (3.5e38, 0)", "out of range"},
        {"joint weight beyond floats", "[0.75, 0.25", "[1e40, 0.25", "out of range"},
        {"bind translation beyond floats", binds, bind("(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1e300, 0, 0, 1)"),
         "bind transform"},
        {"bind shear beyond floats", binds, bind("(1, 1e200, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)"),
         "bind transform"},
        {"bind scale beyond floats", binds, bind("(1e300, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)"),
         "bind transform"},
        {"bind inverse beyond floats", binds, bind("(1, 1e30, 0, 0), (0, 1, 1e30, 0), (0, 0, 1, 0), (0, 0, 0, 1)"),
         "bind transform"},
        {"rest translation beyond floats", rests,
         rest("(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1e300, 0, 0, 1)", head), "rest transform"},
        {"rest shear beyond floats", rests, rest("(1, 1e200, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)", head),
         "rest transform"},
        {"rest scale whose length overflows", rests,
         rest("(1e20, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)", head), "rest transform"},
        {"rest pose beyond floats", rests,
         rest("(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (3e38, 0, 0, 1)",
              "(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (3e38, 0, 0, 1)"),
         "rest transform"},
        {"skinning matrix beyond floats", binds + "\n        uniform matrix4d[] " + rests,
         bind("(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1e30, 0, 0, 1)") + "\n        uniform matrix4d[] " +
             rest("(1e10, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)", head),
         "rest transform"},
    };
    // The last case replaces both matrix lists in one edit, so its search text includes the line
    // break and indentation the writer puts between them; a change to that layout shows up as a
    // failed search in edited.
    for (const Case& c : cases) {
        const std::string error = loadError(archiveOf(edited(good, c.from, c.to)));
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }

    // The same rules hold for a layer built in code: it is neither validated nor written.
    const std::pair<const char*, void (*)(UsdLayer&)> layers[] = {
        {"zero quaternion", [](UsdLayer& l) { l.prims[0].xform.orient = glm::quat(0, 0, 0, 0); }},
        {"NaN quaternion", [](UsdLayer& l) { l.prims[0].xform.orient->x = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite scale", [](UsdLayer& l) { l.prims[0].xform.scale->y = std::numeric_limits<float>::infinity(); }},
        {"bind translation beyond floats",
         [](UsdLayer& l) { l.prims[0].children[1].skeleton->bindTransforms[1][3].y = 1e300; }},
        {"rest translation beyond floats",
         [](UsdLayer& l) { l.prims[0].children[1].skeleton->restTransforms[0][3].z = -1e300; }},
        {"rest shear beyond floats",
         [](UsdLayer& l) { l.prims[0].children[1].skeleton->restTransforms[1][1].x = 1e200; }},
    };
    // Each change is made to a fresh fixture, so no defect carries over to the next case.
    for (const auto& [what, spoil] : layers) {
        UsdLayer layer = fixture();
        spoil(layer);
        EXPECT_THROW(Usda::validate(layer), SceneFileError) << what;
        EXPECT_THROW(Usda::write(layer), SceneFileError) << what;
        // makeEntity gets the layer directly and has to make the checks itself; a caller who
        // builds a layer in code may never have called validate or write.
        EXPECT_THROW(SceneFile::makeEntity(layer), SceneFileError) << what;
    }
}

// A quaternion's length may overflow a float; the rotation is still its direction.
TEST(SceneFile, QuaternionsOfAnyLengthBecomeUnitRotations) {
    const std::string good = Usda::write(fixture());
    // The first case has squares of 9e76, far beyond a float, yet four equal components still mean
    // 0.5 each. 2e19 is chosen because its square, 4e38, is just over the largest float. The last
    // is the plain case: length 5, so 3 and 4 become 0.6 and 0.8.
    const std::pair<const char*, glm::quat> cases[] = {
        {"(3e38, 3e38, 3e38, 3e38)", glm::quat(0.5f, 0.5f, 0.5f, 0.5f)},
        {"(2e19, 0, 0, 0)", glm::quat(1, 0, 0, 0)},
        {"(-3e38, 0, 0, 3e38)", glm::quat(-0.70710677f, 0, 0, 0.70710677f)},
        {"(0, 0, 2e-6, 0)", glm::quat(0, 0, 1, 0)},
        {"(0, 3, 0, 4)", glm::quat(0, 0.6f, 0, 0.8f)},
    };
    for (const auto& [text, expected] : cases) {
        const std::string archive = archiveOf(edited(good, "(0.70710677, 0, 0.70710677, 0)", text));
        std::shared_ptr<Entity> root;
        // The message after the check is evaluated only on failure, so the second load, which
        // fetches the error text, normally does not happen.
        ASSERT_NO_THROW(root = SceneFile::loadArchive(archive)) << text << ": " << loadError(archive);
        const glm::quat q = root->children()[0]->transform.rotation;
        // A quaternion and its negative are the same rotation, but the comparison is by component,
        // so the sign has to be kept as well; see the case with a negative real part.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], expected[i], 1e-6f) << text << " component " << i;
    }
}

// The limit has to agree in validate, write, makeEntity and parse: 64 levels pass in each and 65
// fail in each.
TEST(SceneFile, PrimsNestSixtyFourDeepAndNoDeeper) {
    const UsdLayer deepest = nested(Usda::maximumDepth);
    EXPECT_NO_THROW(Usda::validate(deepest));
    std::string text;
    ASSERT_NO_THROW(text = Usda::write(deepest));
    EXPECT_EQ(Usda::parse(text), deepest);
    const auto root = SceneFile::loadArchive(UsdzWriter::archive(deepest));
    // The root is not a level of the layer, so 64 steps down from it end at the mesh.
    const Entity* e = root.get();
    for (int level = 0; level < Usda::maximumDepth; ++level) {
        ASSERT_EQ(e->children().size(), 1u) << level;
        e = e->children()[0].get();
    }
    EXPECT_EQ(e->name, "m");
    EXPECT_NO_THROW(Usda::parse(nestedText(Usda::maximumDepth)));

    const UsdLayer tooDeep = nested(Usda::maximumDepth + 1);
    EXPECT_THROW(Usda::validate(tooDeep), SceneFileError);
    EXPECT_THROW(Usda::write(tooDeep), SceneFileError);
    EXPECT_THROW(SceneFile::makeEntity(tooDeep), SceneFileError);
    // The parser reports the limit with its number, so a change to maximumDepth needs this text
    // changed too.
    EXPECT_NE(parseError(nestedText(Usda::maximumDepth + 1)).find("nested more than 64 deep"), std::string::npos)
        << parseError(nestedText(Usda::maximumDepth + 1));
}

// Subsets list faces in any order, share points and may be empty; each part keeps the points
// its faces use in the mesh's order and its faces in ascending order.
TEST(SceneFile, MaterialSlotsKeepThePointsOfTheirFaces) {
    // Each point's x is its own index, so a kept point can be recognised after it has been
    // renumbered.
    UsdMesh mesh;
    for (int i = 0; i < 6; ++i) mesh.points.push_back({float(i), 0, 0});
    mesh.normals.assign(6, {0, 0, 1});
    mesh.st.assign(6, {0, 0});
    mesh.faceVertexCounts.assign(4, 3);
    // Four faces: 0 is (0, 1, 2), 1 is (2, 1, 3), 2 is (5, 4, 3) and 3 is (4, 5, 0).
    mesh.faceVertexIndices = {0, 1, 2, 2, 1, 3, 5, 4, 3, 4, 5, 0};
    // Subset a lists its faces in descending order, and c is empty.
    mesh.subsets = {{"a", {3, 0}}, {"b", {2}}, {"c", {}}, {"d", {1}}};
    UsdLayer layer;
    layer.prims = {UsdPrim{UsdPrimType::mesh, "M", {}, mesh, std::nullopt, {}}};
    const auto root = SceneFile::makeEntity(layer);
    const auto* model = dynamic_cast<const ModelEntity*>(root->children()[0].get());
    ASSERT_TRUE(model && model->model);
    const MeshResource& resource = *model->model->mesh;
    // The empty subset still counts as a slot, so d keeps material 3 and the model needs four
    // materials for its three parts.
    EXPECT_EQ(resource.expectedMaterialCount(), 4u);
    struct Expected {
        const char* id;
        std::uint32_t material;
        std::vector<float> xs; // the kept points, by their x
        std::vector<std::uint32_t> triangles;
    };
    // Part a holds faces 0 and 3. They use points 0, 1, 2, 4 and 5, which become 0 to 4, so face
    // 3, (4, 5, 0), turns into (3, 4, 0). In b points 3, 4, 5 become 0, 1, 2 and the face (5, 4,
    // 3) becomes (2, 1, 0), which keeps its winding.
    const Expected expected[] = {
        {"a", 0, {0, 1, 2, 4, 5}, {0, 1, 2, 3, 4, 0}},
        {"b", 1, {3, 4, 5}, {2, 1, 0}},
        {"d", 3, {1, 2, 3}, {1, 0, 2}},
    };
    // Must hold before the loop, which indexes parts by the expected entries.
    ASSERT_EQ(resource.parts().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const MeshResource::Part& part = resource.parts()[i];
        EXPECT_EQ(part.id, expected[i].id);
        EXPECT_EQ(part.materialIndex, expected[i].material) << part.id;
        std::vector<float> xs;
        for (const glm::vec3& p : part.positions) xs.push_back(p.x);
        EXPECT_EQ(xs, expected[i].xs) << part.id;
        EXPECT_EQ(part.triangleIndices, expected[i].triangles) << part.id;
    }
}

// Materials of constant inputs: bound to a mesh they fill every slot without a binding of its
// own; a subset's binding fills its slot; an emitting one draws unlit. They survive the text.
TEST(SceneFile, MaterialsBindToMeshesAndSubsets) {
    // Coat emits nothing; Nose has a red emission of 0.5, which is what makes its slot unlit.
    UsdLayer layer = fixture();
    UsdMaterial coat{{0.4f, 0.25f, 0.1f}, 0.8f, 0.0f, {0, 0, 0}};
    UsdMaterial nose{{0.9f, 0.05f, 0.05f}, 0.3f, 0.25f, {0.5f, 0, 0}};
    UsdPrim looks{UsdPrimType::scope, "Looks", {}, std::nullopt, std::nullopt, {}};
    looks.children = {UsdPrim{UsdPrimType::material, "Coat", {}, std::nullopt, std::nullopt, {}, coat},
                      UsdPrim{UsdPrimType::material, "Nose", {}, std::nullopt, std::nullopt, {}, nose}};
    layer.prims.push_back(looks);
    // This reference points into layer.prims, so it is taken after the push_back above, which may
    // move the prims. The changes below through mesh change the layer itself.
    UsdMesh& mesh = *layer.prims[0].children[0].mesh;
    mesh.material = "/Looks/Coat";
    // Slot 1 gets a binding of its own, while slot 0 has to fall back on the mesh's.
    mesh.subsets[1].material = "/Looks/Nose";

    const std::string text = Usda::write(layer);
    ASSERT_EQ(Usda::parse(text), layer);
    const auto root = SceneFile::loadArchive(archiveOf(text));
    const auto* body = dynamic_cast<const ModelEntity*>(root->children()[0]->children()[0].get());
    ASSERT_TRUE(body && body->model);
    ASSERT_EQ(body->model->materials.size(), 2u);
    const auto* fur = std::get_if<PhysicallyBasedMaterial>(&body->model->materials[0]);
    ASSERT_NE(fur, nullptr);
    EXPECT_EQ(fur->baseColor.tint, Color(0.4f, 0.25f, 0.1f));
    EXPECT_EQ(fur->roughness.scale, 0.8f);
    EXPECT_EQ(fur->metallic.scale, 0.0f);
    const auto* glowing = std::get_if<UnlitMaterial>(&body->model->materials[1]);
    ASSERT_NE(glowing, nullptr);
    // The unlit colour is base plus emission, limited to 1: red is 0.9 + 0.5 = 1.4, cut to 1, and
    // the other two stay at 0.05.
    EXPECT_EQ(glowing->color.tint, Color(1.0f, 0.05f, 0.05f));

    // Unbound slots keep the default; a subset's own binding wins over the mesh's.
    mesh.material.clear();
    // With the mesh's binding cleared, slot 0 gets the default white material and slot 1 keeps its
    // own.
    const auto unbound = SceneFile::makeEntity(layer);
    const auto* plain = dynamic_cast<const ModelEntity*>(unbound->children()[0]->children()[0].get());
    ASSERT_TRUE(plain && plain->model);
    const auto* grey = std::get_if<PhysicallyBasedMaterial>(&plain->model->materials[0]);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->baseColor.tint, Color::white());
    EXPECT_TRUE(std::holds_alternative<UnlitMaterial>(plain->model->materials[1]));

    // Bound again, since the edits below search for the path of Coat in the text.
    mesh.material = "/Looks/Coat";
    const std::string good = Usda::write(layer);
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    // Several cases replace the line that sets metallic to 0. That line belongs to Coat: the
    // search includes the line break after the 0, so the 0.25 of Nose does not match.
    const Case cases[] = {
        {"bound to no material", edited(good, "</Looks/Nose>", "</Looks/Tail>"), "not a Material"},
        {"bound to a mesh", edited(good, "</Looks/Coat>", "</Dog/Body>"), "not a Material"},
        {"input above 1", edited(good, "inputs:roughness = 0.8", "inputs:roughness = 1.5"), "outside 0 to 1"},
        {"negative colour", edited(good, "(0.4, 0.25, 0.1)", "(-0.4, 0.25, 0.1)"), "outside 0 to 1"},
        {"unknown input", edited(good, "float inputs:metallic = 0\n", "float inputs:opacity = 0\n"), "opacity"},
        {"transformed", edited(good, "float inputs:metallic = 0\n", "double3 xformOp:translate = (0, 0, 0)\n"),
         "xformOp:translate"},
        {"holding prims", edited(good, "float inputs:metallic = 0\n", "def Scope \"S\" {}\n"), "holds no prims"},
        {"bound twice",
         edited(good, "rel material:binding = </Looks/Coat>",
                "rel material:binding = </Looks/Coat>\n"
                "rel material:binding = </Looks/Nose>"),
         "given twice"},
        {"other relationship on a subset",
         edited(good, "rel material:binding = </Looks/Nose>", "rel proxy = </Looks/Nose>"), "not supported"},
    };
    // As with the other refusals, the fragment makes sure that the intended rule was the one that
    // fired.
    for (const Case& c : cases) {
        const std::string error = loadError(archiveOf(c.text));
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// Splitting a large mesh into many material slots costs time in proportion to the points and the
// faces, not their product: 300,000 points in 30,000 slots took seconds when every slot looked
// at every point.
TEST(SceneFile, ManyMaterialSlotsOverManyPointsLoadQuickly) {
    // Looking at every point for every slot would take 300,000 * 30,000 = 9 billion steps, which
    // the time limit below cannot miss.
    constexpr int slots = 30000, faces = 100000, points = 3 * faces;
    UsdMesh mesh;
    mesh.points.reserve(points);
    for (int i = 0; i < points; ++i) mesh.points.push_back({float(i), 0, 0});
    mesh.normals.assign(points, {0, 0, 1});
    mesh.st.assign(points, {0, 0});
    mesh.faceVertexCounts.assign(faces, 3);
    // Face f uses points 3f + 2, 3f, 3f + 1 and belongs to slot f % slots.
    for (int f = 0; f < faces; ++f)
        mesh.faceVertexIndices.insert(mesh.faceVertexIndices.end(), {3 * f + 2, 3 * f, 3 * f + 1});
    mesh.subsets.resize(slots);
    for (int s = 0; s < slots; ++s) mesh.subsets[static_cast<std::size_t>(s)].name = "s" + std::to_string(s);
    // Walks the faces backwards so that each subset lists its faces in descending order; the
    // import then has to put them in ascending order, also within the time limit. Slots 0 to 9999
    // get four faces and the others three.
    for (int f = faces - 1; f >= 0; --f) mesh.subsets[static_cast<std::size_t>(f % slots)].indices.push_back(f);
    UsdLayer layer;
    layer.prims = {UsdPrim{UsdPrimType::mesh, "Big", {}, std::move(mesh), std::nullopt, {}}};

    // The thread's CPU time, which other work on a busy machine does not add to.
    const platform::CpuClock& clock = platform::SystemCpuClock::shared();
    const double start = clock.threadTime().value();
    // Only the conversion to entities is timed, not the building of the layer above.
    const auto root = SceneFile::makeEntity(layer);
    const double seconds = clock.threadTime().value() - start;
    // A wide margin, so a slow machine passes while quadratic work does not.
    EXPECT_LT(seconds, 5.0) << "a linear load takes well under a second of CPU time";

    const auto* model = dynamic_cast<const ModelEntity*>(root->children()[0].get());
    ASSERT_TRUE(model && model->model);
    const MeshResource& resource = *model->model->mesh;
    ASSERT_EQ(resource.parts().size(), std::size_t(slots));
    EXPECT_EQ(resource.triangleCount(), std::size_t(faces));
    EXPECT_EQ(model->model->materials.size(), std::size_t(slots));
    // Slot 7 holds faces 7, 30007, 60007 and 90007, in that order.
    const MeshResource::Part& part = resource.parts()[7];
    EXPECT_EQ(part.id, "s7");
    // Four faces with three points each, none of them shared.
    ASSERT_EQ(part.positions.size(), 12u);
    // Points keep the mesh's order, so the part starts with the lowest point of face 7, which is 3
    // * 7 = 21.
    EXPECT_EQ(part.positions[0].x, 21.0f);
    // 270,023 is well below 2^24, so a float holds it exactly.
    EXPECT_EQ(part.positions[11].x, float(3 * 90007 + 2));
    // Each face was given as its third, first and second point, so the k-th face of the part reads
    // 3k + 2, 3k, 3k + 1.
    EXPECT_EQ(part.triangleIndices, (std::vector<std::uint32_t>{2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10}));
}

// The archive form accepted is narrower than zip in general: the layer comes first, uncompressed
// and aligned, and its checksum must match.
TEST(SceneFile, ArchivesOutsideThePlainFormAreRefused) {
    const std::string text = Usda::write(fixture());
    const std::string good = archiveOf(text);
    std::string damaged = good;
    // Qrops is still a valid prim name, so the text would parse; the checksum alone can reveal the
    // change. This works on the raw archive because the layer is stored uncompressed.
    damaged[good.find("Props")] = 'Q'; // the stored CRC no longer matches
    struct Case {
        const char* what;
        std::string archive;
        const char* says;
    };
    // The last two archives hold the good text and come from libzip, so it is their compression or
    // alignment that has to be refused and not their content.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"not a zip", std::string(200, 'x'), "not a"},
        {"truncated", good.substr(0, good.size() / 2), "zip"},
        {"damaged data", damaged, "damaged"},
        {"layer not first", Usdz::write({{"readme.txt", "hello"}, {"scene.usda", text}}), ".usda"},
        {"compressed", libzipArchive("scene.usda", text, true), "compressed"},
        {"unaligned", libzipArchive("scene.usda", text, false), "aligned"},
    };
    for (const Case& c : cases) {
        const std::string error = loadError(c.archive);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // Writing has rules of its own: an archive needs at least one entry, and no two entries may
    // share a name.
    EXPECT_THROW(Usdz::write({}), SceneFileError);
    EXPECT_THROW(Usdz::write({{"a.usda", "x"}, {"a.usda", "y"}}), SceneFileError);
}

TEST(SceneFile, FilesAreWrittenWholeAndReadOnlyWhenRegular) {
    const test_support::TempFolder folder("scene-files");
    const std::filesystem::path& dir = folder.path();
    const std::string path = (dir / "dog.usdz").string();
    // With this mask a newly created file would lose the group and other permissions, 0644
    // becoming 0600, so the check below passes only if the writer sets the mode itself. The mask
    // holds for the whole process and is put back right after the write.
    const mode_t umask = ::umask(077);
    UsdzWriter::write(fixture(), path);
    ::umask(umask);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644)); // whatever the umask
    // The finished file is the one entry, so no temporary is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(SceneFile::load(path)->children()[0]->name, "Dog");

    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does here, so a loader that opened it in the ordinary way would hang instead of refusing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.usdz").c_str(), 0600), 0);
    const std::pair<std::string, const char*> refusals[] = {
        {(dir / "missing.usdz").string(), "could not be opened"},
        {dir.string(), "not a regular file"},
        {(dir / "pipe.usdz").string(), "not a regular file"},
    };
    for (const auto& [where, says] : refusals) {
        try {
            SceneFile::load(where);
            ADD_FAILURE() << where << " loaded";
        } catch (const SceneFileError& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << where << ": " << error.what();
        }
    }
    // The writer does not create missing parent folders.
    EXPECT_THROW(UsdzWriter::write(fixture(), (dir / "no" / "such" / "dog.usdz").string()), SceneFileError);
    // A layer that breaks the rules is never written.
    UsdLayer broken = fixture();
    // The mesh has points 0 to 3, so index 9 is out of range.
    broken.prims[0].children[0].mesh->faceVertexIndices[0] = 9;
    EXPECT_THROW(UsdzWriter::write(broken, path), SceneFileError);
    // The path already holds a good file, and the refused write must leave it as it was.
    EXPECT_EQ(SceneFile::load(path)->children()[0]->name, "Dog");
}

// Files are read on worker threads, but the callbacks have to run on the thread that pumps the
// loop.
TEST(SceneFile, BackgroundLoadsHandTheirResultToTheMainLoop) {
    const test_support::TempFolder folder("scene-background");
    const std::filesystem::path& dir = folder.path();
    const std::string path = (dir / "dog.usdz").string();
    UsdzWriter::write(fixture(), path);

    ManualMainLoop loop;
    // Two workers, so the two loads may finish in either order and nothing below relies on which
    // comes first.
    ThreadPoolWork pool(loop, 2);
    const auto mainThread = std::this_thread::get_id();
    std::vector<SceneFile::LoadResult> results;
    std::vector<std::thread::id> threads;
    // Runs inside loop.runPending on this thread, which is why the two vectors need no lock. The
    // thread is recorded so that this can be checked.
    auto done = [&](SceneFile::LoadResult result) {
        threads.push_back(std::this_thread::get_id());
        results.push_back(std::move(result));
    };
    SceneFile::loadInBackground(pool, path, done);
    SceneFile::loadInBackground(pool, (dir / "missing.usdz").string(), done);
    // Nothing is delivered unless the loop is pumped, so it is pumped again and again until both
    // results are in.
    test_support::runUntil([&] { loop.runPending(); }, [&] { return results.size() >= 2; });
    ASSERT_EQ(results.size(), 2u);
    for (const auto& thread : threads) EXPECT_EQ(thread, mainThread);
    for (const auto& result : results) {
        // A result carries either an entity or an error: success leaves the error empty, and
        // failure leaves the entity null and gives the reason.
        if (result.entity) {
            EXPECT_EQ(result.entity->children()[0]->name, "Dog");
            EXPECT_TRUE(result.error.empty());
        } else {
            EXPECT_NE(result.error.find("could not be opened"), std::string::npos) << result.error;
        }
    }
    // Exactly one of the two succeeded; the loop above would also accept two successes or two
    // failures.
    EXPECT_NE(static_cast<bool>(results[0].entity), static_cast<bool>(results[1].entity));
}

// A load cancelled before it starts still answers its caller, once, and says it was cancelled.
TEST(SceneFile, ABackgroundLoadCancelledBeforeItStartsAnswersCancelled) {
    const test_support::TempFolder folder("scene-background-cancel");
    const std::string path = (folder.path() / "dog.usdz").string();
    UsdzWriter::write(fixture(), path);

    ManualMainLoop loop;
    // Starts nothing before runAll, so the cancellation below is certain to come before the load.
    // With real threads that would be a race.
    ManualBackgroundWork work(loop);
    std::vector<SceneFile::LoadResult> results;
    auto done = [&](SceneFile::LoadResult result) { results.push_back(std::move(result)); };
    // The value loadInBackground returns identifies the work to cancel.
    work.cancel(SceneFile::loadInBackground(work, path, done));
    // The same file again without cancelling, to show that a cancellation reaches its own load and
    // not its neighbour.
    SceneFile::loadInBackground(work, path, done);
    // The order matters: runAll does the work and leaves the answers with the loop, and runPending
    // then calls done.
    work.runAll();
    loop.runPending();
    // Two requests, two answers: the cancelled load is neither dropped nor answered twice.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].cancelled);
    EXPECT_FALSE(results[0].entity);
    EXPECT_NE(results[0].error.find("cancelled"), std::string::npos) << results[0].error;
    EXPECT_FALSE(results[1].cancelled);
    ASSERT_TRUE(results[1].entity);
    EXPECT_TRUE(results[1].error.empty());
}
