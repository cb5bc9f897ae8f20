// The accidents as the pet view's layers: composed by the pet canvas they give the same picture as
// the accident view drawn whole, at every device scale, cut at the view's edges, beneath the pet.
#include "app/desktop/DogAccidentLayers.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace tumbletoe::desktop {
namespace {

using Kind = DogAccident::Kind;
using platform::glwindow::PetImageCanvas;
using platform::glwindow::PetLayer;

const QSize viewSize(240, 160);

DogAccidentView viewOf(std::vector<DogAccident> accidents) {
    DogAccidentView view;
    view.setAccidents(std::move(accidents));
    return view;
}

const std::vector<DogAccident> scattered = {
    {"A", Kind::pee, "d", 0.5, 0.5, 1},    {"B", Kind::poop, "d", 0.52, 0.48, 1.5}, // overlapping
    {"C", Kind::pee, "d", 0.0, 0.0, 1},    {"D", Kind::poop, "d", 1.0, 1.0, 2},     // cut by the corners
    {"E", Kind::pee, "d", 0.2, 0.9, 0.75},
};

// What the window's backing store would hold: the canvas painted over a transparent view.
QImage composed(const PetImageCanvas& canvas, qreal ratio) {
    QImage image((QSizeF(viewSize) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    canvas.paint(painter, viewSize, ratio, PetImageCanvas::Background::Clear);
    return image;
}

// The whole view drawn by the painter, in the same format.
QImage whole(const DogAccidentView& view, qreal ratio) {
    platform::paint::Painter painter(static_cast<int>(viewSize.width() * ratio),
                                     static_cast<int>(viewSize.height() * ratio));
    view.draw(painter, viewSize.width(), viewSize.height(), ratio);
    return QImage(painter.pixels(), painter.width(), painter.height(), static_cast<qsizetype>(painter.bytesPerRow()),
                  QImage::Format_RGBA8888_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

TEST(DogAccidentLayers, ComposedTheyAreTheViewDrawnWhole) {
    const DogAccidentView view = viewOf(scattered);
    for (const qreal ratio : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(ratio);
        const auto layers = dogAccidentLayers(view, viewSize, ratio);
        ASSERT_EQ(layers.size(), scattered.size());
        for (const PetLayer& layer : layers) {
            EXPECT_EQ(layer.place, PetLayer::Place::BelowPet);
            EXPECT_EQ(layer.image.devicePixelRatio(), ratio);
            // Small pictures, not the view's size.
            EXPECT_LE(layer.image.width(), 100 * ratio);
            const QRectF at(layer.position, layer.image.deviceIndependentSize());
            EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(viewSize)).contains(at)) << at.x() << ", " << at.y();
        }
        PetImageCanvas canvas;
        canvas.setLayers(layers);
        const QImage expected = whole(view, ratio);
        const QImage actual = composed(canvas, ratio);
        ASSERT_EQ(actual.size(), expected.size());
        // Only the rounding of premultiplied colours where two pictures overlap; at 1.5 too, where
        // a layer at an odd point would start half a device pixel off.
        EXPECT_LE(largestDifference(actual, expected), 3);
    }
}

TEST(DogAccidentLayers, AccidentsThatShowNothingGiveNoLayer) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const DogAccidentView view = viewOf({
        {"A", Kind::pee, "d", 1.5, 0.5, 1},   // right of the view
        {"B", Kind::poop, "d", 0.5, -0.5, 1}, // above it
        {"C", Kind::pee, "d", nan, 0.5, 1},
        {"D", Kind::poop, "d", 0.5, 0.5, 0},
        {"E", Kind::poop, "d", 0.5, 0.5, 1}, // the one that shows
    });
    const auto layers = dogAccidentLayers(view, viewSize, 1);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_TRUE(dogAccidentLayers(view, QSize(), 1).empty());
    EXPECT_TRUE(dogAccidentLayers(view, viewSize, 0).empty());
    EXPECT_TRUE(dogAccidentLayers(viewOf({}), viewSize, 1).empty());
}

TEST(DogAccidentLayers, ThePetIsPaintedOverThem) {
    // An opaque blue pet picture over the lower half of the view; a puddle in each half.
    const DogAccidentView view = viewOf({{"A", Kind::pee, "d", 0.5, 0.25, 1}, {"B", Kind::pee, "d", 0.5, 0.75, 1}});
    auto pet = std::make_shared<platform::RGBA8Image>(viewSize.width(), viewSize.height() / 2);
    for (int i = 0; i < pet->width * pet->height; ++i) {
        std::uint8_t* p = pet->pixels.data() + i * 4;
        p[2] = p[3] = 255;
    }
    pet->premultiplied = true;
    PetImageCanvas canvas;
    canvas.setImage(pet);
    canvas.setLayers(dogAccidentLayers(view, viewSize, 1));
    const QImage image = composed(canvas, 1);
    const QRgb upper = image.pixel(113, 43), lower = image.pixel(113, 123);
    EXPECT_GT(qAlpha(upper), 200);
    EXPECT_GT(qRed(upper), qBlue(upper)); // the puddle's amber
    EXPECT_EQ(lower, qRgba(0, 0, 255, 255));
}

} // namespace
} // namespace tumbletoe::desktop
