#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/stage/CompanionDisplay.h"
#include "app/stage/DesktopPetSurface.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Uuid.h"

#include <glm/vec2.hpp>

// What the companion controller asks of the desktop around it: windows, the "Pet News" card,
// alerts and the seasonal decorations. The program backs each with its windows; tests give fakes.
namespace tumbletoe {

// The "Pet News" card of a departed pet.
class CompanionBulletin {
public:
    virtual ~CompanionBulletin() = default;
    // The diary revision the card belongs to.
    virtual std::int64_t revision() const = 0;
    // Its preferred size in points.
    virtual glm::dvec2 size() const = 0;
    // Global points, y up.
    virtual void setFrame(const DisplayRect& frame) = 0;
    virtual void orderFront() = 0;
    virtual void close() = 0;
};

class CompanionStage {
public:
    virtual ~CompanionStage() = default;
    // A hidden borderless, transparent, click-through window over `frame` (a surface's or an
    // accident overlay's).
    virtual std::unique_ptr<DesktopSurfaceWindow> makeWindow(const DisplayRect& frame) = 0;
    // The card for the pet's name and the diary revision; `acknowledge` runs when its button is
    // pressed.
    virtual std::unique_ptr<CompanionBulletin> makeBulletin(const std::string& name, std::int64_t revision,
                                                            std::function<void()> acknowledge) = 0;
};

// Modal alerts. Each first brings the program to the front; it returns once the user dismissed the
// alert, and timers keep firing meanwhile (so the caller checks its state again afterwards).
class CompanionAlerts {
public:
    enum class Style { informational, warning };
    virtual ~CompanionAlerts() = default;
    // Brings the program's windows to the front, whatever else is active.
    virtual void activateApplication() = 0;
    // One "OK" button.
    virtual void show(Style style, const std::string& message, const std::string& informative) = 0;
    // Buttons from the first (the default) on; the index of the one pressed.
    virtual int ask(Style style, const std::string& message, const std::string& informative,
                    const std::vector<std::string>& buttons) = 0;
};

// The seasonal decorations shared by every owner (one per controller) in the process.
class SeasonalPresentation {
public:
    virtual ~SeasonalPresentation() = default;
    // Registers or updates an owner (hidden and paused until its first setState) with the seasonal
    // settings read from `values` ("seasonalTheme", "seasonalPlacement"); `onError` receives a
    // text for the user.
    virtual void configure(const platform::Uuid& owner, const platform::PropertyListDictionary& values,
                           std::function<void(const std::string&)> onError) = 0;
    // Unknown owners are ignored.
    virtual void setState(const platform::Uuid& owner, bool visible, bool paused) = 0;
    virtual void remove(const platform::Uuid& owner) = 0;
    // What to call once per Santa flight when the sleigh first enters a visible display; empty for
    // nothing.
    void setOnSantaFlightStarted(std::function<void()> announce) { onSantaFlightStarted_ = std::move(announce); }

protected:
    // Calls what was set, if anything, through a copy (so that it may set another meanwhile).
    void announceSantaFlight() const {
        if (onSantaFlightStarted_) {
            const auto announce = onSantaFlightStarted_;
            announce();
        }
    }
    bool announcesSantaFlights() const { return static_cast<bool>(onSantaFlightStarted_); }

private:
    std::function<void()> onSantaFlightStarted_;
};

} // namespace tumbletoe
