#pragma once

#include "platform/paint/Painter.h"
#include "platform/scene/Color.h"
#include "platform/scene/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::layers {

using paint::Point;
using paint::Rect;

// An affine map of points: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counterclockwise in y-up coordinates.
    static AffineTransform rotation(double radians);
    // The mirror of a picture about its vertical axis, scaling(-1, 1).
    static AffineTransform mirror() { return scaling(-1, 1); }

    // This map after `first`: (this * first)(p) = this(first(p)).
    AffineTransform operator*(const AffineTransform& first) const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool isIdentity() const { return *this == AffineTransform{}; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// How contents fill a layer's bounds.
enum class ContentsGravity : std::uint8_t {
    // Scaled to fit inside the bounds with its aspect kept, centred (the default).
    resizeAspect,
    // Stretched to the bounds.
    resize,
    // At its natural size (pixels divided by the contents scale), centred.
    center,
};

// A node of a retained tree of pictures, drawn by LayerCompositor. Coordinates are points, origin
// at the lower left, y up.
//
// Geometry: a layer draws within its bounds, in its own coordinates. The anchor point is a place
// in the bounds given in unit coordinates ((0, 0) the lower left corner, (1, 1) the upper right;
// default the centre); the position is where the anchor point sits in the superlayer's
// coordinates, and the transform turns the layer about its anchor point. A point p of the layer is
// at position + transform(p - anchor) in its superlayer, where anchor is the anchor point in the
// layer's coordinates. Sublayers are placed in the layer's coordinates; the bounds' origin shifts
// them.
//
// Drawing, back to front: the background colour over the bounds, the contents, what a subclass
// draws (a ShapeLayer's stroke), then the sublayers in order. Opacity multiplies down the tree
// (each layer is drawn at the product of its own and its ancestors' opacities; a group is not
// flattened first). A hidden layer draws nothing, nor do its sublayers. A layer that masks to its
// bounds clips its contents and its sublayers to them.
//
// Nothing animates implicitly: a property takes its new value at once, and the next composition
// shows it. Every change that could alter the picture counts as one (setting a property to the
// value it has does not), which is how the compositor repaints only what changed.
//
// Layers are shared (std::make_shared), a sublayer held by its superlayer. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Unique for the life of the process.
    std::uint64_t identifier() const { return identifier_; }

    const Rect& bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    Point position() const { return position_; }
    void setPosition(Point position);
    Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(Point anchorPoint);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);
    // The rectangle the bounds cover in the superlayer when the transform is the identity. Setting
    // it sets the bounds' size (keeping their origin) and the position for the current anchor point.
    Rect frame() const;
    void setFrame(Rect frame);

    // 0 ... 1 (others are clamped, a non-finite one counts as 0); default 1.
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // Painted over the bounds beneath the contents; default clear.
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);

    // A picture drawn in the bounds as the gravity says; alpha as the image's flag says, pixels in
    // its channel order. The image is shared and must not change while a layer holds it: set
    // another one instead.
    const std::shared_ptr<const RGBA8Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const RGBA8Image> contents);
    // Pixels per point of the contents (for the centre gravity's natural size); default 1.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity gravity);

    // The superlayer, or null.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Appends a layer in front of the others, taking it from its current superlayer first. Adding
    // a layer to itself or to one of its own sublayers does nothing.
    void addSublayer(std::shared_ptr<Layer> layer);
    // Inserts a layer just behind `sibling`, one of this layer's sublayers (or appends it when
    // sibling is not one), taking it from its current superlayer first.
    void insertSublayer(std::shared_ptr<Layer> layer, const Layer& below);
    void removeFromSuperlayer();
    void removeAllSublayers();

    // The map from this layer's coordinates to its superlayer's.
    AffineTransform toSuperlayer() const;

    // Counts every change that could alter the picture drawn by this layer itself (not by its
    // sublayers), including a change of its place among its siblings.
    std::uint64_t revision() const { return revision_; }

    // Calls visit on this layer and every layer beneath it, superlayers before sublayers, back to
    // front. visit may change properties but not the tree.
    void forEach(const std::function<void(Layer&)>& visit);

protected:
    // Marks a change of what this layer draws.
    void changed() { ++revision_; }

private:
    bool contains(const Layer& other) const; // other is this layer or beneath it
    void detach();

    std::uint64_t identifier_;
    std::uint64_t revision_ = 0;
    Rect bounds_{};
    Point position_{};
    Point anchorPoint_{0.5, 0.5};
    AffineTransform transform_{};
    double opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    Color backgroundColor_ = Color::clear();
    std::shared_ptr<const RGBA8Image> contents_;
    double contentsScale_ = 1;
    ContentsGravity contentsGravity_ = ContentsGravity::resizeAspect;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
};

} // namespace platform::layers
