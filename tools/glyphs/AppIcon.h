#pragma once

#include <string>

namespace glyphs {

// The application's icon: a cream paw on a warm rounded square, as SVG text (512 by 512).
std::string appIconSvg();

} // namespace glyphs
