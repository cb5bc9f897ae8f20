#pragma once

#include "platform/layers/Layer.h"
#include "platform/scene/Image.h"

#include <array>
#include <cmath>
#include <memory>

namespace layers_test {

using Bytes = std::array<int, 4>;

// The pixel under the point (x, y) of the image's y-up points.
inline Bytes pixelAt(const platform::RGBA8Image& image, double x, double y, double scale = 1) {
    const int column = static_cast<int>(std::floor(x * scale));
    const int row = image.height - 1 - static_cast<int>(std::floor(y * scale));
    const std::uint8_t* p = image.pixel(column, row);
    return {p[0], p[1], p[2], p[3]};
}

inline int alphaAt(const platform::RGBA8Image& image, double x, double y, double scale = 1) {
    return pixelAt(image, x, y, scale)[3];
}

// A plain layer whose frame is the rectangle, filled with the colour.
inline std::shared_ptr<platform::layers::Layer> filled(platform::layers::Rect frame, platform::Color color) {
    auto layer = std::make_shared<platform::layers::Layer>();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// A root layer covering width by height points from the origin.
inline std::shared_ptr<platform::layers::Layer> rootOf(double width, double height) {
    auto root = std::make_shared<platform::layers::Layer>();
    root->setAnchorPoint({0, 0});
    root->setFrame({0, 0, width, height});
    return root;
}

} // namespace layers_test
