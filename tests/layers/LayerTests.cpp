/*
 * Checks the layer tree by itself, without drawing. The tests build small trees of shared layers
 * and look at sublayer order and superlayer links after each edit, at the revision number after
 * setting equal and new values, and at where points of a layer land in its superlayer. Sublayers
 * are listed back to front, so the last one added is in front.
 */
#include "platform/layers/Layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <vector>

using namespace platform;
using namespace platform::layers;

namespace {

// Plain pointers are enough to compare identity and order; they hold no layer alive, so the caller
// must.
std::vector<Layer*> order(const Layer& layer) {
    std::vector<Layer*> result;
    for (const auto& sublayer : layer.sublayers()) result.push_back(sublayer.get());
    return result;
}

} // namespace

TEST(Layer, SublayersAreAddedInsertedBelowAndRemoved) {
    auto parent = std::make_shared<Layer>();
    auto a = std::make_shared<Layer>(), b = std::make_shared<Layer>(), c = std::make_shared<Layer>();
    parent->addSublayer(a);
    parent->addSublayer(b);
    parent->insertSublayer(c, *b);
    EXPECT_EQ(order(*parent), (std::vector<Layer*>{a.get(), c.get(), b.get()}));
    EXPECT_EQ(c->superlayer(), parent.get());

    // Adding one that is there already moves it to the front.
    parent->addSublayer(a);
    EXPECT_EQ(order(*parent), (std::vector<Layer*>{c.get(), b.get(), a.get()}));

    // A layer taken into another tree leaves the first.
    auto other = std::make_shared<Layer>();
    other->addSublayer(b);
    EXPECT_EQ(order(*parent), (std::vector<Layer*>{c.get(), a.get()}));
    EXPECT_EQ(b->superlayer(), other.get());

    c->removeFromSuperlayer();
    EXPECT_EQ(order(*parent), (std::vector<Layer*>{a.get()}));
    EXPECT_EQ(c->superlayer(), nullptr);

    // Below a layer that is not a sublayer: appended.
    parent->insertSublayer(c, *b);
    // b belongs to the other tree by now, so c has no place to go below and lands after a.
    EXPECT_EQ(order(*parent), (std::vector<Layer*>{a.get(), c.get()}));
}

TEST(Layer, ALayerCannotHoldItsOwnAncestor) {
    auto top = std::make_shared<Layer>(), middle = std::make_shared<Layer>(), bottom = std::make_shared<Layer>();
    top->addSublayer(middle);
    middle->addSublayer(bottom);
    // This and the next two calls would each close a loop, and layers that own each other through
    // shared pointers would never be freed. They are ignored and the tree stays top, middle,
    // bottom.
    bottom->addSublayer(top);
    middle->addSublayer(middle);
    bottom->insertSublayer(middle, *bottom);
    EXPECT_EQ(top->superlayer(), nullptr);
    EXPECT_EQ(middle->superlayer(), top.get());
    EXPECT_TRUE(bottom->sublayers().empty());
}

TEST(Layer, RemovingTheLastHoldOfASublayerFromItselfIsSafe) {
    auto parent = std::make_shared<Layer>();
    std::weak_ptr<Layer> child;
    {
        auto made = std::make_shared<Layer>();
        child = made;
        parent->addSublayer(made);
    }
    // Nothing but the superlayer holds it while it takes itself out.
    Layer* raw = child.lock().get();
    // The parent drops the last owner while this call is still running on the layer, so the call
    // must keep the layer alive until it is done. The pointer is dangling afterwards.
    raw->removeFromSuperlayer();
    EXPECT_TRUE(child.expired());
    EXPECT_TRUE(parent->sublayers().empty());
}

TEST(Layer, OnlyRealChangesCountAsChanges) {
    auto layer = std::make_shared<Layer>();
    layer->setFrame({10, 20, 30, 40});
    layer->setOpacity(0.5);
    const std::uint64_t revision = layer->revision();
    layer->setFrame({10, 20, 30, 40});
    layer->setOpacity(0.5);
    // Neither value was set before, so this also pins the defaults: shown, with the identity
    // transform.
    layer->setHidden(false);
    layer->setTransform(AffineTransform{});
    EXPECT_EQ(layer->revision(), revision);
    layer->setOpacity(0.25);
    EXPECT_GT(layer->revision(), revision);
}

TEST(Layer, MapsItsPointsAboutTheAnchorIntoTheSuperlayer) {
    Layer layer;
    layer.setBounds({0, 0, 40, 20});
    layer.setAnchorPoint({0.5, 0.5});
    layer.setPosition({100, 50});
    EXPECT_EQ(layer.frame(), (Rect{80, 40, 40, 20}));
    // Quarter turns are exact.
    EXPECT_EQ(AffineTransform::rotation(-3 * std::numbers::pi / 2), (AffineTransform{0, 1, -1, 0, 0, 0}));
    // Compared without tolerance, although the floating point cosine of a quarter turn is not
    // quite zero.
    EXPECT_EQ(AffineTransform::rotation(-std::numbers::pi), (AffineTransform{-1, 0, 0, -1, 0, 0}));
    layer.setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    // The right end of the horizontal centre line turns up about the anchor.
    const Point end = layer.toSuperlayer().apply({40, 10});
    // (40, 10) is 20 right of the centre; the turn makes that 20 up, so 50 + 20 = 70.
    EXPECT_NEAR(end.x, 100, 1e-9);
    EXPECT_NEAR(end.y, 70, 1e-9);
    // Sublayers sit in the bounds' coordinates: their origin shifts them.
    layer.setTransform(AffineTransform::mirror());
    layer.setBounds({5, 0, 40, 20});
    const Point left = layer.toSuperlayer().apply({5, 10});
    // With the origin at 5 the anchor is at x 25, so x 5 is 20 left of it and mirrors to 100 + 20.
    EXPECT_NEAR(left.x, 120, 1e-9);
    EXPECT_NEAR(left.y, 50, 1e-9);
}
