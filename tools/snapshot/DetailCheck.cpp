/*
 * Renders each test pet twice, with levels of detail switched off and then with them, and reports
 * what the levels cost in picture quality against what they save in triangles and CPU time. The
 * cases are all built first and stay still; two renderers that live for the whole run then draw
 * each one into a shared target. The two pictures are compared over the pixels that either covers,
 * timed in alternation, and pasted with their difference as one row of the sheet. A low PSNR is
 * only reported, while an exception turns into exit status 1.
 */
#include "tools/snapshot/DetailCheck.h"

#include "app/behaviour/CatBehavior.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/cat/CatRig.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"
#include "app/modelkit/CatCoat.h"
#include "app/stage/PetLighting.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Image.h"
#include "tools/snapshot/SnapshotScene.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapshot {

namespace {

using platform::RGBA8Image;

// Frames timed for each way of drawing, alternately.
constexpr int kTimedFrames = 12;

// The root owns the rig, which leaves the scene when it is dropped.
class DesktopRoot final : public platform::Entity {
public:
    DesktopRoot() : Entity("desktop pet") {}
    std::unique_ptr<tumbletoe::PetRig> rig;
};

// A still scene and the pixel size it is drawn at; that size also fixes its cell in the sheet.
struct Case {
    std::string name;
    Scene scene;
    int width = 0;
    int height = 0;
};

// The desktop's pets: the cat in its orange tabby coat, a golden retriever and the baby.
enum class DesktopPet { cat, dog, baby };

// The rig with what its first update and the printed row need. The two names differ for the baby,
// which is printed as "baby" but configured as "human".
struct DesktopRig {
    std::unique_ptr<tumbletoe::PetRig> rig;
    float bulk = 1.0f;
    const char* name = "";
    const char* species = ""; // as the behaviour's settings name it
};

DesktopRig makeRig(DesktopPet pet, platform::Entity& root) {
    tumbletoe::CatSettings settings;
    switch (pet) {
    case DesktopPet::cat: {
        const tumbletoe::CatCoat coat =
            tumbletoe::CatCoat::find("orange-tabby").value_or(tumbletoe::CatCoat::all().front());
        return {std::make_unique<tumbletoe::CatRig>(root, coat, false, tumbletoe::CatGeometry::shared(),
                                                    tumbletoe::CatMaterialLibrary::shared()),
                coat.bulk, "cat", "cat"};
    }
    case DesktopPet::dog:
        settings.species = tumbletoe::CompanionSpecies::dog;
        settings.breed = tumbletoe::DogBreed::goldenRetriever;
        return {std::make_unique<tumbletoe::DogRig>(
                    root, settings, tumbletoe::programRigServices(), tumbletoe::DogSkinTemplates::shared(),
                    tumbletoe::catRigFactory(tumbletoe::programRigServices()).visitingCat),
                1.0f, "dog", "dog"};
    case DesktopPet::baby:
        settings.species = tumbletoe::CompanionSpecies::human;
        return {std::make_unique<tumbletoe::BabyRig>(root, settings, tumbletoe::programBabyRigSources()), 1.0f, "baby",
                "human"};
    }
    // Each enumerator returns above, so only a value outside the enum gets here.
    throw std::logic_error("no such desktop pet");
}

// A pet at rest in a desktop pet view of the given size in pixels (one point a pixel), drawn at
// the pet size `size`, under the pet's lights and the camera the pet renderer sets for that view.
Case desktopPet(DesktopPet pet, float size, int width, int height) {
    // Shared because the returned scene holds it, which keeps the rig alive until the case has
    // been drawn.
    const auto root = std::make_shared<DesktopRoot>();
    tumbletoe::PetLighting lighting(*root);
    DesktopRig built = makeRig(pet, *root);
    // Only the rig is moved out; the bulk and the names in built are still read below.
    root->rig = std::move(built.rig);
    tumbletoe::CatBehavior behavior(7);
    behavior.resize(width, height);
    // The species is set before the update, so that the rig is never posed from a behaviour of
    // another kind.
    behavior.configure({{"species", std::string(built.species)}});
    // The only step the pet takes: both renderers and all the timed frames see this same pose, so
    // the pictures differ by the drawing alone.
    root->rig->update(behavior, size, built.bulk, 0.0f, 1.0 / 30.0);

    Case made;
    char name[64];
    std::snprintf(name, sizeof name, "desktop %s, size %.1f", built.name, static_cast<double>(size));
    made.name = name;
    made.width = width;
    made.height = height;
    made.scene.root = root;
    // As the pet renderer: one stage unit spans 57 pixels vertically at the stage's origin.
    const float distance = static_cast<float>(height / 9.973707641955336);
    // A height of 480 gives a distance of about 48.13. At 10 degrees the view there is 2 * tan(5°)
    // * 48.13 = 8.42 units high, and 480 / 8.42 is the 57 pixels a unit.
    auto camera = std::make_shared<platform::PerspectiveCamera>();
    camera->camera.near = 0.01f;
    // The floor of 1000 decides up to a distance of 250, a view about 2493 pixels high; beyond
    // that the far plane grows with the distance.
    camera->camera.far = std::max(4 * distance, 1000.0f);
    camera->camera.fieldOfViewInDegrees = 10;
    // The two factors form a unit vector, so the eye stands exactly distance from the origin,
    // raised about 16.6 degrees. Changing one without the other would change the scale of 57
    // pixels.
    camera->look({0, 0, 0}, {0, 0.28595221f * distance, 0.9582439f * distance}, {0, 1, 0}, nullptr);
    made.scene.camera = camera;
    return made;
}

// A look of the catalogue as the settings' gallery draws it.
Case gallery(const std::string& look, int width, int height) {
    // The picture comes from the registered appearance scene, with the look passed as its action.
    // A missing entry, or one without a moving builder, ends the whole check.
    const SceneEntry* entry = SceneRegistry::shared().find("appearance");
    if (!entry || !entry->buildMoving) throw std::runtime_error("the appearance scene is missing");
    SceneOptions options;
    options.action = look;
    options.width = width;
    options.height = height;
    Case made;
    made.name = "gallery " + look + " " + std::to_string(width) + "x" + std::to_string(height);
    made.scene = entry->buildMoving(options);
    made.width = width;
    made.height = height;
    return made;
}

// CPU time of the whole process, all its threads added together, so time spent asleep or waiting
// is not counted. Only the difference of two readings is of use.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The smallest rectangle holding every pixel either picture covers: [x0, x1) by [y0, y1).
struct Rectangle {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Both pictures must have the same size, as the loops follow a. The rectangle starts inside out,
// x0 at the width and x1 at 0, so two blank pictures leave it empty().
Rectangle covered(const RGBA8Image& a, const RGBA8Image& b) {
    Rectangle r{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.pixel(x, y)[3] != 0 || b.pixel(x, y)[3] != 0) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                // One past the pixel, as the right and bottom edges are exclusive: a lone pixel at
                // (10, 20) gives [10, 11) by [20, 21).
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
    return r;
}

// Over the four premultiplied channels of the rectangle; infinite for equal pictures.
double psnr(const RGBA8Image& a, const RGBA8Image& b, const Rectangle& r) {
    // The rectangle must not be empty, or the mean below divides by zero; the caller tests for
    // that first. If each channel were off by 1, the mean would be 1 and the result 10 *
    // log10(65025), about 48.1 dB.
    double sum = 0.0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < 4; ++c) {
                const double d = static_cast<double>(a.pixel(x, y)[c]) - static_cast<double>(b.pixel(x, y)[c]);
                sum += d * d;
            }
    const double mse = sum / (4.0 * (r.x1 - r.x0) * (r.y1 - r.y0));
    return mse == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One way's picture with the figures of the frame that made it. The picture is read back from the
// target, so the target can be drawn over afterwards.
struct Drawn {
    RGBA8Image picture;
    std::size_t triangles = 0;
    std::size_t draws = 0;
    float bound = 0.0f; // the levels' error bound, in pixels
};

// Draws a scene in its settled state: everything uploaded and, where levels are on, the finished
// levels in use. The environment is set on each call because a renderer goes from case to case.
Drawn draw(platform::gl::Renderer& renderer, platform::gl::RenderTarget& target, const Scene& scene) {
    renderer.settings.environment = scene.environment;
    renderer.settings.environmentIntensityExponent = scene.environmentIntensityExponent;
    // Repeats until the renderer reports that nothing is left to upload.
    while (!renderer.uploadAhead(*scene.root)) {}
    renderer.render(*scene.root, *scene.camera, target);
    // Levels can still be pending after the first render, which would then be measured without
    // them. Waiting and rendering again makes both the picture and the lastFrame() figures those
    // of the levels.
    if (renderer.settings.levelsOfDetail && renderer.cache()->levelsPending() > 0) {
        if (!renderer.cache()->awaitLevels(std::chrono::steady_clock::now() + std::chrono::minutes(2)))
            throw std::runtime_error("the levels of detail took more than two minutes");
        renderer.render(*scene.root, *scene.camera, target);
    }
    return {target.readPixels(), renderer.lastFrame().triangles, renderer.lastFrame().drawCalls,
            renderer.lastFrame().levelErrorPixels};
}

// Copies a premultiplied picture over an opaque light grey into the sheet at (left, top).
void place(RGBA8Image& sheet, const RGBA8Image& picture, int left, int top) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // The source is already multiplied by its alpha, so only the grey needs weighting; 127
            // rounds the division. A value of 64 at alpha 128 becomes 64 + (200 * 127 + 127) / 255
            // = 164, and a blank pixel becomes 200. The caller must have left room in the sheet.
            const std::uint8_t* from = picture.pixel(x, y);
            std::uint8_t* to = sheet.pixel(left + x, top + y);
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<std::uint8_t>(from[c] + (200 * (255 - from[3]) + 127) / 255);
            to[3] = 255;
        }
}

// The largest channel difference of each pixel, eight times, white on black.
RGBA8Image difference(const RGBA8Image& a, const RGBA8Image& b) {
    RGBA8Image made(a.width, a.height);
    made.premultiplied = true;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // Alpha counts as well, so a pixel that differs only in coverage still shows.
            int most = 0;
            for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]));
            std::uint8_t* to = made.pixel(x, y);
            // A difference of 1 shows as 8 and one of 31 as 248; from 32 upwards the value is held
            // at 255 instead of wrapping in the byte.
            to[0] = to[1] = to[2] = static_cast<std::uint8_t>(std::min(255, 8 * most));
            to[3] = 255;
        }
    return made;
}

} // namespace

int detailCheck(const std::string& sheetPath, float errorPixels, float spanPixels, bool edgeFilter) {
    try {
        // Declared before the renderers, so it is destroyed after them.
        auto context = platform::gl::OffscreenContext::create();
        // Each with a cache of its own, so the whole pictures keep the meshes' own index order.
        platform::gl::Renderer whole(context->loader());
        platform::gl::Renderer detailed(context->loader());
        detailed.settings.levelErrorPixels = errorPixels;
        detailed.settings.levelErrorSpanPixels = spanPixels;
        // The whole pictures are shaded at each pixel, the levels as the program shades them.
        whole.settings.vertexLitTrianglePixels = 0.0f;
        // Both get the same filter setting, so that the filter itself is not counted as an error
        // of the levels.
        whole.settings.edgeFilter = detailed.settings.edgeFilter = edgeFilter;
        std::printf("levels within %g pixels of the whole parts", static_cast<double>(errorPixels));
        if (spanPixels > 0.0f) std::printf(" where they span %g pixels", static_cast<double>(spanPixels));
        std::printf("%s\n", edgeFilter ? ", edges filtered" : "");
        std::vector<Case> cases;
        for (const DesktopPet pet : {DesktopPet::cat, DesktopPet::dog, DesktopPet::baby})
            for (const float size : {0.6f, 1.0f, 1.8f}) cases.push_back(desktopPet(pet, size, 640, 480));
        for (const char* look : {"orange-tabby", "dog-golden-retriever-golden", "human-baby"}) {
            cases.push_back(gallery(look, 132, 108));
            cases.push_back(gallery(look, 264, 216));
        }

        constexpr int gap = 4;
        int sheetWidth = 0, sheetHeight = 0;
        for (const Case& c : cases) {
            // Three pictures with a gap on both sides of each: 640 pixels wide needs 3 * 640 + 16
            // = 1936. Each row brings the gap below it, and the one above the first row is added
            // when the sheet is made.
            sheetWidth = std::max(sheetWidth, 3 * c.width + 4 * gap);
            sheetHeight += c.height + gap;
        }
        RGBA8Image sheet(sheetWidth, sheetHeight + gap);
        sheet.premultiplied = true;
        // Every fourth byte is an alpha; setting them makes the gaps and the space beside narrower
        // rows opaque.
        for (std::size_t i = 3; i < sheet.pixels.size(); i += 4) sheet.pixels[i] = 255;

        int top = gap;
        bool allMet = true;
        for (const Case& c : cases) {
            platform::gl::RenderTarget target(context->functions(), c.width, c.height);
            whole.settings.levelsOfDetail = false;
            const Drawn a = draw(whole, target, c.scene);
            const Drawn b = draw(detailed, target, c.scene);
            double wholeCpu = 0.0, detailedCpu = 0.0;
            // The ways take turns, so that a slow drift of the machine falls on both. Uploading
            // and building the levels were finished in draw() and stay out of these times.
            for (int frame = 0; frame < kTimedFrames; ++frame)
                for (platform::gl::Renderer* renderer : {&whole, &detailed}) {
                    const double before = processCpuSeconds();
                    renderer->render(*c.scene.root, *c.scene.camera, target);
                    // Waits for the queued drawing, so that its CPU time is charged to this
                    // renderer and not to the next one.
                    context->functions().Finish();
                    (renderer == &whole ? wholeCpu : detailedCpu) += processCpuSeconds() - before;
                }
            const Rectangle r = covered(a.picture, b.picture);
            // Two blank pictures count as equal and pass, without calling psnr on an empty
            // rectangle.
            const double figure = r.empty() ? INFINITY : psnr(a.picture, b.picture, r);
            // 36 dB is a mean squared error of about 16.3, or roughly 4 steps of 255 in a typical
            // channel.
            allMet = allMet && figure >= 36.0;
            std::printf("%-44s %4dx%-4d pet %3dx%-3d  bound %5.3f px  PSNR %6.2f dB  triangles %6zu -> %6zu  "
                        "draws %3zu  CPU %6.2f -> %6.2f ms a frame\n",
                        c.name.c_str(), c.width, c.height, r.x1 - r.x0, r.y1 - r.y0, static_cast<double>(b.bound),
                        figure, a.triangles, b.triangles, b.draws, 1000.0 * wholeCpu / kTimedFrames,
                        1000.0 * detailedCpu / kTimedFrames);
            // For a case 640 wide the three pictures start at 4, 648 and 1292.
            place(sheet, a.picture, gap, top);
            place(sheet, b.picture, 2 * gap + c.width, top);
            place(sheet, difference(a.picture, b.picture), 3 * gap + 2 * c.width, top);
            top += c.height + gap;
        }
        // The sheet is written beside its final name and then renamed, so a failed write leaves no
        // half-made picture under sheetPath. The suffix is appended to the whole name: sheet.png
        // becomes sheet.png.partial.
        const std::filesystem::path finished(sheetPath);
        std::filesystem::path partial = finished;
        partial += ".partial";
        platform::writePng(partial, sheet);
        std::filesystem::rename(partial, finished);
        std::printf("%s: one row a case, top to bottom as above: whole, levels, difference x8\n", sheetPath.c_str());
        if (!allMet) std::printf("some pictures are below 36 dB\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapshot: %s\n", error.what());
        return 1;
    }
}

} // namespace snapshot
