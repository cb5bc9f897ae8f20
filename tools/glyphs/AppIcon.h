#pragma once

#include <string>

namespace glyphs {

// The application's icon: the paw glyph in cream on a warm rounded square, as SVG text (512 by
// 512). pawSvg is the glyph's drawing (pawprint.fill.svg): one colour, which the icon replaces,
// on any view box, which is fitted into the square. Empty when the drawing cannot be read.
std::string appIconSvg(const std::string& pawSvg);

} // namespace glyphs
