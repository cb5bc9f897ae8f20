/*
 * Checks that unusable mesh data is refused, that generated boxes and spheres have the right size,
 * winding and texture coordinates, and that textures and PNG files either survive a round trip or
 * fail with the expected error. The descriptor tests start from one valid triangle and change a
 * copy, so a refusal can be traced to that change. The shape tests first check geometry by rule,
 * and a hash over the part arrays then pins the exact bytes. One texture test forks, because the
 * file-size limit it sets applies to a whole process. The last test checks the lighting derived
 * from an environment image.
 */
#include "platform/scene/MeshResource.h"
#include "platform/scene/TextureResource.h"
#include "platform/scene/UvSphere.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// The smallest descriptor that passes validation: three vertices, one normal and one texture
// coordinate for each, and one triangle wound counterclockwise as seen from +z, the side its
// normals point to. It is returned by value, so a test can spoil its copy freely.
MeshDescriptor triangle() {
    MeshDescriptor d("Pemberfold Tumbletoe-triangle");
    d.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    d.normals.assign(3, {0, 0, 1});
    d.textureCoordinates = {{0, 0}, {1, 0}, {0, 1}};
    d.triangleIndices = {0, 1, 2};
    return d;
}

// FNV-1a over the exact bytes of every part's arrays, each preceded by its length.
std::uint64_t meshHash(const MeshResource& mesh) {
    std::uint64_t value = 0xCBF29CE484222325ULL;
    // Folds bytes into the running value. FNV-1a xors first and multiplies second; swapping the
    // two lines gives a different hash and would invalidate the recorded constants.
    const auto bytes = [&value](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 0x100000001B3ULL;
        }
    };
    // The length goes in first so that the boundary between two arrays counts as well: without it,
    // floats moved from the end of one array to the start of the next would hash the same. The
    // count is copied into a 64-bit local to fix its width.
    const auto add = [&bytes](const auto& values) {
        const std::uint64_t count = values.size();
        bytes(&count, sizeof count);
        bytes(values.data(), values.size() * sizeof(values[0]));
    };
    // Joint data, material indices and part names are left out, so a change to those does not
    // alter the hash.
    for (const MeshResource::Part& part : mesh.parts()) {
        add(part.positions);
        add(part.normals);
        add(part.textureCoordinates);
        add(part.triangleIndices);
    }
    return value;
}

} // namespace

// Each case applies one defect to a fresh valid triangle and expects two answers:
// validationProblem reports something, and generate throws. The lambdas capture nothing, which is
// what lets them convert to the plain function pointer in Case.
TEST(MeshDescriptor, ValidationRefusesUnusableData) {
    struct Case {
        const char* what;
        void (*spoil)(MeshDescriptor&);
    };
    const Case cases[] = {
        {"no vertices", [](MeshDescriptor& d) { d.positions.clear(); }},
        {"normal count", [](MeshDescriptor& d) { d.normals.pop_back(); }},
        {"texture coordinate count",
         [](MeshDescriptor& d) {
             // Four texture coordinates for three positions.
             d.textureCoordinates.push_back({0, 0});
         }},
        {"no triangles", [](MeshDescriptor& d) { d.triangleIndices.clear(); }},
        {"index count not a multiple of three", [](MeshDescriptor& d) { d.triangleIndices.push_back(0); }},
        {"index past the last vertex", [](MeshDescriptor& d) { d.triangleIndices[2] = 3; }},
        {"NaN position", [](MeshDescriptor& d) { d.positions[1].y = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite normal", [](MeshDescriptor& d) { d.normals[0].z = std::numeric_limits<float>::infinity(); }},
        {"NaN texture coordinate",
         [](MeshDescriptor& d) { d.textureCoordinates[2].x = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite texture coordinate",
         [](MeshDescriptor& d) { d.textureCoordinates[0].y = -std::numeric_limits<float>::infinity(); }},
        {"partial skinning",
         [](MeshDescriptor& d) {
             // Both joint arrays get the same length, 2, so they agree with each other and the
             // mismatch is with the three vertices.
             d.jointIndices.assign(2, {});
             d.jointWeights.assign(2, {});
         }},
    };
    // The baseline must be valid, or every case below would pass whatever its defect did.
    ASSERT_FALSE(validationProblem(triangle()));
    for (const Case& c : cases) {
        MeshDescriptor d = triangle();
        c.spoil(d);
        EXPECT_TRUE(validationProblem(d)) << c.what;
        EXPECT_THROW(MeshResource::generate(d), MeshGenerationError) << c.what;
    }
}

// Two descriptors become two parts of one mesh, which takes its name from the first.
TEST(MeshResource, GenerateKeepsPartsCountsAndBounds) {
    MeshDescriptor second = triangle();
    second.name = "second";
    // The highest slot in use is 2, so three materials are expected although there are only two
    // parts; slot 1 has no part.
    second.materialIndex = 2;
    // Moves the second triangle to z = 5, so the joint bounds run from (0, 0, 0) to (1, 1, 5) and
    // neither part alone could give them.
    for (auto& p : second.positions) p += glm::vec3(0, 0, 5);
    auto mesh = MeshResource::generate({triangle(), second});
    EXPECT_EQ(mesh->name(), "Pemberfold Tumbletoe-triangle");
    EXPECT_EQ(mesh->parts().size(), 2u);
    EXPECT_EQ(mesh->triangleCount(), 2u);
    EXPECT_EQ(mesh->expectedMaterialCount(), 3u);
    EXPECT_EQ(mesh->bounds().min, glm::vec3(0, 0, 0));
    EXPECT_EQ(mesh->bounds().max, glm::vec3(1, 1, 5));
    // Identifiers tell resources apart, so two meshes generated separately must not share one.
    EXPECT_NE(mesh->identifier(), MeshResource::generate(triangle())->identifier());
    EXPECT_THROW(MeshResource::generate(std::vector<MeshDescriptor>{}), MeshGenerationError);
}

TEST(MeshResource, SkinnedMeshNeedsAConsistentSkeleton) {
    MeshDescriptor d = triangle();
    // Every vertex is bound half to joint 0 and half to joint 1. The two remaining slots name
    // joint 0 with weight 0.
    d.jointIndices.assign(3, glm::u16vec4(0, 1, 0, 0));
    d.jointWeights.assign(3, glm::vec4(0.5f, 0.5f, 0, 0));
    MeshSkeleton skeleton{"s", {"a", "a/b"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    EXPECT_EQ(MeshResource::generate({d}, skeleton)->skeleton()->jointNames.size(), 2u);
    EXPECT_THROW(MeshResource::generate(d), MeshGenerationError); // skinned, no skeleton
    MeshSkeleton oneJoint{"s", {"a"}, {-1}, {glm::mat4(1.0f)}};
    EXPECT_THROW(MeshResource::generate({d}, oneJoint), MeshGenerationError); // joint 1 is missing
    // Joint 0 names joint 1 as its parent. Parents have to come before their children, so that one
    // forward pass over the joints can find each parent already done.
    MeshSkeleton childFirst{"s", {"a/b", "a"}, {1, -1}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    EXPECT_THROW(MeshResource::generate({d}, childFirst), MeshGenerationError);
}

// Takes a sharp box, a rounded one, and one whose radius of 5 is larger than any half side. The
// bounds must be half the size on either side of the origin in all three cases: 1, 0.5 and 0.25.
TEST(MeshResource, BoxesHaveTheirSizeAndOutwardNormals) {
    for (float radius : {0.0f, 0.2f, 5.0f}) {
        auto box = MeshResource::generateBox({2, 1, 0.5f}, radius);
        BoundingBox b = box->bounds();
        EXPECT_NEAR(b.min.x, -1.0f, 1e-5f) << radius;
        EXPECT_NEAR(b.max.y, 0.5f, 1e-5f) << radius;
        EXPECT_NEAR(b.max.z, 0.25f, 1e-5f) << radius;
        const auto& part = box->parts()[0];
        for (std::size_t i = 0; i < part.triangleIndices.size(); i += 3) {
            glm::vec3 a = part.positions[part.triangleIndices[i]], bb = part.positions[part.triangleIndices[i + 1]],
                      c = part.positions[part.triangleIndices[i + 2]];
            // The cross product points to the side from which the corners run counterclockwise;
            // its length is twice the triangle's area.
            glm::vec3 face = glm::cross(bb - a, c - a);
            // A triangle squeezed to almost nothing has no reliable direction, and normalizing a
            // zero vector would give NaN.
            if (glm::length(face) < 1e-6f) continue;
            // The box is convex and centred on the origin, so an outward normal has a positive dot
            // product with the triangle's centroid. The small negative bound allows for rounding.
            ASSERT_GT(glm::dot(glm::normalize(face), (a + bb + c) / 3.0f), -1e-5f)
                << "inward triangle with radius " << radius;
        }
    }
    // Without a radius a box is six faces of two triangles each.
    EXPECT_EQ(MeshResource::generateBox(1.0f)->triangleCount(), 12u);
    EXPECT_THROW(MeshResource::generateBox({1, 0, 1}), MeshGenerationError);
}

// The first vertex is at the north pole with v = 1 and the last at the south pole with v = 0, so v
// falls as the rows go down.
TEST(MeshResource, SphereTextureCoordinatesPutTheTopRowAtTheNorthPole) {
    auto sphere = MeshResource::generateSphere(2.0f);
    const auto& part = sphere->parts()[0];
    EXPECT_NEAR(part.positions.front().y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(part.textureCoordinates.front().y, 1.0f);
    EXPECT_NEAR(part.positions.back().y, -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(part.textureCoordinates.back().y, 0.0f);
}

// Compares the two seam positions vertex by vertex, then checks the winding of both. Mirroring x
// alone would turn the triangles inside out, so the second mesh cannot simply reuse the first
// one's winding.
TEST(UvSphere, BothSeamsFaceOutwardAndMirrorEachOther) {
    UvSphere sphere;
    sphere.slices = 12;
    sphere.rings = 7;
    sphere.radius = 3.0f;
    const MeshArrays plusX = sphere.arrays();
    sphere.seam = UvSphere::Seam::minusX;
    const MeshArrays minusX = sphere.arrays();
    // Twelve slices need 13 columns, because the seam column is stored twice with u = 0 and u = 1;
    // seven rings need 8 rows.
    EXPECT_EQ(plusX.positions.size(), 13u * 8u);
    // The two rings at the poles have one triangle per slice and the other five have two: 12 * (2
    // + 10) = 144.
    EXPECT_EQ(plusX.triangleCount(), 12u * (2 * 7 - 2));
    ASSERT_FALSE(validationProblem(plusX));
    ASSERT_FALSE(validationProblem(minusX));
    EXPECT_EQ(minusX.textureCoordinates, plusX.textureCoordinates);
    for (std::size_t k = 0; k < plusX.positions.size(); ++k) {
        const glm::vec3 p = plusX.positions[k];
        ASSERT_EQ(minusX.positions[k], glm::vec3(-p.x, p.y, p.z)) << k;
        // Exact equality on purpose: a position is its unit normal times the radius, with no
        // rounding of its own.
        ASSERT_EQ(plusX.normals[k] * 3.0f, p) << k;
    }
    // A quarter of the way round, u = 0.25, lies on +z whichever side the seam is on.
    EXPECT_GT(plusX.positions[13 * 3 + 3].z, 0.0f);
    EXPECT_GT(minusX.positions[13 * 3 + 3].z, 0.0f);
    // Row 3, column 0 is the seam itself, which here lies on the -x side.
    EXPECT_LT(minusX.positions[13 * 3].x, 0.0f);
    for (const MeshArrays* mesh : {&plusX, &minusX}) {
        for (std::size_t t = 0; t < mesh->triangleIndices.size(); t += 3) {
            const glm::vec3 a = mesh->positions[mesh->triangleIndices[t]];
            const glm::vec3 b = mesh->positions[mesh->triangleIndices[t + 1]];
            const glm::vec3 c = mesh->positions[mesh->triangleIndices[t + 2]];
            // On a sphere around the origin the corner sum points outward. The strict comparison
            // also fails a triangle without area.
            ASSERT_GT(glm::dot(glm::cross(b - a, c - a), a + b + c), 0.0f) << "triangle " << t / 3;
        }
    }

    sphere.rings = -1;
    EXPECT_THROW(sphere.arrays(), MeshGenerationError);
    // 2^16 rings by 2^16 slices make 2^32 cells, a product that no longer fits in 32 bits, so the
    // size has to be refused before it is used.
    sphere.rings = 1 << 16;
    sphere.slices = 1 << 16;
    EXPECT_THROW(sphere.arrays(), MeshGenerationError);
}

// The generated spheres and boxes bit for bit against a recording, so a change meant to keep their
// geometry shows when it does not. TUMBLETOE_PRINT_MESH_HASHES=1 prints the current hashes.
TEST(MeshResource, GeneratedShapesKeepTheirRecordedBytes) {
    const struct {
        const char* name;
        std::shared_ptr<MeshResource> mesh;
        std::uint64_t recorded;
    } cases[] = {
        {"unit sphere", MeshResource::generateSphere(1.0f), 0xA7BE47958174B8D1ULL},
        {"sphere of radius 2", MeshResource::generateSphere(2.0f), 0x7A39B30F7769807DULL},
        {"sphere of radius 0.9", MeshResource::generateSphere(0.9f), 0xB8A16B4FEBC95FDFULL},
        {"flat cube", MeshResource::generateBox(1.0f), 0x4191194B1E3D85D9ULL},
        {"rounded box", MeshResource::generateBox({2, 1, 0.5f}, 0.2f), 0x2A913E688325482AULL},
    };
    // Printing is independent of the comparison, and EXPECT_EQ carries on after a mismatch, so a
    // single run lists the hashes of all five shapes.
    const char* print = std::getenv("TUMBLETOE_PRINT_MESH_HASHES");
    for (const auto& c : cases) {
        const std::uint64_t actual = meshHash(*c.mesh);
        if (print && *print == '1') std::printf("%s 0x%016llXULL\n", c.name, static_cast<unsigned long long>(actual));
        EXPECT_EQ(actual, c.recorded) << c.name;
    }
}

TEST(Texture, ImagesAndPngFiles) {
    EXPECT_THROW(TextureResource::generate(RGBA8Image(), "empty", {}), TextureError);
    // Left with 15 bytes where 2 x 2 pixels of four channels need 16.
    RGBA8Image broken(2, 2);
    broken.pixels.pop_back();
    EXPECT_THROW(TextureResource::generate(broken, "broken", {}), TextureError);

    // The half-transparent pixel shows whether alpha stays straight: multiplying by alpha on the
    // way would turn 200 into 200 * 128 / 255 = 100.
    RGBA8Image image(3, 2);
    image.pixel(0, 0)[0] = 255; // red, top-left
    image.pixel(0, 0)[3] = 255;
    image.pixel(2, 1)[2] = 200; // half-transparent blue, bottom-right
    image.pixel(2, 1)[3] = 128;
    const test_support::TempFolder folder("texture");
    const auto path = folder / "texture.png";
    writePng(path, image);
    auto texture = TextureResource::load(path, "Pemberfold Tumbletoe-file", {TextureResource::Semantic::raw});
    EXPECT_EQ(texture->name(), "Pemberfold Tumbletoe-file");
    EXPECT_EQ(texture->semantic(), TextureResource::Semantic::raw);
    EXPECT_EQ(texture->image().pixels, image.pixels);

    // A file cut off inside its pixel data fails while the picture is being filled in.
    RGBA8Image noise(64, 64);
    // A repeatable pattern with a period of 251 bytes, which lines up with neither the 4-byte
    // pixels nor the 256-byte rows, so a shifted or swapped row would show.
    for (std::size_t i = 0; i < noise.pixels.size(); ++i) noise.pixels[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    writePng(path, noise);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Proves the whole file readable first, so that the failure below comes from the cut.
    ASSERT_EQ(decodePng(bytes).pixels, noise.pixels);
    bytes.resize(bytes.size() / 2);
    EXPECT_THROW(decodePng(bytes), ImageFileError);
    std::filesystem::remove(path);

    EXPECT_THROW(TextureResource::load(path, "gone", {}), TextureError);
    // Nine bytes are enough to hold the 8-byte PNG signature, but they do not match it.
    const std::vector<std::uint8_t> notAPicture{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_THROW(decodePng(notAPicture), ImageFileError);
}

TEST(Texture, PngWriteThatFailsKeepsTheOldFileAndLeavesNoTemporary) {
    test_support::TempFolder folder("png");
    const auto path = folder / "noise.png";
    std::ofstream(path) << "old";
    RGBA8Image noise(256, 256); // incompressible: far more than the limit below
    // A xorshift generator with a fixed seed, so every run writes the same noise. The seed must
    // not be zero, since the state would then stay zero.
    std::uint32_t state = 2463534242u;
    for (auto& byte : noise.pixels) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    // In a child, since the limit holds for the whole process: libpng's output is refused part-way.
    const pid_t child = fork();
    // The child leaves through _exit on the paths below, which skips the destructors and exit
    // handlers it copied from the parent.
    if (child == 0) {
        // The picture is 262,144 bytes of noise against a limit of 4096. Exceeding the limit
        // raises SIGXFSZ, which by default kills the process; with the signal ignored the write
        // fails with EFBIG instead, the "File too large" looked for below.
        const rlimit limit{4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        try {
            writePng(path, noise);
            _exit(3);
        } catch (const ImageFileError& error) {
            _exit(std::string(error.what()).find("could not be written: File too large") != std::string::npos ? 0 : 4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: the write passed, 4: another sentence";
    // The one entry is the old file, so no partly written temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);
    std::ifstream in(path);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old");

    try {
        // The parent process has no size limit, so the missing folder is what makes this write
        // fail.
        writePng(folder / "absent" / "noise.png", noise);
        ADD_FAILURE() << "written into a missing folder";
    } catch (const ImageFileError& error) {
        EXPECT_NE(std::string(error.what()).find("could not be created: No such file or directory"), std::string::npos)
            << error.what();
    }
}

// The nine values are spherical-harmonic coefficients. The first times the constant basis function
// 0.282095 gives the irradiance, so a white sky needs a coefficient of about 11.14 to reach pi.
TEST(Environment, IrradianceOfAUniformSkyIsUniform) {
    RGBA8Image sky(32, 16);
    for (std::size_t i = 0; i < sky.pixels.size(); ++i) sky.pixels[i] = 255;
    auto environment = EnvironmentResource::generate(sky, "white");
    // A white sky lights every direction with pi (in radiance units of one).
    EXPECT_NEAR(environment->irradiance()[0].r * 0.282095f, std::numbers::pi_v<float>, 0.05f);
    // The other eight belong to basis functions that vary with direction, and a uniform sky leaves
    // nothing in them beyond sampling error.
    for (int k = 1; k < 9; ++k) EXPECT_NEAR(environment->irradiance()[k].g, 0.0f, 0.05f);
    EXPECT_THROW(EnvironmentResource::generate(RGBA8Image(), "none"), TextureError);
}
