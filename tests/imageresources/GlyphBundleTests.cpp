// The bundle and icon the build makes, reached the way the program reaches them: through the
// resource folder beside the executable.
#include "app/core/CompanionCatalog.h"
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/imageresources/ApplicationIcon.h"
#include "framework/imageresources/VantryGlyphTable.h"
#include "framework/imageresources/VantryGlyphs.h"
#include "framework/imageresources/VantryImageResources.h"

#include <QImage>
#include <QString>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

// Whether the name gives a valid vector drawing that covers some pixels at 16 points.
::testing::AssertionResult drawsAsVector(std::string_view name) {
    // The name is passed a second time as the description, so no separate text is needed for names
    // that come from the table, the aliases or the catalogue.
    const auto glyph = VantryGlyphs::image(name, 16, name);
    if (!glyph) return ::testing::AssertionFailure() << name << " gives no image";
    // The kind is checked before the pixels because a lookup falls back to the bitmap when the
    // vector file is invalid. That bitmap would draw as well and hide the broken drawing.
    if (glyph->drawing->kind() != VantryGlyphDrawing::Kind::vector) {
        return ::testing::AssertionFailure() << name << " gives the bitmap, not the vector drawing";
    }
    const QImage image = glyph->render(1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One pixel more than half covered is enough to succeed. An image that is empty or
            // faint throughout runs out of both loops and reaches the failure below.
            if (image.pixelColor(x, y).alpha() > 128) return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << name << " draws nothing at 16 points";
}

TEST(GlyphBundle, EveryNameOfTheTableAndEveryAliasGivesAVectorDrawing) {
    for (const auto name : vantryGlyphNames) EXPECT_TRUE(drawsAsVector(name));
    for (const auto& alias : vantryGlyphAliases) {
        EXPECT_TRUE(drawsAsVector(alias.symbolName));
        // This compares the drawings as pointers, not as pixels: an alias and its target must
        // share one loaded drawing, so equal artwork loaded twice would fail.
        EXPECT_EQ(VantryGlyphs::image(alias.symbolName, 16, "")->drawing,
                  VantryGlyphs::image(alias.imageName, 16, "")->drawing);
    }
    // The check comes after the lookups, so that a failed search for the bundle made by them would
    // already have left its message in the shared text.
    EXPECT_EQ(VantryDiagnostics::shared().text().find("unable to find bundle"), std::string::npos);
}

TEST(GlyphBundle, EverySymbolOfTheCatalogueAndOfTheWebsiteDestinationsHasADrawing) {
    std::set<std::string_view> symbols;
    for (const auto species : tumbletoe::CompanionCatalog::speciesIDs) {
        for (const auto& action : tumbletoe::CompanionCatalog::manualActions(species)) symbols.insert(action.symbol);
        for (const auto& action : tumbletoe::CompanionCatalog::careActions(species)) symbols.insert(action.symbol);
    }
    // A catalogue that yields few or no actions would let the last loop pass with little checked.
    // The count is taken before the web page symbols go in, so those cannot help to reach it.
    EXPECT_GT(symbols.size(), 25u);
    // The menu symbols of the maker's web pages, in the order of their destinations.
    for (const std::string_view symbol :
         {"globe", "square.grid.2x2", "person.crop.circle", "person.crop.circle.badge.plus", "hand.raised", "envelope",
          "person.crop.circle.badge.minus"}) {
        symbols.insert(symbol);
    }
    for (const auto symbol : symbols) EXPECT_TRUE(drawsAsVector(symbol));
}

TEST(GlyphBundle, EveryTemplateIsA48PixelBlackCoverage) {
    for (const auto name : vantryGlyphNames) {
        SCOPED_TRACE(std::string(name));
        const auto file = VantryImageResources::bitmap(name);
        ASSERT_TRUE(file);
        const QImage image(QString::fromStdString(file->string()));
        ASSERT_EQ(image.size(), QSize(48, 48));
        ASSERT_TRUE(image.hasAlphaChannel());
        int covered = 0, clear = 0, coloured = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                covered += pixel.alpha() == 255;
                clear += pixel.alpha() == 0;
                // The three channels are joined with OR, so the result is zero only for pure
                // black. Fully transparent pixels are left out because their colour is never seen.
                coloured += pixel.alpha() > 0 && (pixel.red() | pixel.green() | pixel.blue()) != 0;
            }
        }
        EXPECT_GT(covered, 40);
        // At least 577 of the 2304 pixels must be fully clear, which a template with a solid
        // background would fail.
        EXPECT_GT(clear, 48 * 48 / 4);
        EXPECT_EQ(coloured, 0);
    }
}

TEST(GlyphBundle, TheApplicationIconIsThereAtEverySize) {
    for (const int pixels : ApplicationIcon::pixelSizes) {
        const auto file = ApplicationIcon::bitmapFile(pixels);
        ASSERT_TRUE(file) << pixels;
        const QImage image(QString::fromStdString(file->string()));
        EXPECT_EQ(image.size(), QSize(pixels, pixels));
        // The point scales with the icon: at a side of 64 it is (32, 48), in the middle and three
        // quarters down.
        EXPECT_EQ(image.pixelColor(pixels / 2, pixels * 3 / 4).alpha(), 255) << pixels; // the paw's pad
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << pixels;                         // outside the rounded corner
    }
    // A size without a file of its own gives none, not the file of a neighbouring size.
    EXPECT_FALSE(ApplicationIcon::bitmapFile(20));
    const auto vector = ApplicationIcon::vectorFile();
    ASSERT_TRUE(vector);
    EXPECT_TRUE(QSvgRenderer(QString::fromStdString(vector->string())).isValid());
}

} // namespace
