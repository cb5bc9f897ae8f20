/*
 * Builds the moving layers of a theme and places them for given times. configure() draws the
 * particles, replaces the old layers and calls advance() with the stored times; advance() moves
 * everything but the snow, which showSnow places from its own timeline. Each entry of sprites_
 * belongs to the particle at the same index in particles_, and both placing loops rely on that.
 * Positions are computed from the time, not from the last position, so times may jump.
 */
#include "app/seasonal/effects/SeasonalParticleView.h"

#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/seasonal/effects/SeasonalEffectMetrics.h"

#include <cmath>

namespace tumbletoe {

using platform::layers::AffineTransform;
using platform::layers::Layer;
using Character = SeasonalSpriteImages::Character;

namespace {

std::shared_ptr<Layer> spriteLayer(double side, SeasonalImage picture) {
    auto layer = std::make_shared<Layer>();
    layer->setBounds({0, 0, side, side});
    layer->setContents(std::move(picture));
    layer->setContentsScale(SeasonalSpriteImages::pixelsPerPoint);
    return layer;
}

} // namespace

SeasonalParticleView::SeasonalParticleView(std::uint64_t seed, const platform::Clock& clock)
    : clock_(clock), seed_(seed), layer_(std::make_shared<Layer>()) {
    layer_->setMasksToBounds(true);
}

SeasonalParticleView::~SeasonalParticleView() { clear(); }

// Takes the layers out of the tree while the pointers to them still exist. layer_ itself stays, so
// the owner keeps the same root across configure() calls.
void SeasonalParticleView::clear() {
    for (const auto& sprite : sprites_) sprite->removeFromSuperlayer();
    if (snowTimeline_) {
        // The evaluator captures this and the layer is shared, so the callback is cut before the
        // timeline is dropped.
        snowTimeline_->layer()->setEvaluator(nullptr);
        snowTimeline_->layer()->removeFromSuperlayer();
    }
    for (const auto& actor : actors_) actor.layer->removeFromSuperlayer();
    if (bunny_) bunny_->removeFromSuperlayer();
    for (const auto& slot : fireworks_) slot->container()->removeFromSuperlayer();
    sprites_.clear();
    snowTimeline_.reset();
    actors_.clear();
    bunny_.reset();
    visitor_.reset(); // takes its layers away
    fireworks_.clear();
}

void SeasonalParticleView::configure(SeasonalTheme theme, SeasonalSize size) {
    theme_ = theme;
    size_ = size;
    layer_->setFrame({0, 0, size.width, size.height});
    const int count = SeasonalEffectMetrics::particleCount(theme, size);
    // From here until clear() the old sprites face new particles, perhaps fewer, so nothing in
    // between may call showSnow or advance().
    particles_ = SeasonalParticle::make(seed_ + particleSeedOffset, count);

    clear();
    Layer* spriteParent = layer_.get();
    if (theme == SeasonalTheme::christmas) {
        snowTimeline_ = std::make_unique<SeasonalAnimationLayer>(clock_);
        snowTimeline_->layer()->setFrame({0, 0, size.width, size.height});
        layer_->addSublayer(snowTimeline_->layer());
        spriteParent = snowTimeline_->layer().get();
    }

    const auto style = SeasonalEffectMetrics::particleStyle(theme);
    sprites_.reserve(particles_.size());
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        const SeasonalParticle& p = particles_[i];
        auto sprite =
            spriteLayer(style.baseSize * p.radius, SeasonalSpriteImages::particle(theme, p.color, i % 11 == 0));
        // A larger flake is more opaque: radius 1 gives 0.51. At Halloween advance() replaces the
        // 0.72.
        sprite->setOpacity(theme == SeasonalTheme::christmas ? 0.36 + 0.15 * p.radius : 0.72);
        spriteParent->addSublayer(sprite);
        sprites_.push_back(std::move(sprite));
    }
    if (snowTimeline_) {
        // Set once sprites_ is filled. The direct call places the flakes right away, because
        // advance() skips them and the timeline may be paused.
        snowTimeline_->layer()->setEvaluator([this](double t) { showSnow(t); });
        showSnow(0);
    }

    // Creatures have their own seed offset and a fixed count, so the number of particles does not
    // affect them. Bats use entries 0 to 8 and ghosts 9 to 11, so no two share one; a k of
    // creatureCount or more would read past the end.
    const auto creatures = SeasonalParticle::make(seed_ + creatureSeedOffset, creatureCount);
    const auto addActor = [&](SeasonalAmbientMotion::Kind kind, int k, double side, Character picture) {
        auto layer = spriteLayer(side, SeasonalSpriteImages::character(picture, k));
        layer_->addSublayer(layer);
        actors_.push_back({std::move(layer), kind, creatures[static_cast<std::size_t>(k)]});
    };
    switch (theme) {
    case SeasonalTheme::halloween:
        for (int k = 0; k < 9; ++k) addActor(SeasonalAmbientMotion::Kind::bat, k, 53 + 7 * (k % 3), Character::bat);
        for (int k = 9; k < 12; ++k)
            addActor(SeasonalAmbientMotion::Kind::ghost, k, k % 2 == 1 ? 94 : 83, Character::ghost);
        break;
    case SeasonalTheme::easter:
        for (int k = 0; k < 4; ++k)
            addActor(SeasonalAmbientMotion::Kind::butterfly, k, k % 2 == 1 ? 43 : 37, Character::butterfly);
        bunny_ = spriteLayer(110, SeasonalSpriteImages::character(Character::bunny, 0));
        layer_->addSublayer(bunny_);
        break;
    case SeasonalTheme::stPatricksDay:
        visitor_ =
            std::make_unique<SeasonalVisitorPresentation>(SeasonalVisitorFrame::Kind::leprechaun, seed_, *layer_);
        break;
    case SeasonalTheme::thanksgiving:
        visitor_ = std::make_unique<SeasonalVisitorPresentation>(SeasonalVisitorFrame::Kind::turkey, seed_, *layer_);
        break;
    case SeasonalTheme::newYear:
        for (int slot = 0; slot < fireworkSlots; ++slot) {
            auto layers = std::make_unique<SeasonalFireworkLayers>(*layer_);
            layers->container()->setFrame({0, 0, size.width, size.height});
            fireworks_.push_back(std::move(layers));
        }
        break;
    case SeasonalTheme::christmas:
    case SeasonalTheme::off: break;
    }

    // The new layers are not placed yet; reusing the last times means a rebuild does not restart
    // the motion.
    advance(time_, driftTime_);
}

void SeasonalParticleView::showSnow(double time) {
    const double fall = SeasonalEffectMetrics::particleStyle(SeasonalTheme::christmas).fallSpeed;
    for (std::size_t i = 0; i < sprites_.size(); ++i)
        sprites_[i]->setPosition(SeasonalParticleMotion::snowPosition(particles_[i], fall, size_, time));
}

void SeasonalParticleView::advance(double time, double motionTime) {
    time_ = time;
    driftTime_ = motionTime;
    // The times are stored before this return, so a later configure() for another theme picks them
    // up. Christmas has no actors, bunny, visitor or fireworks, so only the snow is skipped.
    if (theme_ == SeasonalTheme::christmas) return;

    const auto style = SeasonalEffectMetrics::particleStyle(theme_);
    // The turn keeps its formula for any finite time; only the fall and sway freeze below 0.
    const double turnTime = std::isfinite(motionTime) ? motionTime : 0;
    for (std::size_t i = 0; i < sprites_.size(); ++i) {
        const SeasonalParticle& p = particles_[i];
        Layer& sprite = *sprites_[i];
        sprite.setPosition(SeasonalParticleMotion::position(p, style.fallSpeed, size_, motionTime));
        // At 0.45 radians a second a full turn takes about 14 s; the phase gives each particle its
        // own starting angle.
        AffineTransform transform = AffineTransform::rotation(0.45 * turnTime + p.phase);
        // The horizontal scale swings between 0.35 and 1, so a sprite seems to flip without ever
        // becoming a line.
        if (theme_ == SeasonalTheme::newYear)
            transform =
                transform * AffineTransform::scaling(std::abs(std::sin(1.1 * turnTime + p.phase)) * 0.65 + 0.35, 1);
        sprite.setTransform(transform);
        // The opacity pulses between 0.08 and 0.42.
        if (theme_ == SeasonalTheme::halloween) sprite.setOpacity(0.25 + 0.17 * std::sin(p.phase + 0.8 * turnTime));
    }

    for (const Actor& actor : actors_)
        applySeasonalPose(*actor.layer, SeasonalAmbientMotion::creature(actor.kind, actor.particle, size_, motionTime));
    if (bunny_) applySeasonalPose(*bunny_, SeasonalAmbientMotion::bunny(seed_, size_, motionTime));
    if (visitor_) visitor_->update(size_, motionTime);
    // The fireworks take the scene time, so holding the motion time does not stop them. Between
    // shows make() returns none and update() hides that slot.
    for (std::size_t slot = 0; slot < fireworks_.size(); ++slot)
        fireworks_[slot]->update(
            SeasonalFireworkFrame::make(seed_ + fireworkSeedOffset, static_cast<int>(slot), time, size_));
}

} // namespace tumbletoe
