// seasonal-sheet: contact sheets of the seasonal decorations, for a person to look at.
//
//   seasonal-sheet FOLDER
//
// Writes PNG files into FOLDER (made when missing), every picture over a plain dark backdrop:
//   theme-<theme>-1920x1080.png, theme-<theme>-640x400.png: the decoration view under the
//       particle view of one display (seed 0) at six times, left to right and top to bottom;
//       1920 x 1080 is drawn at half scale;
//   sprites.png: every sprite picture, a row each: the particles of each theme (colours 0 to 5,
//       then the same as stars), the sparks (the rocket's, then each fireworks palette's three),
//       the six lit bulbs, and each character in its four variants;
//   fireworks.png: one firework at ages 0.4 to 5.2 s;
//   visitors.png: the leprechaun (with his rainbow and gold), the turkey and the bunny across a
//       walk, a row each.
// Prints each file's name as it is written.

#include "app/seasonal/artwork/SeasonalDecorationView.h"
#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalEffectMetrics.h"
#include "app/seasonal/effects/SeasonalFireworkLayers.h"
#include "app/seasonal/effects/SeasonalParticleView.h"
#include "app/seasonal/effects/SeasonalVisitorPresentation.h"
#include "app/seasonal/effects/SeasonalChristmasLights.h"

#include "platform/layers/LayerCompositor.h"
#include "platform/layers/TimelineLayer.h"
#include "platform/paint/Painter.h"
#include "platform/scene/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tumbletoe;
using platform::Color;
using platform::RGBA8Image;
using platform::layers::Layer;
using platform::paint::Painter;

const Color backdrop = Color::rgb(0x1B2230);
const Color gutter = Color::rgb(0x0C0F15);
constexpr int spacing = 8;

// Pictures laid out in rows of equal cells over the backdrop.
class Sheet {
public:
    Sheet(int columns, int rows, int cellWidth, int cellHeight)
        : painter_(columns * (cellWidth + spacing) + spacing, rows * (cellHeight + spacing) + spacing),
          cellWidth_(cellWidth), cellHeight_(cellHeight), rows_(rows) {
        painter_.fillBitmap(gutter);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                painter_.setFillColor(backdrop);
                painter_.fillRect(cell(column, row));
            }
    }

    // The picture drawn at its own size in the middle of the cell (scaled down to fit when larger).
    void place(int column, int row, const RGBA8Image& picture) {
        if (picture.isEmpty()) return;
        const auto box = cell(column, row);
        const double scale = std::min({1.0, box.width / picture.width, box.height / picture.height});
        const double w = picture.width * scale;
        const double h = picture.height * scale;
        painter_.drawImage(picture, {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h});
    }

    void write(const std::filesystem::path& path) {
        platform::writePng(path, painter_.image());
        std::printf("%s\n", path.c_str());
    }

private:
    platform::paint::Rect cell(int column, int row) const {
        // Row 0 at the top: the painter's y runs upwards.
        return {static_cast<double>(spacing + column * (cellWidth_ + spacing)),
                static_cast<double>(spacing + (rows_ - 1 - row) * (cellHeight_ + spacing)),
                static_cast<double>(cellWidth_), static_cast<double>(cellHeight_)};
    }

    Painter painter_;
    int cellWidth_;
    int cellHeight_;
    int rows_;
};

// Holds every timeline under the layer at the time, as a paused scene would show it.
void holdTimelines(Layer& root, double time) {
    root.forEach([time](Layer& layer) {
        if (auto* timeline = dynamic_cast<platform::layers::TimelineLayer*>(&layer)) timeline->pause(time);
    });
}

RGBA8Image compose(Layer& root, SeasonalSize size, double scale) {
    return platform::layers::composeOnce(root, static_cast<int>(std::lround(size.width * scale)),
                                         static_cast<int>(std::lround(size.height * scale)), scale);
}

void themeSheets(const std::filesystem::path& folder) {
    const SeasonalTheme themes[] = {SeasonalTheme::christmas,     SeasonalTheme::easter,
                                    SeasonalTheme::halloween,     SeasonalTheme::newYear,
                                    SeasonalTheme::stPatricksDay, SeasonalTheme::thanksgiving};
    // Scene and motion times: the first fireworks slot is up from about 1 to 7 s, the second from
    // about 13 to 19 s; with seed 0 the bunny crosses from 2 to 15 s and the walkers from 6 s on.
    const double times[] = {1.5, 3.4, 9.0, 14.6, 17.0, 21.5};
    struct Display {
        SeasonalSize size;
        double scale;
    };
    for (SeasonalTheme theme : themes) {
        for (const Display& display : {Display{{1920, 1080}, 0.5}, Display{{640, 400}, 1}}) {
            const int w = static_cast<int>(display.size.width * display.scale);
            const int h = static_cast<int>(display.size.height * display.scale);
            Sheet sheet(3, 2, w, h);
            auto root = std::make_shared<Layer>();
            root->setFrame({0, 0, display.size.width, display.size.height});
            SeasonalDecorationView decorations(display.scale);
            decorations.configure(theme, display.size, 0);
            SeasonalParticleView particles(0);
            particles.configure(theme, display.size);
            root->addSublayer(decorations.layer());
            root->addSublayer(particles.layer());
            for (int i = 0; i < 6; ++i) {
                particles.advance(times[i], times[i]);
                holdTimelines(*root, times[i]);
                sheet.place(i % 3, i / 3, compose(*root, display.size, display.scale));
            }
            sheet.write(folder / ("theme-" + std::string(rawValue(theme)) + "-" +
                                  std::to_string(static_cast<int>(display.size.width)) + "x" +
                                  std::to_string(static_cast<int>(display.size.height)) + ".png"));
        }
    }
}

void spriteSheet(const std::filesystem::path& folder) {
    std::vector<std::vector<SeasonalImage>> rows;
    for (SeasonalTheme theme : {SeasonalTheme::christmas, SeasonalTheme::easter, SeasonalTheme::halloween,
                                SeasonalTheme::newYear, SeasonalTheme::stPatricksDay, SeasonalTheme::thanksgiving}) {
        auto& row = rows.emplace_back();
        for (bool star : {false, true})
            for (int color = 0; color < 6; ++color) row.push_back(SeasonalSpriteImages::particle(theme, color, star));
    }
    auto& sparks = rows.emplace_back();
    sparks.push_back(SeasonalSpriteImages::spark(SeasonalEffectMetrics::rocketColor));
    for (const auto& palette : SeasonalEffectMetrics::fireworkPalettes)
        for (auto color : palette) sparks.push_back(SeasonalSpriteImages::spark(color));
    auto& bulbs = rows.emplace_back();
    for (auto color : SeasonalChristmasLights::palette) bulbs.push_back(SeasonalSpriteImages::christmasBulb(color));
    using Character = SeasonalSpriteImages::Character;
    auto& characters = rows.emplace_back();
    auto& more = rows.emplace_back();
    int index = 0;
    for (Character character : {Character::bunny, Character::butterfly, Character::bat, Character::ghost,
                                Character::leprechaun, Character::turkey, Character::rainbow, Character::potOfGold}) {
        auto& row = index++ < 4 ? characters : more;
        for (int variant = 0; variant < 4; ++variant)
            row.push_back(SeasonalSpriteImages::character(character, variant));
    }
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    // Particles, sparks and bulbs at their bitmap size (two pixels a point); characters halved.
    Sheet sheet(static_cast<int>(columns), static_cast<int>(rows.size()), 128, 128);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c]) sheet.place(static_cast<int>(c), static_cast<int>(r), *rows[r][c]);
    sheet.write(folder / "sprites.png");
}

void fireworksStrip(const std::filesystem::path& folder) {
    const SeasonalSize size{480, 400};
    // A real show of seed 0, shown at each age.
    std::optional<SeasonalFireworkFrame> frame;
    for (double t = 0; !frame && t < 24; t += 0.1) frame = SeasonalFireworkFrame::make(0, 0, t, size);
    if (!frame) return;
    std::vector<double> ages;
    for (double age = 0.4; age <= 5.2 + 1e-9; age += 0.4) ages.push_back(age);
    const int columns = 7;
    Sheet sheet(columns, static_cast<int>((ages.size() + columns - 1) / columns), 480, 400);
    auto root = std::make_shared<Layer>();
    root->setFrame({0, 0, size.width, size.height});
    SeasonalFireworkLayers layers(*root);
    layers.container()->setFrame({0, 0, size.width, size.height});
    for (std::size_t i = 0; i < ages.size(); ++i) {
        frame->age = ages[i];
        layers.update(frame);
        sheet.place(static_cast<int>(i) % columns, static_cast<int>(i) / columns, compose(*root, size, 1));
    }
    sheet.write(folder / "fireworks.png");
}

void visitorStrips(const std::filesystem::path& folder) {
    const SeasonalSize size{640, 300};
    constexpr int columns = 8;
    Sheet sheet(columns, 4, 640, 300);
    // A walk of seed 0 from its start, sampled through its duration.
    const auto walkRow = [&](SeasonalVisitorFrame::Kind kind, double start, int row) {
        const auto k = SeasonalVisitorFrame::constants(kind);
        auto root = std::make_shared<Layer>();
        root->setFrame({0, 0, size.width, size.height});
        SeasonalVisitorPresentation visitor(kind, 0, *root);
        for (int i = 0; i < columns; ++i) {
            visitor.update(size, start + k.duration * (i + 0.5) / columns);
            sheet.place(i, row, compose(*root, size, 1));
        }
    };
    // Seed 0 walks left to right from 6 s, right to left one period later.
    using Kind = SeasonalVisitorFrame::Kind;
    walkRow(Kind::leprechaun, 6, 0);
    walkRow(Kind::leprechaun, 6 + SeasonalVisitorFrame::constants(Kind::leprechaun).period, 1);
    walkRow(Kind::turkey, 6, 2);

    // The bunny (seed 0 crosses from 2 to 15 s).
    auto root = std::make_shared<Layer>();
    root->setFrame({0, 0, size.width, size.height});
    auto bunny = std::make_shared<Layer>();
    bunny->setBounds({0, 0, 110, 110});
    bunny->setContents(SeasonalSpriteImages::character(SeasonalSpriteImages::Character::bunny, 0));
    bunny->setContentsScale(SeasonalSpriteImages::pixelsPerPoint);
    root->addSublayer(bunny);
    for (int i = 0; i < columns; ++i) {
        const double t = 2 + 13.0 * (i + 0.5) / columns;
        applySeasonalPose(*bunny, SeasonalAmbientMotion::bunny(0, size, t));
        sheet.place(i, 3, compose(*root, size, 1));
    }
    sheet.write(folder / "visitors.png");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seasonal-sheet FOLDER\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        themeSheets(folder);
        spriteSheet(folder);
        fireworksStrip(folder);
        visitorStrips(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seasonal-sheet: %s\n", error.what());
        return 1;
    }
    return 0;
}
