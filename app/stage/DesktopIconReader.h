#pragma once

#include "app/stage/DesktopItemSource.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

namespace tumbletoe {

// The desktop icon positions the pet walks to. While icon curiosity is active the reader reads them
// at once and then every 30 seconds through a desktop-items source, guards every read with a
// deadline and hands the points, or a text for the user, to onCompletion. Main thread only; the
// source runs as background work and its answers come back on the main loop. Works only in the
// "development" and "retail" editions.
//
// The source answers two questions, as one read: whether positions can be read here at all (the
// access question: there is nobody to ask on this system, so it is answered by whether a desktop
// keeps positions that can be read), then the positions themselves.
class DesktopIconReader {
public:
    using Completion = std::function<void(std::vector<glm::dvec2> points, std::optional<std::string> text)>;

    static constexpr double refreshInterval = 30;
    static constexpr double refreshTolerance = 3;
    static constexpr double askingDeadline = 60;
    static constexpr double readDeadline = 10;

    // channel gives the edition's distribution channel at each call (AppDistribution::channel()).
    DesktopIconReader(platform::MainLoop& loop, platform::BackgroundWork& work,
                      std::shared_ptr<const DesktopItemSource> source, std::function<std::string()> channel);
    // Uses the session's desktop-items files and the build's channel.
    DesktopIconReader(platform::MainLoop& loop, platform::BackgroundWork& work);
    ~DesktopIconReader();
    DesktopIconReader(const DesktopIconReader&) = delete;
    DesktopIconReader& operator=(const DesktopIconReader&) = delete;

    // The result of one read: the points (top-left desktop pixels, y down) and no text, or no points
    // and a text for the user.
    Completion onCompletion;
    // What the last answer said. Reading needs nobody's leave here, so the first two stay false.
    bool needsPermission = false;
    bool permissionWasDenied = false;
    bool canRetryRead = false;
    // Present exactly while the reader is active; an owner may reset it to stop the periodic reads.
    platform::ScopedTimer refreshTimer;

    // true starts the periodic reads (and reads now) in the editions that have them; false, or
    // another edition, stops them and cancels the read under way.
    void setActive(bool active);
    // One read now; requestPermission marks a read the user asked for (it gets the longer deadline).
    void readPositions(bool requestPermission);
    // Forgets the read under way: its later answers are dropped and its query stops at its next poll.
    void cancelRequest();

    // The user's text for a code of DesktopIconError.
    static std::string errorMessage(int code);
    static constexpr const char* unavailableText = "Desktop icon curiosity is unavailable in this edition.";
    static constexpr const char* deadlineText =
        "The desktop did not reply in time. Icon positions will update automatically while your pet is active.";

    bool isReading() const { return request_.has_value(); }

private:
    struct Request {
        platform::Uuid identifier;
        std::optional<std::stop_source> cancellation;
        platform::ScopedTimer deadline;
    };

    bool editionReads() const;
    platform::ScopedTimer deadline(const platform::Uuid& id, double seconds);
    void permissionAnswered(const platform::Uuid& id, int status);
    void startRead(const platform::Uuid& id);
    void readAnswered(const platform::Uuid& id, std::vector<glm::dvec2> points, std::optional<int> failure);
    void finish(const platform::Uuid& id, std::vector<glm::dvec2> points, std::optional<std::string> text);
    static int codeOf(std::exception_ptr error);

    platform::MainLoop& loop_;
    platform::BackgroundWork& work_;
    std::shared_ptr<const DesktopItemSource> source_;
    std::function<std::string()> channel_;
    std::optional<Request> request_;
    bool checkingPermission_ = false;
    std::optional<bool> deferredPermissionRequest_;
    // Closures that may outlive the reader hold this weakly and do nothing once it has gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace tumbletoe
