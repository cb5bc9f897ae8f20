#pragma once

#include "app/behaviour/PetModelValue.h"
#include "app/care/CompanionCareState.h"
#include "app/stage/CompanionDisplay.h"
#include "app/stage/DogAccidentView.h"
#include "app/stage/PetRendererConfiguration.h"
#include "app/stage/PetRendererEvents.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

namespace tumbletoe {

class PetRenderer;

// What a surface asks of one of its renderers. The program's renderers are pet renderers
// (DesktopSurfaceRenderer::of); tests give their own.
class DesktopSurfaceRenderer {
public:
    using EventSink = std::function<void(const PetRendererEvent& event)>;

    virtual ~DesktopSurfaceRenderer() = default;

    virtual void setVisible(bool visible) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void resize(double width, double height) = 0;
    virtual void configure(const PetRendererConfiguration& configuration) = 0;
    virtual void configureRetainedAppearance(const PetRendererConfiguration& configuration) = 0;
    virtual void requestAction(const std::string& action) = 0;
    virtual void destroy() = 0;

    virtual bool isLoading() const = 0;
    virtual bool isConfigured() const = 0;
    virtual bool isFailed() const = 0;
    virtual bool isDestroyed() const = 0;
    // The scene driver's status dictionary; empty without a scene driver.
    virtual PetModelValues sceneStatus() const = 0;
    // The pet renderer behind it, for what the controller reads of one (the dog's place, the
    // performance line); none for renderers that are not pet renderers.
    virtual PetRenderer* petRenderer() { return nullptr; }

    // Configured, not failed, not destroyed.
    bool isUsable() const { return isConfigured() && !isFailed() && !isDestroyed(); }

    // A pet renderer as a surface's renderer (it owns the renderer).
    static std::unique_ptr<DesktopSurfaceRenderer> of(std::unique_ptr<PetRenderer> renderer);
};

// The window a surface shows its display's pet in, with the host view its renderers draw into.
// Rectangles are global points (y up). The program's is the desktop pet window; tests give their own.
class DesktopSurfaceWindow {
public:
    virtual ~DesktopSurfaceWindow() = default;

    virtual DisplayRect frame() const = 0;
    virtual void setFrame(const DisplayRect& frame) = 0;
    // "desktop", "above-icons" or "above-windows" (any other text as "above-icons").
    virtual void applyPlacement(const std::string& placement) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual bool isVisible() const = 0;
    // Shows the window in front of its level, whether or not the program is active.
    virtual void orderFront() = 0;
    // Shows the window at the back of its level.
    virtual void orderBack() = 0;
    virtual void orderOut() = 0;
    // For good; nothing is shown in it afterwards.
    virtual void close() = 0;
    // The accident view's list changed: draw it again under the pet.
    virtual void redrawAccidents(const DogAccidentView& view) = 0;

    // A new renderer drawing into the host view at viewport points; it reports through onEvent.
    // Throws when no renderer can start (the exception's text is the reason).
    virtual std::unique_ptr<DesktopSurfaceRenderer> makeRenderer(glm::dvec2 viewport,
                                                                 DesktopSurfaceRenderer::EventSink onEvent) = 0;
};

// Retry bookkeeping of a surface.
struct DesktopRendererRecovery {
    // Retries started since the last reset.
    int attempts = 0;
    // Uptime in seconds when a renderer last became ready.
    std::optional<double> readySince;

    bool operator==(const DesktopRendererRecovery&) const = default;
};

// What a surface runs on; the loop and the clock must outlive it.
struct DesktopPetSurfaceServices {
    platform::MainLoop* loop = nullptr;
    const platform::Clock* clock = nullptr;
    // The appearance a configuration shows, as the renderers compare appearances.
    std::function<std::string(const PetRendererConfiguration&)> appearanceIdentifier;
};

// The pet's stage on one display: the window over the display's visible frame, its host view with
// the dog-accident view beneath the renderers' drawing, and up to two renderers: the live one that
// is shown and, while a new renderer starts (the first load or a retry), a candidate that takes
// the live one's place once it reports ready. Every load hands out a new generation number and a
// renderer's events are taken only while its generation is the live or the candidate one, so a
// replaced or failed renderer never reaches the owner. The window shows only while the live
// renderer is ready, error-free and the owner wants the pet shown. A renderer that fails is
// retried after 1, 4 and 16 seconds, at most three times until a new appearance, a new load or a
// failure at least 60 seconds after the last ready resets the count.
//
// The owner reads its state through the accessors and changes it only through the operations. After
// destroy() every operation except showDogAccidents() and petLocation() returns at once. Main thread
// only. The retries and the renderers' event callbacks hold the surface weakly.
class DesktopPetSurface {
public:
    using EventSink = std::function<void(DesktopPetSurface& surface, const PetRendererEvent& event)>;

    static constexpr double readyResetSeconds = 60;
    static constexpr int maximumRetries = 3;
    // Seconds before retry number attempts + 1.
    static double retryDelay(int attempts);

    // A hidden surface: window alpha 0, not ordered in, placement "above-icons", no renderer.
    DesktopPetSurface(CompanionDisplay display, std::unique_ptr<DesktopSurfaceWindow> window,
                      DesktopPetSurfaceServices services);
    ~DesktopPetSurface();
    DesktopPetSurface(const DesktopPetSurface&) = delete;
    DesktopPetSurface& operator=(const DesktopPetSurface&) = delete;

    // A new record for the same display (new frames or name).
    void place(const CompanionDisplay& display);
    // A new configuration: the live renderer (or the candidate) takes it; an appearance that cannot
    // be shown yet waits for a retry.
    void configure(const PetRendererConfiguration& configuration);
    // First load of a configuration on a new surface.
    void load(const PetRendererConfiguration& configuration);
    // Whether the owner wants the pet shown and running.
    void setPresentation(bool visible, bool paused);
    // An action id for the pet; "leave" starts the departure walk.
    void requestAction(const std::string& action);
    // Every accident; the surface keeps those of its display. Works also after destroy().
    void showDogAccidents(const std::vector<DogAccident>& accidents);
    // The pet's place in the live renderer's view, when the live renderer is usable and knows it.
    std::optional<glm::dvec2> petLocation() const;
    // Lets go of the renderers and closes the window for good.
    void destroy();

    // Stores the configuration and its appearance; true when the appearance changed (the retry
    // bookkeeping is then reset).
    bool remember(const PetRendererConfiguration& configuration);
    // Starts a candidate renderer for the configuration under a new generation number.
    void beginLoad(const PetRendererConfiguration& configuration);
    // Shows or hides the window and the renderers by the owner's wish and the live renderer's state.
    void reconcileVisibility();
    // Schedules a retry when one is due and allowed, or voids the pending one.
    void reconcileRecovery();
    // Voids a pending retry.
    void cancelRecovery();

    // The window the surface shows its pet in.
    DesktopSurfaceWindow& window() { return *window_; }
    const DesktopSurfaceWindow& window() const { return *window_; }
    // The dog's messes drawn beneath the pet.
    const DogAccidentView& accidentView() const { return accidentView_; }
    // The live renderer's generation number; -1 while there is none.
    std::int64_t rendererGeneration() const { return rendererGeneration_; }
    // The last generation number handed out.
    std::int64_t generation() const { return generation_; }
    // The window's placement text.
    const std::string& placement() const { return placement_; }
    // The window is to be ordered in anew when next shown.
    bool needsOrdering() const { return needsOrdering_; }
    // The configuration last given; none after destroy().
    const std::optional<PetRendererConfiguration>& desiredConfiguration() const { return desiredConfiguration_; }
    // The appearance of that configuration.
    const std::optional<std::string>& desiredAppearanceID() const { return desiredAppearanceID_; }

    // The display the surface is on, as last placed.
    const CompanionDisplay& display() const { return display_; }
    // The live renderer has reported ready and has not failed since.
    bool isReady() const { return isReady_; }
    // The pet has walked off this display.
    bool hasDeparted() const { return hasDeparted_; }
    // The live renderer's last failure, cut for the user; empty while none.
    const std::string& lastError() const { return lastError_; }
    // The last appearance failure, cut for the user; empty while none.
    const std::string& appearanceError() const { return appearanceError_; }
    // A renderer is loading an appearance.
    bool isLoading() const { return isLoading_; }
    // The live renderer; none before the first ready or after a failure.
    DesktopSurfaceRenderer* renderer() const { return renderer_.get(); }
    // The renderer starting to take the live one's place; none while none is.
    DesktopSurfaceRenderer* candidateRenderer() const { return candidateRenderer_.get(); }
    // The candidate's generation number; none while there is no candidate.
    const std::optional<std::int64_t>& candidateGeneration() const { return candidateGeneration_; }
    // destroy() has run.
    bool closed() const { return closed_; }
    // The owner's last setPresentation(): whether the pet is to be shown.
    bool requestedVisible() const { return requestedVisible_; }
    // The owner's last setPresentation(): whether paused.
    bool requestedPaused() const { return requestedPaused_; }
    // A retry is due once the surface is shown.
    bool needsRecovery() const { return needsRecovery_; }
    // Retries are off (the departure walk).
    bool recoverySuppressed() const { return recoverySuppressed_; }
    // The retry bookkeeping.
    const DesktopRendererRecovery& recovery() const { return recovery_; }
    // The pending retry on the main loop.
    const std::optional<platform::TimerId>& recoveryTask() const { return recoveryTask_; }
    // Renewed whenever a pending retry must give up.
    const platform::Uuid& recoveryToken() const { return recoveryToken_; }
    // Sets where the surface reports its renderers' events.
    void setOnEvent(EventSink onEvent) { onEvent_ = std::move(onEvent); }

private:
    struct Anchor {
        DesktopPetSurface* surface = nullptr;
    };

    void applyPlacementText(const std::string& placement);
    void receive(std::int64_t generation, const PetRendererEvent& event);
    void swapInCandidate(std::int64_t generation);
    void settle();
    void failCandidate(const std::string& message);
    void rendererFailure(const std::string& message);
    void appearanceFailure(const std::string& message);
    void applyUptimeRule();
    void retry(const platform::Uuid& token);
    void destroyLater(std::unique_ptr<DesktopSurfaceRenderer> renderer);
    void report(const PetRendererEvent& event);

    // Lets tests set up states no renderer of theirs reaches.
    friend struct DesktopPetSurfaceProbe;

    CompanionDisplay display_;
    bool isReady_ = false;
    bool hasDeparted_ = false;
    std::string lastError_;
    std::string appearanceError_;
    bool isLoading_ = false;
    std::unique_ptr<DesktopSurfaceRenderer> renderer_;
    std::unique_ptr<DesktopSurfaceRenderer> candidateRenderer_;
    std::optional<std::int64_t> candidateGeneration_;
    bool closed_ = false;
    bool requestedVisible_ = false;
    bool requestedPaused_ = true;
    bool needsRecovery_ = false;
    bool recoverySuppressed_ = false;
    DesktopRendererRecovery recovery_;
    std::optional<platform::TimerId> recoveryTask_;
    platform::Uuid recoveryToken_;
    EventSink onEvent_;
    std::unique_ptr<DesktopSurfaceWindow> window_;
    DesktopPetSurfaceServices services_;
    DogAccidentView accidentView_;
    std::int64_t rendererGeneration_ = -1;
    std::int64_t generation_ = 0;
    std::string placement_ = "above-icons";
    bool needsOrdering_ = true;
    std::optional<PetRendererConfiguration> desiredConfiguration_;
    std::optional<std::string> desiredAppearanceID_;
    std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>();
};

} // namespace tumbletoe
