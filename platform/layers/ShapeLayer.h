#pragma once

#include "platform/layers/Layer.h"
#include "platform/paint/Painter.h"

#include <optional>

namespace platform::layers {

// A layer that also draws a path, in its own coordinates, over its contents and under its
// sublayers: filled (non-zero rule) when it has a fill colour, then stroked when it has a stroke
// colour. Neither is set at first. The path may reach outside the bounds; it is clipped only when
// the layer masks to its bounds.
//
// A shadow with an opacity above 0 is drawn beneath the path: the filled and stroked shape in the
// shadow colour, blurred by a Gaussian of the shadow radius (points, as the standard deviation
// times two), moved by the offset and faded by the shadow opacity.
class ShapeLayer : public Layer {
public:
    const paint::Path& path() const { return path_; }
    // Copied into the layer's own path, whose storage is kept: a path rebuilt every frame and set
    // this way allocates nothing once the storage is large enough.
    void setPath(const paint::Path& path);
    void setPath(paint::Path&& path);
    std::optional<Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> color);
    std::optional<Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> color);
    double lineWidth() const { return lineWidth_; } // default 1
    void setLineWidth(double width);
    paint::LineCap lineCap() const { return lineCap_; } // default butt
    void setLineCap(paint::LineCap cap);
    paint::LineJoin lineJoin() const { return lineJoin_; } // default miter, limit 10
    void setLineJoin(paint::LineJoin join);

    Color shadowColor() const { return shadowColor_; } // default opaque black
    void setShadowColor(Color color);
    double shadowOpacity() const { return shadowOpacity_; } // 0 ... 1; default 0, no shadow
    void setShadowOpacity(double opacity);
    double shadowRadius() const { return shadowRadius_; } // default 3
    void setShadowRadius(double radius);
    Point shadowOffset() const { return shadowOffset_; } // default (0, -3): below, in y-up points
    void setShadowOffset(Point offset);

    // The rectangle in this layer's coordinates that the shape and its shadow may paint; empty
    // when they paint nothing.
    Rect shapeExtent() const;

private:
    paint::Path path_;
    std::optional<Color> fillColor_;
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1;
    paint::LineCap lineCap_ = paint::LineCap::butt;
    paint::LineJoin lineJoin_ = paint::LineJoin::miter;
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    Point shadowOffset_{0, -3};
};

} // namespace platform::layers
