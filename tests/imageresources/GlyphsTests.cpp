/*
 * Tests how a glyph name becomes a drawing and how that drawing becomes pixels, using small
 * bundles planted in temporary folders, and then checks the committed drawings and the name table.
 * A lookup resolves an alias to its image name, takes the SVG when it is valid and otherwise the
 * PNG template, and keeps what it loaded in the cache. The tests follow this through the count of
 * loads and by comparing drawing pointers. Failed lookups are not kept, so some tests plant a file
 * after a failure and ask the same cache again.
 */
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/imageresources/VantryGlyphTable.h"
#include "framework/imageresources/VantryGlyphs.h"
#include "framework/imageresources/VantryImageResources.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The left half of the square filled, the right half empty.
constexpr const char* leftHalfSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" )"
    R"(viewBox="0 0 24 24"><rect x="0" y="0" width="12" height="24" fill="#000"/></svg>)";

// The parent folders are made first because an output stream does not create them. The stream is a
// temporary that closes at the end of its statement, so the file is complete before a lookup reads
// it.
void writeText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, not an error, so a caller sees the failure
// only through its checks on the text.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bitmap of width x height whose left half is opaque black.
QImage leftHalfBitmap(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        // The half is an integer division: a width of 10 fills columns 0 to 4, and an odd width
        // leaves its middle column clear.
        for (int x = 0; x < width / 2; ++x) image.setPixelColor(x, y, QColor(0, 0, 0));
    }
    return image;
}

// An image-resources bundle made for one test.
class PlantedBundle {
public:
    // The folder must have exactly this name, because locate looks for it inside the resource
    // folder it is given. The temporary folder plays that resource folder.
    fs::path folder() const { return temp / "VantryImageResources_VantryImageResources.bundle"; }
    void vector(std::string_view name, std::string_view text) const {
        writeText(folder() / "SVG" / (std::string(name) + ".svg"), text);
    }
    void bitmap(std::string_view name, const QImage& image) const {
        // Saving an image does not create folders, so the subfolder has to exist first.
        fs::create_directories(folder() / "Templates");
        // A failed assertion here leaves only this method. The test that called it runs on,
        // already marked as failed.
        ASSERT_TRUE(image.save(QString::fromStdString(bitmapFile(name).string()), "PNG"));
    }
    // The bytes go to the file unencoded, which allows a PNG file that exists but holds no
    // picture.
    void bitmapBytes(std::string_view name, std::string_view bytes) const { writeText(bitmapFile(name), bytes); }
    fs::path bitmapFile(std::string_view name) const { return folder() / "Templates" / (std::string(name) + ".png"); }
    fs::path vectorFile(std::string_view name) const { return folder() / "SVG" / (std::string(name) + ".svg"); }
    // The bundle is given only the folder, so files planted after this call are still found by
    // later lookups.
    VantryImageResourceBundle bundle() const { return VantryImageResourceBundle(folder()); }

private:
    test_support::TempFolder temp{"glyphs"};
};

bool opaqueAt(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() == 255; }

TEST(GlyphLookup, PointSizesThatAreNotAboveZeroGiveNoneAndLoadNothing) {
    PlantedBundle planted;
    planted.vector("settings", leftHalfSvg);
    VantryGlyphCache glyphs(planted.bundle());
    // Negative zero equals zero, and every comparison with NaN is false. A lookup that refused
    // sizes with "size <= 0" would therefore let NaN through; it has to ask whether the size is
    // above zero.
    for (const double size :
         {0.0, -0.0, -1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(glyphs.image("gearshape", size, "Settings")) << size;
    }
    // The planted file is valid, so a count of zero shows that the size is refused before anything
    // is loaded.
    EXPECT_EQ(glyphs.loadedCount(), 0u);
    // The same name with a small positive size succeeds, which shows that the refusals above came
    // from the size and not from the bundle.
    EXPECT_TRUE(glyphs.image("gearshape", 0.5, "Settings"));
}

TEST(GlyphLookup, AliasesAndTheirTargetShareOneLoadThatOutlivesItsFile) {
    PlantedBundle planted;
    planted.vector("settings", leftHalfSvg);
    planted.vector("updates", leftHalfSvg);
    VantryGlyphCache glyphs(planted.bundle());

    const auto gear = glyphs.image("gearshape", 16, "Settings");
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->size, 16);
    EXPECT_TRUE(gear->isTemplate);
    EXPECT_EQ(gear->description, "Settings");
    ASSERT_TRUE(gear->drawing);
    EXPECT_EQ(gear->drawing->kind(), VantryGlyphDrawing::Kind::vector);
    const auto settings = glyphs.image("settings", 24, "Preferences");
    ASSERT_TRUE(settings);
    // Both names lead to one shared drawing, while size and description belong to each answer. The
    // count below stays at one for the same reason.
    EXPECT_EQ(settings->drawing, gear->drawing);
    EXPECT_EQ(settings->size, 24);
    EXPECT_EQ(glyphs.loadedCount(), 1u);

    const auto down = glyphs.image("arrow.down.circle", 16, "");
    const auto around = glyphs.image("arrow.triangle.2.circlepath", 16, "");
    ASSERT_TRUE(down && around);
    // Neither name is the name of the planted file: both arrows are aliases of "updates", so two
    // lookups add a single load.
    EXPECT_EQ(down->drawing, around->drawing);
    EXPECT_EQ(glyphs.loadedCount(), 2u);

    // A loaded file is read once: later answers come from the cache.
    fs::remove(planted.vectorFile("settings"));
    // With the file gone, only the cache can supply the drawing, and the pointer must be the one
    // handed out before.
    const auto again = glyphs.image("gearshape", 16, "Settings");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->drawing, gear->drawing);
}

TEST(GlyphLookup, ChangingAnAnswerLeavesTheNextAnswerAlone) {
    PlantedBundle planted;
    planted.vector("settings", leftHalfSvg);
    VantryGlyphCache glyphs(planted.bundle());
    auto first = glyphs.image("gearshape", 16, "Settings");
    ASSERT_TRUE(first);
    first->size = 99;
    first->isTemplate = false;
    first->description = "changed";
    // This drops only the answer's own hold on the shared drawing. The cache keeps its hold,
    // otherwise the next answer would have nothing to render.
    first->drawing.reset();

    const auto next = glyphs.image("gearshape", 16, "Settings");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size, 16);
    EXPECT_TRUE(next->isTemplate);
    EXPECT_EQ(next->description, "Settings");
    ASSERT_TRUE(next->drawing);
    EXPECT_FALSE(next->render(1).isNull());
}

TEST(GlyphLookup, AnInvalidVectorFallsBackToTheTemplateBitmapAndWithoutOneGivesNone) {
    // In turn these are an empty file, plain text, a root tag that breaks off, and well-formed
    // markup whose root is not an SVG one.
    for (const std::string_view invalid :
         {"", "not a drawing", "<svg xmlns=\"http://www.w3.org/2000/svg\"", "<html/>"}) {
        SCOPED_TRACE(std::string(invalid));
        PlantedBundle planted;
        planted.vector("settings", invalid);
        VantryGlyphCache glyphs(planted.bundle());
        EXPECT_FALSE(glyphs.image("gearshape", 16, "Settings"));
        EXPECT_EQ(glyphs.loadedCount(), 0u);

        // The bitmap arrives after a failed lookup in the same cache, so finding it also proves
        // that the failure was not remembered.
        planted.bitmap("settings", leftHalfBitmap(48, 48));
        const auto fallback = glyphs.image("gearshape", 16, "Settings");
        ASSERT_TRUE(fallback);
        EXPECT_EQ(fallback->drawing->kind(), VantryGlyphDrawing::Kind::bitmap);
        EXPECT_TRUE(fallback->isTemplate);
    }
}

TEST(GlyphLookup, ANameWithoutFilesGivesNoneAndIsLookedForAgain) {
    PlantedBundle planted;
    VantryGlyphCache glyphs(planted.bundle());
    EXPECT_FALSE(glyphs.image("heart", 16, "Love"));
    EXPECT_FALSE(glyphs.image("heart", 16, "Love"));
    EXPECT_EQ(glyphs.loadedCount(), 0u);

    // The bytes begin like a PNG file but no image follows, so the file is there and decoding it
    // fails.
    planted.bitmapBytes("heart", "\x89PNG but no picture");
    EXPECT_FALSE(glyphs.image("heart", 16, "Love")); // a bitmap that does not load
    // The broken bitmap is still in place. The vector file is preferred to it, so the lookup now
    // succeeds.
    planted.vector("heart", leftHalfSvg);
    const auto heart = glyphs.image("heart", 16, "Love");
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->drawing->kind(), VantryGlyphDrawing::Kind::vector);
}

TEST(GlyphLookup, AMissingBundleSaysSoOnceAndAnswersNoneForEveryName) {
    test_support::TempFolder resources("resources");
    // The first round has a resource folder without the bundle in it, the second has no resource
    // folder at all. Both must end in the same single message.
    for (const auto& resourceFolder : {std::optional<fs::path>(resources.path()), std::optional<fs::path>()}) {
        VantryDiagnostics diagnostics;
        const auto bundle = VantryImageResourceBundle::locate(resourceFolder, diagnostics);
        EXPECT_FALSE(bundle.folder());
        const auto lines = diagnostics.lineList();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("unable to find bundle named VantryImageResources_VantryImageResources"),
                  std::string::npos);

        VantryGlyphCache glyphs(bundle);
        for (const auto name : vantryGlyphNames) EXPECT_FALSE(glyphs.image(name, 16, name)) << name;
        for (const auto& alias : vantryGlyphAliases)
            EXPECT_FALSE(glyphs.image(alias.symbolName, 16, "")) << alias.symbolName;
        // The message comes from locating the bundle. The lookups of every name and alias in
        // between must not add a line each.
        EXPECT_EQ(diagnostics.lineList().size(), 1u);
    }
}

TEST(GlyphLookup, TheBundleIsFoundInTheResourceFolder) {
    PlantedBundle planted;
    planted.vector("settings", leftHalfSvg);
    VantryDiagnostics diagnostics;
    // The parent is passed, not the bundle's folder, because locate adds the bundle's name itself.
    const auto bundle = VantryImageResourceBundle::locate(planted.folder().parent_path(), diagnostics);
    ASSERT_TRUE(bundle.folder());
    EXPECT_EQ(*bundle.folder(), planted.folder());
    EXPECT_EQ(bundle.vector("settings"), planted.vectorFile("settings"));
    // Only an SVG was planted, and the bundle answers for each kind of file separately.
    EXPECT_FALSE(bundle.bitmap("settings"));
    EXPECT_TRUE(diagnostics.lineList().empty());
}

TEST(GlyphLookup, ANameNeverReachesOutsideItsSubfolder) {
    PlantedBundle planted;
    writeText(planted.folder() / "outside.svg", leftHalfSvg);
    writeText(planted.folder() / "SVG" / "inner" / "deep.svg", leftHalfSvg);
    fs::create_directories(planted.folder() / "SVG" / "folder.svg");
    const auto bundle = planted.bundle();
    using namespace std::string_view_literals;
    // The files behind "../outside" and "inner/deep" do exist, and "folder" names a directory
    // ending in .svg, so existence alone must not be enough. The sv suffix keeps the null in the
    // last name, which a plain C string would cut off.
    for (const auto name : {""sv, "."sv, ".."sv, "../outside"sv, "inner/deep"sv, "folder"sv, "outside\0"sv}) {
        EXPECT_FALSE(bundle.vector(name)) << name;
        EXPECT_FALSE(bundle.bitmap(name)) << name;
    }
}

TEST(GlyphRender, ATemplateDrawsItsCoverageInTheCallersColour) {
    PlantedBundle planted;
    planted.vector("settings", leftHalfSvg);
    planted.bitmap("tall", leftHalfBitmap(10, 30));
    VantryGlyphCache glyphs(planted.bundle());
    for (const std::string_view name : {"settings", "tall"}) {
        SCOPED_TRACE(std::string(name));
        auto glyph = glyphs.image(name, 16, "");
        ASSERT_TRUE(glyph);
        const QImage red = glyph->render(2, QColor(255, 0, 0));
        ASSERT_EQ(red.size(), QSize(32, 32)); // square whatever the artwork's proportions
        EXPECT_EQ(red.devicePixelRatio(), 2);
        // At 32 pixels column 4 lies in the filled half and column 28 in the empty one. The 10 by
        // 30 bitmap, fitted in proportion and centred, would begin near column 11, so colour at
        // column 4 shows that it is stretched to the square.
        EXPECT_EQ(red.pixelColor(4, 16), QColor(255, 0, 0));
        EXPECT_EQ(red.pixelColor(4, 2), QColor(255, 0, 0));
        EXPECT_EQ(red.pixelColor(28, 16).alpha(), 0);

        // 16 points at a ratio of 1.5 make 24 pixels. Full coverage takes on the colour's own
        // alpha of 128, give or take one for rounding.
        const QImage halfRed = glyph->render(1.5, QColor(255, 0, 0, 128));
        ASSERT_EQ(halfRed.size(), QSize(24, 24));
        EXPECT_NEAR(halfRed.pixelColor(3, 12).alpha(), 128, 1);

        // Without the template flag the colour passed in is ignored and the artwork keeps its
        // black, hence a red channel of zero.
        glyph->isTemplate = false;
        const QImage own = glyph->render(1, QColor(255, 0, 0));
        ASSERT_EQ(own.size(), QSize(16, 16));
        EXPECT_TRUE(opaqueAt(own, 2, 8));
        EXPECT_EQ(own.pixelColor(2, 8).red(), 0);
    }
}

TEST(GlyphRender, SizesAndRatiosThatCannotBeDrawnGiveAnEmptyImage) {
    PlantedBundle planted;
    planted.vector("settings", leftHalfSvg);
    VantryGlyphCache glyphs(planted.bundle());
    auto glyph = glyphs.image("settings", 16, "");
    ASSERT_TRUE(glyph);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double size, ratio;
    } cases[] = {{16, 0}, {16, -1}, {16, nan}, {16, inf}, {inf, 1}, {nan, 1}, {1e6, 1}, {4096, 4}};
    // The last two cases are finite but too large: 4096 points at a ratio of 4 would need 16384
    // pixels a side. The limit therefore has to consider size and ratio together.
    for (const auto& c : cases) {
        glyph->size = c.size;
        EXPECT_TRUE(glyph->render(c.ratio).isNull()) << c.size << " at " << c.ratio;
    }
    // 0.2 points would round to no pixels at all, yet a size above zero always gives at least one.
    glyph->size = 0.2;
    EXPECT_EQ(glyph->render(1).size(), QSize(1, 1));
    // An image without a drawing renders as empty, which is the state a caller gets by resetting
    // the pointer.
    VantryGlyphImage empty;
    empty.size = 16;
    EXPECT_TRUE(empty.render(1).isNull());
}

// The committed drawings: one per name of the table, monochrome, self-contained, on a 24 by 24 grid.
TEST(GlyphSources, EveryNameOfTheTableHasOneMonochromeSelfContainedDrawing) {
    const fs::path folder = GLYPH_SOURCE_FOLDER;
    std::set<std::string> expected;
    for (const auto name : vantryGlyphNames) expected.insert(std::string(name) + ".svg");
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(folder)) present.insert(entry.path().filename().string());
    // Comparing whole sets fails both ways: for a name without a file and for a file that no name
    // uses.
    EXPECT_EQ(present, expected);

    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote. The equals sign right after the name keeps attributes such as
    // stroke-width out of the match.
    const std::regex colour(R"re((fill|stroke|stop-color|color)="([^"]*)")re");
    for (const auto name : vantryGlyphNames) {
        SCOPED_TRACE(std::string(name));
        const std::string text = readText(folder / (std::string(name) + ".svg"));
        EXPECT_NE(text.find(R"(viewBox="0 0 24 24")"), std::string::npos);
        // These would bring in fonts, scripts or content from elsewhere. Styles are refused too,
        // since a colour set there would escape the search for colour attributes below.
        for (const char* banned :
             {"<text", "href", "url(", "<image", "style", "<script", "<foreignObject", "@import"}) {
            EXPECT_EQ(text.find(banned), std::string::npos) << banned;
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), colour); it != std::sregex_iterator(); ++it) {
            const std::string value = (*it)[2];
            EXPECT_TRUE(value == "none" || value == "#000") << (*it)[0];
        }
        QSvgRenderer renderer(QByteArray::fromStdString(text));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24));

        QImage drawn(24, 24, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read from the image.
            QPainter painter(&drawn);
            renderer.render(&painter, QRectF(0, 0, 24, 24));
        }
        int covered = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) covered += drawn.pixelColor(x, y).alpha() > 128;
        }
        EXPECT_GT(covered, 20);
    }
}

TEST(GlyphSources, EveryAliasLeadsToADrawingOfTheTable) {
    // The table and the aliases must not overlap, or one name would have two meanings. Inserting
    // into the second set reports a symbol that is listed twice.
    const std::set<std::string_view> names(vantryGlyphNames.begin(), vantryGlyphNames.end());
    std::set<std::string_view> symbols;
    for (const auto& alias : vantryGlyphAliases) {
        EXPECT_TRUE(names.contains(alias.imageName)) << alias.symbolName;
        EXPECT_FALSE(names.contains(alias.symbolName)) << alias.symbolName << " is drawn under its own name too";
        EXPECT_TRUE(symbols.insert(alias.symbolName).second) << alias.symbolName;
        EXPECT_EQ(VantryGlyphs::resolvedName(alias.symbolName), alias.imageName);
    }
    // A name that is not an alias comes back unchanged.
    EXPECT_EQ(VantryGlyphs::resolvedName("pawprint"), "pawprint");
}

} // namespace
