#pragma once

#include "framework/imageresources/VantryImageResources.h"

#include <QColor>
#include <QImage>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QPainter;
class QRectF;
class QSvgRenderer;

// One image as loaded from its file, without a size: a vector drawing that parsed and reports
// itself valid, or else the bitmap template. Loaded once and shared by every answer for its name.
class VantryGlyphDrawing {
public:
    enum class Kind { vector, bitmap };

    // The bundle's vector file of that name when it loads and is valid, else its bitmap file when
    // that loads; else none.
    static std::shared_ptr<const VantryGlyphDrawing> load(const VantryImageResourceBundle& bundle,
                                                          std::string_view name);

    explicit VantryGlyphDrawing(std::unique_ptr<QSvgRenderer> renderer);
    explicit VantryGlyphDrawing(QImage bitmap);
    ~VantryGlyphDrawing();
    VantryGlyphDrawing(const VantryGlyphDrawing&) = delete;
    VantryGlyphDrawing& operator=(const VantryGlyphDrawing&) = delete;

    Kind kind() const { return renderer ? Kind::vector : Kind::bitmap; }
    // Draws the whole artwork stretched over `target`, whatever its proportions.
    void draw(QPainter& painter, const QRectF& target) const;

private:
    std::unique_ptr<QSvgRenderer> renderer;
    QImage bitmap;
};

// What VantryGlyphs hands out: the shared drawing with a size, a template flag and a description of
// the caller's own. Changing a copy changes nothing else.
struct VantryGlyphImage {
    // Renders above this many pixels a side give an empty image.
    static constexpr double maximumPixelSide = 8192;

    std::shared_ptr<const VantryGlyphDrawing> drawing;
    double size = 0; // points, square
    bool isTemplate = true;
    std::string description; // the accessibility description

    // The image at size x size points on a screen of `devicePixelRatio`: round(size x ratio) pixels
    // a side, premultiplied, with that device pixel ratio set. A template is drawn as its alpha in
    // `color`; otherwise in the artwork's own colours. A ratio or size that is not a positive
    // number, or a side above maximumPixelSide, gives an empty image.
    QImage render(double devicePixelRatio, const QColor& color = QColor(0, 0, 0)) const;
};

// The loaded-image cache over one bundle. Only loads that succeeded are kept, for the life of the
// cache; a name that gave nothing is looked for again on the next request. Main thread only.
class VantryGlyphCache {
public:
    explicit VantryGlyphCache(VantryImageResourceBundle bundle);

    // The cache of the program's own bundle (VantryImageResources::bundle()).
    static VantryGlyphCache& shared();

    // See VantryGlyphs::image.
    std::optional<VantryGlyphImage> image(std::string_view named, double pointSize, std::string_view description);
    std::size_t loadedCount() const { return loaded.size(); }

private:
    VantryImageResourceBundle bundle;
    std::map<std::string, std::shared_ptr<const VantryGlyphDrawing>, std::less<>> loaded;
};

// The framework's named template images, asked for by symbol-style names ("gearshape",
// "info.circle") or by their names in the bundle ("settings").
class VantryGlyphs {
public:
    // None for a point size that is not above 0 (zero, negative, not a number) and for a name the
    // bundle has no loadable file for; otherwise a new copy of the loaded image, pointSize by
    // pointSize, marked as a template, described by `description`.
    static std::optional<VantryGlyphImage> image(std::string_view named, double pointSize,
                                                 std::string_view description);

    // The alias table's image name for a symbol-style name; any other name unchanged.
    static std::string_view resolvedName(std::string_view named);
};
