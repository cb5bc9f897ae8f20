/*
 * Puts the walking visitor on screen by turning frames from SeasonalVisitorFrame::make into layer
 * state. The constructor picks the pictures and adds the layers to the parent while they are still
 * transparent; each update then computes one frame from the stored kind and seed plus the given
 * size and time, and writes it to those same layers. Besides the layers, the only state carried
 * between updates is the last walking picture, so times may come in any order.
 */
#include "app/seasonal/effects/SeasonalVisitorPresentation.h"

#include <algorithm>

namespace tumbletoe {

using platform::layers::AffineTransform;
using platform::layers::Layer;

namespace {

std::shared_ptr<Layer> pictureLayer(double side, SeasonalImage picture) {
    auto layer = std::make_shared<Layer>();
    layer->setBounds({0, 0, side, side});
    layer->setContents(std::move(picture));
    layer->setContentsScale(SeasonalSpriteImages::pixelsPerPoint);
    layer->setOpacity(0);
    return layer;
}

SeasonalSpriteImages::Character character(SeasonalVisitorFrame::Kind kind) {
    return kind == SeasonalVisitorFrame::Kind::leprechaun ? SeasonalSpriteImages::Character::leprechaun
                                                          : SeasonalSpriteImages::Character::turkey;
}

} // namespace

void applySeasonalPose(Layer& layer, const SeasonalActorPose& pose) {
    layer.setPosition(pose.position);
    layer.setOpacity(pose.opacity);
    layer.setTransform(AffineTransform::rotation(pose.rotation) * AffineTransform::scaling(pose.scaleX, pose.scaleY));
}

// For 400 by 300 points and a walk to the right, the side is min(285, 192, 280) = 192 and the
// rainbow's x is 400 - 99.84 = 300.16; the gold would stand at 369.28 and is held at 360.
SeasonalVisitorPresentation::Decoration SeasonalVisitorPresentation::decoration(bool leftToRight, SeasonalSize size) {
    Decoration result;
    const double side = std::min({0.95 * size.height, 0.48 * size.width, rainbowSide});
    result.rainbowSide = side;
    const double x = leftToRight ? size.width - 0.52 * side : 0.52 * side;
    const double direction = leftToRight ? 1 : -1;
    result.rainbowPosition = {x, 0.47 * side};
    result.goldPosition = {std::min(std::max(x + 0.36 * side * direction, 40.0), size.width - 40), 43};
    return result;
}

SeasonalVisitorPresentation::SeasonalVisitorPresentation(SeasonalVisitorFrame::Kind kind, std::uint64_t seed,
                                                         Layer& parent)
    : kind_(kind), seed_(seed) {
    for (int variant = 0; variant < 4; ++variant)
        frames_[static_cast<std::size_t>(variant)] = SeasonalSpriteImages::character(character(kind), variant);
    body_ = pictureLayer(SeasonalVisitorFrame::constants(kind).layerSide, nullptr);
    if (kind == SeasonalVisitorFrame::Kind::leprechaun) {
        rainbow_ =
            pictureLayer(rainbowSide, SeasonalSpriteImages::character(SeasonalSpriteImages::Character::rainbow, 0));
        gold_ = pictureLayer(goldSide, SeasonalSpriteImages::character(SeasonalSpriteImages::Character::potOfGold, 0));
        parent.addSublayer(rainbow_);
        parent.addSublayer(gold_);
    }
    parent.addSublayer(body_);
}

SeasonalVisitorPresentation::~SeasonalVisitorPresentation() {
    for (const auto& layer : {rainbow_, gold_, body_})
        if (layer) layer->removeFromSuperlayer();
}

void SeasonalVisitorPresentation::update(SeasonalSize size, double time) {
    const auto frame = SeasonalVisitorFrame::make(kind_, seed_, size, time);
    if (!frame) {
        // The last walking picture is kept while hidden, so a return with the same picture sets no
        // contents.
        for (const auto& layer : {body_, rainbow_, gold_})
            if (layer) layer->setOpacity(0);
        return;
    }
    // The body starts with a null picture and walkingFrame_ at -1, which no frame yields, so the
    // first visible frame sets the contents.
    if (frame->walkingFrame != walkingFrame_) {
        walkingFrame_ = frame->walkingFrame;
        body_->setContents(frames_[static_cast<std::size_t>(walkingFrame_)]);
    }
    applySeasonalPose(*body_, frame->pose);
    // The constructor creates rainbow and gold together, so this one check covers both.
    if (!rainbow_) return;
    const Decoration place = decoration(frame->leftToRight, size);
    rainbow_->setBounds({0, 0, place.rainbowSide, place.rainbowSide});
    rainbow_->setPosition(place.rainbowPosition);
    rainbow_->setOpacity(0.66 * frame->decorationOpacity);
    gold_->setPosition(place.goldPosition);
    gold_->setOpacity(frame->decorationOpacity);
}

} // namespace tumbletoe
