/*
 * Resolves a glyph name to a shared drawing and renders it as a square image. A request first
 * passes through the alias table, then the cache, and on a miss loads a file from the resource
 * bundle. The answer is a small value that shares the cached drawing but carries its own size and
 * description. No glyph is rasterised until render is called on that value, so one drawing serves
 * several sizes, screen ratios and colours.
 */
#include "framework/imageresources/VantryGlyphs.h"

#include "framework/imageresources/VantryGlyphTable.h"

#include <QPainter>
#include <QRectF>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Compares each name with the ones after it, so a pair is tested once. It runs at compile time, so
// an empty or repeated name stops the build.
constexpr bool everyGlyphNamedOnce() {
    for (std::size_t i = 0; i < vantryGlyphNames.size(); ++i) {
        if (vantryGlyphNames[i].empty()) return false;
        for (std::size_t j = i + 1; j < vantryGlyphNames.size(); ++j) {
            if (vantryGlyphNames[i] == vantryGlyphNames[j]) return false;
        }
    }
    return true;
}
static_assert(everyGlyphNamedOnce(), "every glyph of the table has one non-empty name");

QString fileName(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

std::shared_ptr<const VantryGlyphDrawing> VantryGlyphDrawing::load(const VantryImageResourceBundle& bundle,
                                                                   std::string_view name) {
    if (const auto vectorFile = bundle.vector(name)) {
        auto renderer = std::make_unique<QSvgRenderer>(fileName(*vectorFile));
        if (renderer->isValid()) return std::make_shared<const VantryGlyphDrawing>(std::move(renderer));
    }
    const auto bitmapFile = bundle.bitmap(name);
    if (!bitmapFile) return nullptr;
    QImage bitmap(fileName(*bitmapFile));
    if (bitmap.isNull()) return nullptr;
    return std::make_shared<const VantryGlyphDrawing>(std::move(bitmap));
}

VantryGlyphDrawing::VantryGlyphDrawing(std::unique_ptr<QSvgRenderer> renderer) : renderer(std::move(renderer)) {}

VantryGlyphDrawing::VantryGlyphDrawing(QImage bitmap) : bitmap(std::move(bitmap)) {}

// Defined here because deleting the unique_ptr needs the complete QSvgRenderer type, which the
// header only declares.
VantryGlyphDrawing::~VantryGlyphDrawing() = default;

void VantryGlyphDrawing::draw(QPainter& painter, const QRectF& target) const {
    if (renderer) {
        renderer->render(&painter, target);
    } else {
        painter.drawImage(target, bitmap);
    }
}

QImage VantryGlyphImage::render(double devicePixelRatio, const QColor& color) const {
    const double side = size * devicePixelRatio;
    // The comparisons are negated so that a NaN, which fails every comparison, is refused too. The
    // upper bound also stops an infinite side and keeps the rounded value within int.
    if (!drawing || !(devicePixelRatio > 0) || !(side > 0) || !(side <= maximumPixelSide)) return {};
    // 16 points at ratio 1.25 give 20 pixels; a side of 0.4 rounds to 0 and is raised to 1, since
    // a QImage without pixels is null.
    const int pixels = std::max(1, static_cast<int>(std::lround(side)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        drawing->draw(painter, QRectF(0, 0, pixels, pixels));
        if (isTemplate) {
            // Keeps the drawing's coverage and replaces its colours with the caller's.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
    }
    // Set after the painter is gone: set earlier, it would scale the painter's coordinates, and
    // the target rectangle above is in pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

VantryGlyphCache::VantryGlyphCache(VantryImageResourceBundle bundle) : bundle(std::move(bundle)) {}

VantryGlyphCache& VantryGlyphCache::shared() {
    static VantryGlyphCache cache(VantryImageResources::bundle());
    return cache;
}

std::optional<VantryGlyphImage> VantryGlyphCache::image(std::string_view named, double pointSize,
                                                        std::string_view description) {
    if (!(pointSize > 0)) return std::nullopt;
    const std::string_view resolved = VantryGlyphs::resolvedName(named);
    // The key is the resolved name, so an alias and the image name it stands for share one entry.
    auto found = loaded.find(resolved);
    if (found == loaded.end()) {
        auto drawing = VantryGlyphDrawing::load(bundle, resolved);
        if (!drawing) return std::nullopt;
        // The key is copied into a string because resolved may be a view of the caller's text.
        found = loaded.emplace(std::string(resolved), std::move(drawing)).first;
    }
    return VantryGlyphImage{found->second, pointSize, true, std::string(description)};
}

std::optional<VantryGlyphImage> VantryGlyphs::image(std::string_view named, double pointSize,
                                                    std::string_view description) {
    return VantryGlyphCache::shared().image(named, pointSize, description);
}

// An unmatched name comes back as a view of the caller's own text, so the result must not outlive
// it.
std::string_view VantryGlyphs::resolvedName(std::string_view named) {
    const auto row = std::find_if(vantryGlyphAliases.begin(), vantryGlyphAliases.end(),
                                  [named](const VantryGlyphAlias& alias) { return alias.symbolName == named; });
    return row == vantryGlyphAliases.end() ? named : row->imageName;
}
