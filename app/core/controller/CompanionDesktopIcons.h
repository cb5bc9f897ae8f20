#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/stage/DesktopIconReader.h"

namespace tumbletoe {

class CompanionController;

// What the settings pane calls for desktop icon curiosity.
class CompanionIconAccess {
public:
    virtual ~CompanionIconAccess() = default;

    // The pane's status line for icon curiosity.
    virtual std::string iconStatus() const = 0;
    // Whether the pane offers its access button: curiosity is on and the reader needs permission
    // or may retry.
    virtual bool canRequestIconAccess() const = 0;
    // The access button: reads the icons, or explains where a refusal can be lifted.
    virtual void requestIconAccess() = 0;
    // Starts a read of the icons' positions when curiosity is allowed and on.
    virtual void readDesktopIcons() = 0;
    // The reader, for its permission and retry state.
    virtual const DesktopIconReader& iconReader() const = 0;
};

// Desktop icon curiosity of the running companion: the icon reader, the positions of the last
// read and its message, the reads it starts and each read's result, from which every surface's
// icon targets are made. One part of the controller, owned by it.
class CompanionDesktopIcons final : public CompanionIconAccess {
public:
    // Makes the icon reader over the desktop's icon files and the edition's channel.
    explicit CompanionDesktopIcons(CompanionController& owner);
    ~CompanionDesktopIcons() override;
    CompanionDesktopIcons(const CompanionDesktopIcons&) = delete;
    CompanionDesktopIcons& operator=(const CompanionDesktopIcons&) = delete;

    // Hooks the reader's results to the owner.
    void start();
    // Stops the reader's refreshes and any read, and unhooks it.
    void stop();

    // CompanionIconAccess.
    std::string iconStatus() const override;
    bool canRequestIconAccess() const override;
    void requestIconAccess() override;
    void readDesktopIcons() override;
    const DesktopIconReader& iconReader() const override { return *iconReader_; }

    // The reader, to drive.
    DesktopIconReader& iconReader() { return *iconReader_; }
    // Lets the reader refresh on its own or not.
    void setReaderActive(bool active) { iconReader_->setActive(active); }
    // Cancels the reader's refresh and read, forgets the positions and shows `message`.
    void resetReading(const std::string& message);
    // The icons' positions of the last read (global points).
    const std::vector<glm::dvec2>& positions() const { return iconPositions_; }
    // The message of the last read or reset; empty before any.
    const std::string& message() const { return iconMessage_; }

private:
    void iconReadCompleted(std::vector<glm::dvec2> points, std::optional<std::string> message);

    CompanionController& owner_;
    std::unique_ptr<DesktopIconReader> iconReader_;
    std::vector<glm::dvec2> iconPositions_;
    std::string iconMessage_;
};

} // namespace tumbletoe
