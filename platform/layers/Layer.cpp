/*
 * Keeps a tree of layers and counts, per layer, the changes that could alter its picture. Each
 * setter returns early on an equal value and otherwise stores it and bumps the revision, which
 * LayerCompositor compares with the one it last recorded. A change here leaves the sublayers'
 * revisions alone: the compositor notices them through their resulting map, opacity or clip.
 * Superlayers own sublayers by shared pointer while the link upward is a raw pointer, so every
 * edit of the tree must update both sides.
 */
#include "platform/layers/Layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace platform::layers {

namespace {

// Starts at 1 because the compositor's state uses 0 for no root yet.
std::atomic<std::uint64_t> nextIdentifier{1};

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

} // namespace

AffineTransform AffineTransform::rotation(double radians) {
    // Quarter turns exactly, so that a picture turned by one keeps its pixels square.
    const double quarters = radians / (std::numbers::pi / 2);
    // The limit on size keeps lround within range; infinities and NaN fall through to the plain
    // cosine and sine.
    if (std::isfinite(quarters) && std::abs(quarters) < 1e6 && std::abs(quarters - std::round(quarters)) < 1e-12) {
        static constexpr double cosines[4] = {1, 0, -1, 0};
        // The remainder can be negative: for -90 degrees, -1 becomes 3, giving c = cosines[3] = 0
        // and s = cosines[2] = -1.
        const long turn = ((std::lround(quarters) % 4) + 4) % 4;
        const double c = cosines[turn], s = cosines[(turn + 3) % 4];
        return {c, s, -s, c, 0, 0};
    }
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

// The right operand acts first, the reverse of QTransform's product: translation(10, 0) *
// scaling(2, 2) takes (1, 1) to (12, 2).
AffineTransform AffineTransform::operator*(const AffineTransform& first) const {
    return {a * first.a + c * first.b, b * first.a + d * first.b,        a * first.c + c * first.d,
            b * first.c + d * first.d, a * first.tx + c * first.ty + tx, b * first.tx + d * first.ty + ty};
}

Layer::Layer() : identifier_(nextIdentifier.fetch_add(1, std::memory_order_relaxed)) {}

// Sublayers held elsewhere outlive this layer, so their raw pointers to it must be cleared.
Layer::~Layer() {
    for (const std::shared_ptr<Layer>& layer : sublayers_) layer->superlayer_ = nullptr;
}

void Layer::setBounds(Rect bounds) {
    if (bounds == bounds_) return;
    bounds_ = bounds;
    changed();
}

void Layer::setPosition(Point position) {
    if (position == position_) return;
    position_ = position;
    changed();
}

void Layer::setAnchorPoint(Point anchorPoint) {
    if (anchorPoint == anchorPoint_) return;
    anchorPoint_ = anchorPoint;
    changed();
}

void Layer::setTransform(const AffineTransform& transform) {
    if (transform == transform_) return;
    transform_ = transform;
    changed();
}

Rect Layer::frame() const {
    return {position_.x - anchorPoint_.x * bounds_.width, position_.y - anchorPoint_.y * bounds_.height, bounds_.width,
            bounds_.height};
}

void Layer::setFrame(Rect frame) {
    setBounds({bounds_.x, bounds_.y, frame.width, frame.height});
    setPosition({frame.x + anchorPoint_.x * frame.width, frame.y + anchorPoint_.y * frame.height});
}

void Layer::setOpacity(double opacity) {
    // Clamped before the comparison, so setting 1.5 on an opaque layer counts as no change.
    const double value = unit(opacity);
    if (value == opacity_) return;
    opacity_ = value;
    changed();
}

void Layer::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    changed();
}

void Layer::setMasksToBounds(bool masks) {
    if (masks == masksToBounds_) return;
    masksToBounds_ = masks;
    changed();
}

void Layer::setBackgroundColor(Color color) {
    if (color == backgroundColor_) return;
    backgroundColor_ = color;
    changed();
}

void Layer::setContents(std::shared_ptr<const RGBA8Image> contents) {
    // Compares pointers, not pixels, so an image edited in place would go unnoticed.
    if (contents == contents_) return;
    contents_ = std::move(contents);
    changed();
}

void Layer::setContentsScale(double scale) {
    // The compositor divides by this scale, so it must stay positive and finite.
    const double value = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (value == contentsScale_) return;
    contentsScale_ = value;
    changed();
}

void Layer::setContentsGravity(ContentsGravity gravity) {
    if (gravity == contentsGravity_) return;
    contentsGravity_ = gravity;
    changed();
}

bool Layer::contains(const Layer& other) const {
    for (const Layer* layer = &other; layer; layer = layer->superlayer_)
        if (layer == this) return true;
    return false;
}

void Layer::detach() {
    if (!superlayer_) return;
    std::vector<std::shared_ptr<Layer>>& siblings = superlayer_->sublayers_;
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [this](const std::shared_ptr<Layer>& layer) { return layer.get() == this; });
    superlayer_ = nullptr;
    changed();
    // Erasing may drop the last reference to this layer: done last.
    if (found != siblings.end()) {
        // Holds the layer until the erase has finished; this object may be destroyed at the end of
        // the scope, so no member may be used afterwards.
        std::shared_ptr<Layer> keep = std::move(*found);
        siblings.erase(found);
    }
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    // Refuses a cycle, which would make the recursive walks endless and keep the layers alive
    // forever.
    if (!layer || layer->contains(*this)) return;
    layer->detach();
    layer->superlayer_ = this;
    layer->changed();
    sublayers_.push_back(std::move(layer));
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, const Layer& below) {
    if (!layer || layer->contains(*this)) return;
    if (layer.get() == &below) return;
    layer->detach();
    // Searched only after detach(), which may erase from this same vector and invalidate
    // iterators. With A, B, C, inserting C below A gives C, A, B.
    const auto found =
        std::find_if(sublayers_.begin(), sublayers_.end(),
                     [&below](const std::shared_ptr<Layer>& sublayer) { return sublayer.get() == &below; });
    layer->superlayer_ = this;
    layer->changed();
    sublayers_.insert(found, std::move(layer));
}

void Layer::removeFromSuperlayer() { detach(); }

void Layer::removeAllSublayers() {
    // The local list keeps the layers alive while their links are cleared.
    std::vector<std::shared_ptr<Layer>> removed = std::move(sublayers_);
    sublayers_.clear();
    for (const std::shared_ptr<Layer>& layer : removed) {
        layer->superlayer_ = nullptr;
        layer->changed();
    }
}

// Reads right to left: anchor to origin, transform, then move to the position. With bounds 8 by 4
// at the origin, a centred anchor, position (10, 10) and no transform, corner (0, 0) goes to (-4,
// -2), then (6, 8).
AffineTransform Layer::toSuperlayer() const {
    const double ax = bounds_.x + anchorPoint_.x * bounds_.width;
    const double ay = bounds_.y + anchorPoint_.y * bounds_.height;
    return AffineTransform::translation(position_.x, position_.y) * transform_ * AffineTransform::translation(-ax, -ay);
}

void Layer::forEach(const std::function<void(Layer&)>& visit) {
    visit(*this);
    for (const std::shared_ptr<Layer>& layer : sublayers_) layer->forEach(visit);
}

} // namespace platform::layers
