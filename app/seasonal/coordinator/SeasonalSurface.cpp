/*
 * Keeps the two windows of a display and their layer trees in step with its frame, theme and
 * window levels. Layer changes made here mark a window as changed, and commit() passes the marks
 * on to the windows and clears them, so a configure() that changed the layers needs a commit()
 * after it. Once close() has run, configure() and commit() do nothing.
 */
#include "app/seasonal/coordinator/SeasonalSurface.h"

namespace tumbletoe {

SeasonalSurface::SeasonalSurface(std::uint32_t identifier, const platform::DisplayRect& frame,
                                 const SeasonalSettings& settings, SeasonalWindowFactory& windows,
                                 const platform::Clock& clock)
    : backgroundWindow_(windows.makeWindow(frame)), foregroundWindow_(windows.makeWindow(frame)),
      background_(std::make_unique<SeasonalDecorationView>(1, clock)),
      backgroundRoot_(std::make_shared<platform::layers::Layer>()),
      foreground_(std::make_shared<platform::layers::Layer>()),
      particles_(std::make_unique<SeasonalParticleView>(identifier, clock)), identifier_(identifier),
      settings_(settings) {
    foreground_->setMasksToBounds(true);
    backgroundRoot_->addSublayer(background_->layer());
    foreground_->addSublayer(particles_->layer());
    const SeasonalSize size{frame.width, frame.height};
    layOut(size);
    background_->configure(settings.theme, size, identifier);
    particles_->configure(settings.theme, size);
    backgroundWindow_->setContent(backgroundRoot_);
    foregroundWindow_->setContent(foreground_);
}

SeasonalSurface::~SeasonalSurface() { close(); }

void SeasonalSurface::layOut(SeasonalSize size) {
    size_ = size;
    const platform::layers::Rect bounds{0, 0, size.width, size.height};
    backgroundRoot_->setFrame(bounds);
    foreground_->setFrame(bounds);
    touch();
}

void SeasonalSurface::configure(const platform::DisplayRect& frame, const SeasonalSettings& settings,
                                const SeasonalSurfaceLevels& levels) {
    if (closed_) return;
    const platform::DisplayRect old = backgroundWindow_->frame();
    if (!(old == frame)) {
        backgroundWindow_->setFrame(frame);
        foregroundWindow_->setFrame(frame);
    }
    const SeasonalSize size{frame.width, frame.height};
    if (!(size == size_) || settings.theme != settings_.theme) {
        // The particles are configured anew below, so the old scene time no longer counts and the
        // next advance must not be skipped.
        lastTime.reset();
        layOut(size);
        background_->configure(settings.theme, size, identifier_);
        particles_->configure(settings.theme, size);
    }
    // The placement is compared besides the levels because it also decides whether the background
    // goes to the back or the front of its level.
    if (settings.placement == settings_.placement && backgroundWindow_->isVisible() && foregroundWindow_->isVisible() &&
        backgroundWindow_->level() == levels.background && foregroundWindow_->level() == levels.foreground) {
        // Stored on this path too, since a theme change alone ends here and the next call compares
        // its theme with this one. The marks set by layOut() stay for commit().
        settings_ = settings;
        return;
    }
    settings_ = settings;
    backgroundWindow_->setLevel(levels.background);
    foregroundWindow_->setLevel(levels.foreground);
    backgroundWindow_->setCollectionBehavior(levels.collectionBehavior);
    foregroundWindow_->setCollectionBehavior(levels.collectionBehavior);
    if (settings.placement == SeasonalPlacement::desktop)
        backgroundWindow_->orderBack();
    else
        backgroundWindow_->orderFront();
    foregroundWindow_->orderFront();
    touch();
}

void SeasonalSurface::commit() {
    if (closed_) return;
    // A window whose layers did not change is left alone, so a tick that moves only the foreground
    // costs the background nothing.
    if (backgroundChanged_) backgroundWindow_->commit();
    if (foregroundChanged_) foregroundWindow_->commit();
    backgroundChanged_ = foregroundChanged_ = false;
}

void SeasonalSurface::close() {
    // The destructor calls this as well, so an explicit close() before it must make the second
    // call harmless.
    if (closed_) return;
    closed_ = true;
    backgroundWindow_->orderOut();
    foregroundWindow_->orderOut();
    backgroundWindow_->setContent(nullptr);
    foregroundWindow_->setContent(nullptr);
    backgroundWindow_->close();
    foregroundWindow_->close();
}

} // namespace tumbletoe
