// The edge filter over pictures drawn without multisampling, and thin lines drawn with coverage
// from their width.
#include "tests/gl/RenderFixture.h"

#include "platform/gl/GpuCache.h"
#include "platform/gl/SceneSnapshot.h"
#include "platform/scene/SceneMath.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

using namespace platform;

namespace {

// Flat colours, so that the only differences between neighbouring pixels are edges.
UnlitMaterial flat(std::uint32_t rgb) {
    UnlitMaterial m(Color::rgb(rgb));
    m.faceCulling = FaceCulling::none;
    return m;
}

std::shared_ptr<ModelEntity> model(const std::shared_ptr<MeshResource>& mesh, Material material) {
    return std::make_shared<ModelEntity>(mesh, std::vector<Material>{std::move(material)});
}

// A square turned a little, so that its edges step once every few pixels: the longest stairs.
std::shared_ptr<ModelEntity> tiltedSquare(std::uint32_t rgb, float half, float degrees) {
    auto square = model(::square(half), flat(rgb));
    square->transform.rotation = quaternion(glm::radians(degrees), {0, 0, 1});
    return square;
}

std::shared_ptr<ModelEntity> disc(std::uint32_t rgb, float radius) {
    return model(MeshResource::generateSphere(radius), flat(rgb));
}

bool partlyCovered(const RGBA8Image& image, int x, int y) {
    const int a = image.pixel(x, y)[3];
    return a > 0 && a < 255;
}

// Of the pairs of neighbouring pixels (across and down) where the picture as drawn turns from
// transparent to covered, the share where the filtered picture has one of the two partly covered.
double softenedShare(const RGBA8Image& drawn, const RGBA8Image& filtered) {
    int steps = 0, soft = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            for (const glm::ivec2 next : {glm::ivec2(x + 1, y), glm::ivec2(x, y + 1)}) {
                if (next.x >= drawn.width || next.y >= drawn.height) continue;
                if ((drawn.pixel(x, y)[3] == 0) == (drawn.pixel(next.x, next.y)[3] == 0)) continue;
                ++steps;
                soft += partlyCovered(filtered, x, y) || partlyCovered(filtered, next.x, next.y);
            }
    return steps ? double(soft) / steps : 0.0;
}

// A straight tube from `from` to `to`, each ring `sides` vertices round (the seam's vertex twice),
// its radius radius(t) at t from 0 to 1 along it, normals pointing out from the line.
// Skinned, it hangs whole from one joint whose bind pose is where it lies; with a second such
// joint, its second half hangs from that one (halves), or leans on it more the nearer its end
// (leaning: by t - 1/2, the rest on the first).
enum class SecondJoint { none, halves, leaning };
std::shared_ptr<MeshResource> tube(glm::vec3 from, glm::vec3 to, int sides, const std::function<float(float)>& radius,
                                   bool skinned = false, int rings = 24, SecondJoint second = SecondJoint::none) {
    MeshDescriptor d("tube");
    const glm::vec3 along = glm::normalize(to - from);
    const glm::vec3 side =
        glm::normalize(glm::cross(along, std::abs(along.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0)));
    const glm::vec3 up = glm::cross(side, along);
    for (int k = 0; k < rings; ++k) {
        const float t = float(k) / float(rings - 1);
        for (int s = 0; s <= sides; ++s) {
            const float angle = glm::two_pi<float>() * float(s) / float(sides);
            const glm::vec3 out = side * std::cos(angle) + up * std::sin(angle);
            d.positions.push_back(glm::mix(from, to, t) + out * radius(t));
            d.normals.push_back(out);
            d.textureCoordinates.push_back({float(s) / float(sides), t});
            if (skinned) {
                const bool later = second != SecondJoint::none && t > 0.5f;
                d.jointIndices.push_back({later && second == SecondJoint::halves ? 1 : 0, later ? 1 : 0, 0, 0});
                const float lean = later && second == SecondJoint::leaning ? t - 0.5f : 0.0f;
                d.jointWeights.push_back({1 - lean, lean, 0, 0});
            }
        }
    }
    const auto width = std::uint32_t(sides + 1);
    for (std::uint32_t k = 0; k + 1 < std::uint32_t(rings); ++k)
        for (std::uint32_t s = 0; s < std::uint32_t(sides); ++s) {
            const std::uint32_t a = k * width + s, b = a + 1, c = a + width, e = c + 1;
            d.triangleIndices.insert(d.triangleIndices.end(), {a, b, c, b, e, c});
        }
    if (skinned && second != SecondJoint::none)
        return MeshResource::generate(
            {d}, MeshSkeleton{"tube", {"tube/root", "tube/root/end"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}});
    if (skinned) return MeshResource::generate({d}, MeshSkeleton{"tube", {"tube/root"}, {-1}, {glm::mat4(1.0f)}});
    return MeshResource::generate(d);
}

// The columns a line from left to right crosses: for each, its coverage (alpha summed down the
// column, in pixels).
std::vector<double> columnCoverage(const RGBA8Image& image, int first, int last) {
    std::vector<double> columns;
    for (int x = first; x <= last; ++x) {
        double sum = 0.0;
        for (int y = 0; y < image.height; ++y) sum += image.pixel(x, y)[3] / 255.0;
        columns.push_back(sum);
    }
    return columns;
}

class SmoothEdges : public RenderFixture {
protected:
    RGBA8Image drawWith(bool edgeFilter, int side = 96) {
        renderer->settings.edgeFilter = edgeFilter;
        return draw(side, side);
    }

    // The scene through the edge filter, with levels of detail (they find a skinned part's joints),
    // once its levels are in.
    RGBA8Image drawFilteredWithLevels(const Entity& scene, platform::gl::RenderTarget& target) {
        renderer->settings.edgeFilter = true;
        renderer->settings.levelsOfDetail = true;
        renderer->render(scene, *camera, target);
        EXPECT_TRUE(renderer->cache()->awaitLevels(std::chrono::steady_clock::now() + std::chrono::minutes(2)));
        renderer->render(scene, *camera, target);
        return target.readPixels();
    }

    // With a part behind the camera, where it cannot be placed on the picture (and draws nothing),
    // the filter goes over the whole picture: it gives the picture it gave going over the tiles.
    void expectTheWholeFilteredPicture(Entity& scene, platform::gl::RenderTarget& target, const RGBA8Image& tiled) {
        auto behind = disc(0x808080, 0.3f);
        behind->setPosition({0, 0, 8});
        scene.addChild(behind);
        renderer->render(scene, *camera, target);
        const RGBA8Image whole = target.readPixels();
        EXPECT_EQ(renderer->lastFrame().edgeFilteredPixels,
                  static_cast<std::size_t>(target.width()) * static_cast<std::size_t>(target.height()));
        ASSERT_EQ(whole.pixels.size(), tiled.pixels.size());
        EXPECT_EQ(std::memcmp(tiled.pixels.data(), whole.pixels.data(), whole.pixels.size()), 0);
    }
};

} // namespace

// Without multisampling an opaque shape's pixels are all or nothing; through the filter, along
// each silhouette most steps from transparent to covered come out partly covered, whichever way
// the edge runs.
TEST_F(SmoothEdges, SilhouettesComeOutPartlyCovered) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<ModelEntity>()> shape;
    } shapes[] = {
        {"a disc", [] { return disc(0xE0904A, 1.6f); }},
        {"a square turned by 7 degrees", [] { return tiltedSquare(0x3050C0, 1.3f, 7.0f); }},
        {"a square turned by 30 degrees", [] { return tiltedSquare(0xF0F0F0, 1.3f, 30.0f); }},
        {"a black square turned by 80 degrees", [] { return tiltedSquare(0x000000, 1.3f, 80.0f); }},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.name);
        SetUp();
        root->addChild(c.shape());
        const RGBA8Image drawn = drawWith(false), filtered = drawWith(true);
        ASSERT_GT(coveredPixels(drawn), 1000);
        int soft = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) soft += partlyCovered(drawn, x, y);
        EXPECT_EQ(soft, 0) << "drawn without multisampling";
        EXPECT_TRUE(renderer->lastFrame().edgesFiltered);
        EXPECT_GT(softenedShare(drawn, filtered), 0.75);
    }
}

// The filter mixes premultiplied pixels: every colour stays within its alpha, and an edge
// composed over any backdrop lies between the backdrop and the colours it mixes, with no dark or
// light fringe; over transparency and where two colours meet.
TEST_F(SmoothEdges, FilteredEdgesStayPremultipliedAndComposeWithoutAHalo) {
    constexpr std::uint32_t orange = 0xC87828, blue = 0x283CA0;
    const struct {
        const char* name;
        std::vector<std::uint32_t> colours;
        std::function<void(Entity&)> build;
    } scenes[] = {
        {"an orange disc", {orange}, [](Entity& root) { root.addChild(disc(orange, 1.4f)); }},
        {"a blue square over an orange disc",
         {orange, blue},
         [](Entity& root) {
             root.addChild(disc(orange, 1.4f));
             auto square = tiltedSquare(blue, 0.9f, 11.0f);
             square->setPosition({0.5f, 0.4f, 0.5f});
             root.addChild(square);
         }},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        SetUp();
        scene.build(*root);
        const RGBA8Image picture = drawWith(true);
        int partial = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const Pixel p = at(picture, x, y);
                ASSERT_TRUE(p.r <= p.a && p.g <= p.a && p.b <= p.a) << "at " << x << ", " << y;
                partial += p.a > 0 && p.a < 255;
            }
        ASSERT_GT(partial, 40);
        for (const int backdrop : {0, 128, 255}) {
            SCOPED_TRACE("over " + std::to_string(backdrop));
            for (int channel = 0; channel < 3; ++channel) {
                int least = backdrop, most = backdrop;
                for (const std::uint32_t colour : scene.colours) {
                    const int value = int(colour >> (16 - 8 * channel) & 0xFF);
                    least = std::min(least, value);
                    most = std::max(most, value);
                }
                for (int y = 0; y < picture.height; ++y)
                    for (int x = 0; x < picture.width; ++x) {
                        const std::uint8_t* p = picture.pixel(x, y);
                        const int composed = p[channel] + (255 - p[3]) * backdrop / 255;
                        ASSERT_GE(composed, least - 1) << "channel " << channel << " at " << x << ", " << y;
                        ASSERT_LE(composed, most + 1) << "channel " << channel << " at " << x << ", " << y;
                    }
            }
        }
    }
}

// The filter changes only pixels beside an edge; turned off, the picture is as drawn, in a target
// that held a filtered picture before as in a new one.
TEST_F(SmoothEdges, TheFilterTouchesOnlyEdgesAndOffLeavesThePictureAsDrawn) {
    root->addChild(disc(0xE0904A, 1.2f));
    auto square = tiltedSquare(0x3050C0, 0.8f, 9.0f);
    square->setPosition({0.7f, -0.6f, 0.3f});
    root->addChild(square);
    constexpr int side = 96;
    const RGBA8Image drawn = drawWith(false, side);
    platform::gl::RenderTarget target(context->functions(), side, side);
    renderer->settings.edgeFilter = true;
    renderer->render(*root, *camera, target);
    const RGBA8Image filtered = target.readPixels();
    renderer->settings.edgeFilter = false;
    renderer->render(*root, *camera, target);
    EXPECT_FALSE(renderer->lastFrame().edgesFiltered);
    const RGBA8Image again = target.readPixels();
    EXPECT_EQ(std::memcmp(again.pixels.data(), drawn.pixels.data(), drawn.pixels.size()), 0);

    int changed = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (std::memcmp(filtered.pixel(x, y), drawn.pixel(x, y), 4) == 0) continue;
            ++changed;
            bool besideAnEdge = false;
            for (const glm::ivec2 d : {glm::ivec2(1, 0), glm::ivec2(-1, 0), glm::ivec2(0, 1), glm::ivec2(0, -1)}) {
                const int nx = std::clamp(x + d.x, 0, side - 1), ny = std::clamp(y + d.y, 0, side - 1);
                besideAnEdge = besideAnEdge || std::memcmp(drawn.pixel(nx, ny), drawn.pixel(x, y), 4) != 0;
            }
            EXPECT_TRUE(besideAnEdge) << "at " << x << ", " << y;
        }
    EXPECT_GT(changed, 100);
}

// The filter goes over the tiles that parts were drawn over, a rigid part's by its box and a
// skinned one's by its posed joints, and clears the rest to the background: the picture is the one
// it gives going over everything, which it does when a part lies behind the camera, where it
// cannot be placed on the picture (and draws nothing).
TEST_F(SmoothEdges, TheFilterGoesOverWhatWasDrawnAndGivesTheWholePicture) {
    addKeyLight(*root, {1, 2, 5});
    auto ball = disc(0xE0904A, 0.5f);
    ball->setPosition({-2.6f, -0.5f, 0});
    auto square = tiltedSquare(0x3050C0, 0.5f, 9.0f);
    square->setPosition({2.4f, 0.4f, 0.3f});
    const glm::vec3 lift(0.2f, 0.6f, 0);
    auto line = model(
        tube(
            glm::vec3(-1.2f, 0.1f, 0) - lift, glm::vec3(0.6f, 0.5f, 0) - lift, 8, [](float) { return 0.006f; }, true),
        matte(Color::rgb(0xF0F0F0)));
    std::get<PhysicallyBasedMaterial>(line->model->materials[0]).thinLine = true;
    line->jointTransforms = {Transform({1, 1, 1}, quaternion(0.2f, {0, 0, 1}), lift)};
    for (const auto& part : {ball, square, line}) root->addChild(part);

    constexpr int width = 192, height = 96;
    platform::gl::RenderTarget target(context->functions(), width, height);
    const RGBA8Image tiled = drawFilteredWithLevels(*root, target);
    ASSERT_TRUE(renderer->lastFrame().edgesFiltered);
    EXPECT_GT(renderer->lastFrame().edgeFilteredPixels, 0u);
    EXPECT_LT(renderer->lastFrame().edgeFilteredPixels, std::size_t{width * height * 3 / 4});
    ASSERT_GT(coveredPixels(tiled), 300);
    expectTheWholeFilteredPicture(*root, target, tiled);
}

// A skinned part marks the tiles round the boxes of each set of joints that moves a vertex. A
// tube from corner to corner of the picture, each half on a joint of its own, leaves the tiles of
// the other two corners unfiltered. One whose second half leans on a second joint turned a
// quarter about its middle bends into the space between the two joints' boxes, where its end lies
// outside both. Either way the picture is the one the filter gives going over everything.
TEST_F(SmoothEdges, ASkinnedPartMarksTheTilesRoundEachSetOfJointsThatMovesAVertex) {
    struct Case {
        const char* name;
        glm::vec3 from, to;
        SecondJoint second;
        float turn; // of the second joint about the tube's middle
        bool fewer; // fewer tiles than one box round it all would mark
    };
    const Case cases[] = {
        {"corner to corner, halves", {-4.6f, -2.4f, 0}, {4.6f, 2.4f, 0}, SecondJoint::halves, 0.0f, true},
        {"bent, the second half leaning", {-3, -1, 0}, {3, -1, 0}, SecondJoint::leaning, glm::half_pi<float>(), false},
    };
    constexpr int width = 192, height = 96;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<Entity>();
        addKeyLight(*scene, {1, 2, 5});
        const glm::vec3 middle = 0.5f * (c.from + c.to);
        auto bent = model(tube(
                              c.from - middle, c.to - middle, 12, [](float) { return 0.08f; }, true, 24, c.second),
                          matte(Color::rgb(0xE0904A)));
        bent->setPosition(middle);
        bent->jointTransforms = {Transform(), Transform({1, 1, 1}, quaternion(c.turn, {0, 0, 1}), {0, 0, 0})};
        scene->addChild(bent);

        platform::gl::RenderTarget target(context->functions(), width, height);
        const RGBA8Image tiled = drawFilteredWithLevels(*scene, target);
        ASSERT_TRUE(renderer->lastFrame().edgesFiltered);
        ASSERT_GT(coveredPixels(tiled), 300);
        if (c.fewer) {
            EXPECT_LT(renderer->lastFrame().edgeFilteredPixels, std::size_t{width * height * 3 / 4});
            // It reaches every side of the picture, so one box round it all would be the whole picture.
            const auto coveredAt = [&](int x0, int y0, int x1, int y1) {
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        if (tiled.pixel(x, y)[3] != 0) return true;
                return false;
            };
            EXPECT_TRUE(coveredAt(0, 0, 8, height) && coveredAt(width - 8, 0, width, height));
            EXPECT_TRUE(coveredAt(0, 0, width, 8) && coveredAt(0, height - 8, width, height));
        }
        expectTheWholeFilteredPicture(*scene, target, tiled);
    }
}

// A part of the picture drawn into a larger target reads nothing of what the target held beyond
// it, neither beside its border nor along an edge that runs into it: whether the target held white
// or black there, the part comes out the same; cropped to its content, it is the whole filtered
// picture's there.
TEST_F(SmoothEdges, APartReadsNothingBeyondItself) {
    constexpr int side = 96;
    auto ball = disc(0x208040, 0.4f);
    ball->setPosition({-0.6f, -0.5f, 0});
    root->addChild(ball);
    auto tile = tiltedSquare(0x802040, 0.5f, 4.0f); // nearly level edges
    tile->setPosition({-0.2f, -1.0f, 0.2f});
    root->addChild(tile);
    const RGBA8Image whole = drawWith(true, side);

    auto wall = model(::square(4.0f), flat(0xFFFFFF));
    wall->setPosition({0, 0, 1});
    wall->isEnabled = false;
    root->addChild(wall);
    const auto targetHolding = [&](bool white) {
        auto target = std::make_unique<platform::gl::RenderTarget>(context->functions(), side, side);
        wall->isEnabled = true;
        wall->model->materials[0] = flat(white ? 0xFFFFFF : 0x000000);
        renderer->render(*root, *camera, *target);
        wall->isEnabled = false;
        return target;
    };
    const struct {
        const char* name;
        std::function<void(platform::gl::SceneSnapshot&)> choose;
        bool cropped;
    } parts[] = {
        {"cropped to its content", [](auto& s) { s.cropToContent(2); }, true},
        {"cut through the tile's level edges",
         [](auto& s) {
             s.setRegion({30, 55, 22, 30});
         },
         false},
    };
    for (const auto& c : parts) {
        SCOPED_TRACE(c.name);
        platform::gl::SceneSnapshot snapshot;
        snapshot.capture(*root, *camera, side, side);
        c.choose(snapshot);
        const platform::gl::PixelRect region = snapshot.region();
        ASSERT_LT(region.width, side / 2);
        RGBA8Image drawnPart[2];
        for (const bool white : {false, true}) {
            const auto target = targetHolding(white);
            renderer->render(snapshot, *target);
            target->readPixels(drawnPart[white], ChannelOrder::rgba, region.width, region.height,
                               static_cast<std::size_t>(side) * side * 4);
        }
        EXPECT_EQ(drawnPart[0].pixels, drawnPart[1].pixels);
        if (!c.cropped) continue;
        for (int y = 0; y < region.height; ++y)
            ASSERT_EQ(std::memcmp(drawnPart[0].pixel(0, y), whole.pixel(region.x, region.y + y),
                                  static_cast<std::size_t>(region.width) * 4),
                      0)
                << "row " << y;
    }
}

// Multisampling covers edges with its samples: a multisampled target is left as drawn.
TEST_F(SmoothEdges, AMultisampledPictureIsLeftAsDrawn) {
    root->addChild(tiltedSquare(0x3050C0, 1.3f, 7.0f));
    for (const int samples : {0, 4}) {
        SCOPED_TRACE(samples);
        platform::gl::RenderTarget target(context->functions(), 64, 64, samples);
        if (target.samples() != samples) GTEST_SKIP() << "the driver gives " << target.samples() << " samples";
        renderer->render(*root, *camera, target);
        EXPECT_EQ(renderer->lastFrame().edgesFiltered, samples == 0);
        const RGBA8Image picture = target.readPixels();
        int partial = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) partial += partlyCovered(picture, x, y);
        EXPECT_GT(partial, 30);
    }
}

// Each vertex of a tube has the tube's radius there, found across the tube: with an even or an
// odd number of sides (across lies a vertex, or an edge between two), straight or tapered.
TEST(ThinLineRadii, AreTheTubesRadiusAcrossIt) {
    const struct {
        const char* name;
        int sides;
        std::function<float(float)> radius;
        float tolerance; // a share of the radius
    } cases[] = {
        {"eight sides", 8, [](float) { return 0.02f; }, 1e-3f},
        {"seven sides", 7, [](float) { return 0.02f; }, 0.03f},
        {"tapered to a tenth", 8, [](float t) { return 0.02f * (1.0f - 0.9f * t); }, 1e-3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mesh = tube({-1, 0.1f, 0}, {1, -0.2f, 0.3f}, c.sides, c.radius);
        const MeshResource::Part& part = mesh->parts()[0];
        const std::vector<float> radii = platform::gl::lineRadii(part);
        ASSERT_EQ(radii.size(), part.positions.size());
        for (std::size_t i = 0; i < radii.size(); ++i) {
            const float expected = c.radius(part.textureCoordinates[i].y);
            // Across an odd tube lies an edge, cos(pi / sides) of the radius from the line.
            const float across =
                c.sides % 2 ? 0.5f * expected * (1.0f + std::cos(glm::pi<float>() / float(c.sides))) : expected;
            ASSERT_NEAR(radii[i], across, c.tolerance * expected) << "vertex " << i;
        }
    }
}

// A line a quarter of a pixel wide, drawn as a thin line, is unbroken from end to end, and each
// column it crosses holds about its width in coverage; drawn as it is, it breaks into dashes.
// With material variants and with the general shader, rigid and skinned (moved by its joint).
TEST_F(SmoothEdges, AThinLineIsDrawnUnbrokenWithCoverageFromItsWidth) {
    constexpr int side = 96;
    // At 6 units a unit spans 0.5 * 96 / tan(20 degrees) / 6 = 22 pixels: 0.012 across is 0.26 px.
    constexpr float radius = 0.006f;
    const float pixelsPerUnit = 0.5f * side / std::tan(glm::radians(20.0f)) / 6.0f;
    // The columns well inside the line's ends.
    const int first = int(side / 2 - 1.5f * pixelsPerUnit), last = int(side / 2 + 1.5f * pixelsPerUnit);
    const struct {
        const char* name;
        bool materialShaders;
        bool skinned;
    } cases[] = {
        {"material variants", true, false},
        {"the general shader", false, false},
        {"skinned, material variants", true, true},
        {"skinned, the general shader", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        renderer->settings.materialShaders = c.materialShaders;
        addKeyLight(*root, {1, 2, 5});
        const glm::vec3 lift = c.skinned ? glm::vec3(0, 0.4f, 0) : glm::vec3(0);
        auto line = model(tube(
                              glm::vec3(-1.7f, -0.2f, 0) - lift, glm::vec3(1.7f, 0.25f, 0) - lift, 8,
                              [](float) { return radius; }, c.skinned),
                          matte(Color::rgb(0xF0F0F0)));
        if (c.skinned) line->jointTransforms = {Transform({1, 1, 1}, {1, 0, 0, 0}, lift)};
        root->addChild(line);
        const std::vector<double> asDrawn = columnCoverage(drawWith(false, side), first, last);
        EXPECT_GT(std::count(asDrawn.begin(), asDrawn.end(), 0.0), 10) << "a plain line breaks up";

        std::get<PhysicallyBasedMaterial>(line->model->materials[0]).thinLine = true;
        const RGBA8Image picture = drawWith(false, side);
        const std::vector<double> thin = columnCoverage(picture, first, last);
        const double width = 2.0 * radius * pixelsPerUnit;
        for (std::size_t i = 0; i < thin.size(); ++i) {
            EXPECT_GT(thin[i], 0.3 * width) << "column " << first + int(i);
            EXPECT_LT(thin[i], 2.0 * width) << "column " << first + int(i);
        }
        double sum = 0.0;
        for (const double column : thin) sum += column;
        EXPECT_NEAR(sum / double(thin.size()), width, 0.35 * width);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const Pixel p = at(picture, x, y);
                ASSERT_TRUE(p.r <= p.a && p.g <= p.a && p.b <= p.a);
            }
    }
}

// Where a thin line is wider than the least width it is drawn exactly as without the flag.
TEST_F(SmoothEdges, AThinLineWiderThanTheLeastWidthIsDrawnAsItIs) {
    const auto mesh = tube({-1.5f, -0.3f, 0}, {1.5f, 0.3f, 0}, 8, [](float t) { return 0.2f - 0.1f * t; });
    addKeyLight(*root, {1, 2, 5});
    auto line = model(mesh, matte(Color::rgb(0xD08040)));
    root->addChild(line);
    const RGBA8Image plain = drawWith(false);
    std::get<PhysicallyBasedMaterial>(line->model->materials[0]).thinLine = true;
    const RGBA8Image thin = drawWith(false);
    ASSERT_GT(coveredPixels(plain), 300);
    EXPECT_EQ(std::memcmp(plain.pixels.data(), thin.pixels.data(), plain.pixels.size()), 0);
}

// A thin line is blended over what lies behind it: over an opaque backdrop the picture stays
// opaque, and the line shows lighter across it.
TEST_F(SmoothEdges, AThinLineBlendsOverWhatIsBehindIt) {
    root->addChild(model(::square(3.0f), flat(0x202020)));
    UnlitMaterial whisker = flat(0xFFFFFF);
    whisker.thinLine = true;
    auto line = model(tube({-1.7f, -0.2f, 0.5f}, {1.7f, 0.25f, 0.5f}, 8, [](float) { return 0.006f; }), whisker);
    root->addChild(line);
    const RGBA8Image picture = drawWith(false);
    int lighter = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Pixel p = at(picture, x, y);
            ASSERT_EQ(p.a, 255) << "at " << x << ", " << y;
            lighter += p.g > 0x20 + 8;
        }
    EXPECT_GT(lighter, 60);
}
