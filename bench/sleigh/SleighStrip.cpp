// Writes a strip of Santa flights: left to right above, right to left below, each at eight
// progress values, the sleigh drawn by the render thread beneath the Christmas snow over a dark
// backdrop, as the foreground window of a 1440 x 876 display shows it (at 0.4 of its size).
//
//   sleigh_strip DIR     writes DIR/sleigh-flights.png (and one cell at full size, sleigh-closeup.png)
#include "app/seasonal/coordinator/SeasonalSantaSleigh.h"
#include "app/seasonal/effects/SeasonalParticleView.h"

#include "platform/core/MemoryRetention.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/layers/LayerCompositor.h"
#include "platform/scene/Image.h"
#include "platform/scene/SceneFile.h"
#include "tools/santagen/SantaSceneBuilder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace tumbletoe;

// Returns 2 for a wrong argument count, 1 when a sleigh reports a failure and 0 once the strip is
// written. Each of the sixteen cells builds its own layers, particles and sleigh, so nothing drawn
// for one flight carries over into the next; only the loop, clock, render thread and prepared
// scene are shared.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sleigh_strip DIR\n");
        return 2;
    }
    platform::retainFreedMemory();
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    SantaGen::Scene scene = SantaGen::build();
    // Built once, since every cell starts from this same scene; the sleighs get clones of the
    // entity and this one stays as it was made.
    const SantaScene::Template prepared{platform::SceneFile::makeEntity(scene.layer), scene.manifest};
    platform::ManualMainLoop loop;
    platform::ManualClock clock;
    const auto thread = platform::gl::RenderThread::shared();
    const SeasonalSize viewport{1440, 876};
    constexpr double scale = 0.4;
    // The casts drop the fraction: 1440 * 0.4 gives 576 and 876 * 0.4 = 350.4 gives 350, so the
    // strip is 4608 x 700 pixels.
    const int cellWidth = static_cast<int>(viewport.width * scale);
    const int cellHeight = static_cast<int>(viewport.height * scale);
    const double progress[8] = {0.08, 0.2, 0.32, 0.44, 0.56, 0.68, 0.8, 0.92};
    platform::RGBA8Image strip(cellWidth * 8, cellHeight * 2);
    std::string failure;

    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 8; ++column) {
            auto foreground = std::make_shared<platform::layers::Layer>();
            foreground->setFrame({0, 0, viewport.width, viewport.height});
            foreground->setBackgroundColor(platform::Color::rgb(0x101A2E));
            foreground->setMasksToBounds(true);
            SeasonalParticleView particles(1, clock);
            foreground->addSublayer(particles.layer());
            particles.configure(SeasonalTheme::christmas, viewport);
            // The time depends on the column alone, 20 to 27, so the two rows show their flights
            // at matching snow times.
            particles.advance(20 + column, 20 + column);
            if (SeasonalAnimationLayer* snow = particles.snowTimeline()) snow->setRunning(false, 20 + column);

            SeasonalSantaPlacement placement;
            placement.displayID = 1;
            placement.parent = foreground;
            placement.below = particles.layer();
            // Only notes the text; the check after the loop has run acts on it. The string is
            // captured by reference and outlives every sleigh.
            placement.failed = [&](const std::string& text) { failure = text; };
            SeasonalSantaSleigh sleigh(std::move(placement), {&loop, &clock, thread, false},
                                       SantaScene::Template{prepared.entity->clone(true), prepared.manifest});
            SeasonalFlight flight;
            flight.identifier = 1;
            flight.displayID = 1;
            flight.leftToRight = row == 0;
            flight.startVerticalFraction = 0.4;
            flight.endVerticalFraction = 0.7;
            flight.duration = 25;
            // With a duration of 25, the first column stands at 0.08 * 25 = 2 and the last at 0.92
            // * 25 = 23.
            flight.elapsed = progress[column] * flight.duration;
            sleigh.update(flight, viewport);
            // The order matters: the render thread finishes first, then the loop runs what is
            // pending, and only then are the failure text and the layers read.
            thread->waitUntilIdle();
            loop.runPending();
            if (!failure.empty()) {
                std::fprintf(stderr, "sleigh_strip: %s\n", failure.c_str());
                return 1;
            }
            const platform::RGBA8Image cell = platform::layers::composeOnce(*foreground, cellWidth, cellHeight, scale);
            // Copied row by row because a strip row is eight cells wide. The cell at row 1, column
            // 4 starts at x = 2304, y = 350; each pixel takes 4 bytes.
            for (int y = 0; y < cellHeight; ++y)
                std::memcpy(strip.pixel(column * cellWidth, row * cellHeight + y), cell.pixel(0, y),
                            static_cast<std::size_t>(cellWidth) * 4);
            // One cell at full size, to look at the sleigh closely.
            if (row == 1 && column == 4)
                platform::writePng(folder / "sleigh-closeup.png",
                                   platform::layers::composeOnce(*foreground, static_cast<int>(viewport.width),
                                                                 static_cast<int>(viewport.height), 1));
            sleigh.destroy();
        }
    }
    // Only pixel bytes were copied from the cells, so the strip's alpha form has to be set by hand
    // before it is written.
    strip.premultiplied = true;
    platform::writePng(folder / "sleigh-flights.png", strip);
    std::printf("%s\n", (folder / "sleigh-flights.png").c_str());
    return 0;
}
