// The application icon made from a paw drawing: the drawing's own shapes in the paw's colour, its
// view box fitted into the square, its root's line style kept; a drawing that cannot be read
// gives no icon.
#include "tools/glyphs/AppIcon.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const QColor paw(0xff, 0xf4, 0xe2);

std::string readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The icon drawn at 512 pixels, one pixel a unit of its view box; empty when it is not valid.
QImage render(const std::string& icon) {
    QSvgRenderer renderer(QByteArray(icon.data(), static_cast<qsizetype>(icon.size())));
    if (!renderer.isValid()) return {};
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, 512, 512));
    return image;
}

bool isPaw(const QImage& image, int x, int y) { return image.pixelColor(x, y) == paw; }

TEST(AppIcon, ThePawIsTheDrawingGiven) {
    // The committed paw: its pad low in the middle, a toe at the top left, ground between them.
    const QImage glyph = render(glyphs::appIconSvg(readFile(GLYPH_SOURCE_FOLDER "/pawprint.fill.svg")));
    ASSERT_FALSE(glyph.isNull());
    EXPECT_TRUE(isPaw(glyph, 256, 340));
    EXPECT_TRUE(isPaw(glyph, 211, 171)); // (8.9, 5.9) of the drawing's 24-unit view box
    EXPECT_FALSE(isPaw(glyph, 256, 200));
    EXPECT_EQ(glyph.pixelColor(2, 2).alpha(), 0);

    // Another drawing, on another view box, fills the paw's square instead: a block over its top
    // left quarter, and nothing where the committed paw's pad would be.
    const QImage block = render(glyphs::appIconSvg(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="10 10 10 10">)"
                                                   R"(<rect x="10" y="10" width="5" height="5" fill="#000"/></svg>)"));
    ASSERT_FALSE(block.isNull());
    EXPECT_TRUE(isPaw(block, 90, 93));   // just inside the square's top-left corner (82, 85.3)
    EXPECT_TRUE(isPaw(block, 250, 253)); // just before its middle
    EXPECT_FALSE(isPaw(block, 262, 265));
    EXPECT_FALSE(isPaw(block, 256, 340));
    EXPECT_FALSE(isPaw(block, 74, 93));

    // The root's stroke, unfilled, outlines a square in the paw's colour: its left side at 4 of
    // the 24 units (x 140), 2 units wide; neither its inside nor beyond it is drawn.
    const QImage outline = render(
        glyphs::appIconSvg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24")"
                           R"( fill="none" stroke="#000" stroke-width="2"><path d="M4 4H20V20H4Z"/></svg>)"));
    ASSERT_FALSE(outline.isNull());
    EXPECT_TRUE(isPaw(outline, 140, 259));
    EXPECT_FALSE(isPaw(outline, 256, 259));
    EXPECT_FALSE(isPaw(outline, 111, 259));
}

TEST(AppIcon, ADrawingThatCannotBeReadGivesNoIcon) {
    for (const char* drawing : {
             "",
             "not a drawing",
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M0 0H1V1Z"/>)",
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 24"><path d="M0 0H1V1Z"/></svg>)",
         }) {
        SCOPED_TRACE(drawing);
        EXPECT_EQ(glyphs::appIconSvg(drawing), "");
    }
}

} // namespace
