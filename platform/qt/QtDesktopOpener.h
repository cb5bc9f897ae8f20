#pragma once

#include "platform/core/DesktopOpener.h"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

// The desktop opener over xdg-open, run through QProcess on the main loop without waiting for it:
// its exit status is the outcome, its output goes nowhere (never to our terminal), and one still
// running after `patience` has opened the address (a browser that stays in the foreground). A
// program still running when this object goes is left running. Needs a QCoreApplication.
class QtDesktopOpener final : public DesktopOpener {
public:
    // `program`: the opener, looked up in PATH at each request.
    explicit QtDesktopOpener(std::chrono::milliseconds patience = std::chrono::seconds(5),
                             std::string program = "xdg-open");
    ~QtDesktopOpener() override;
    QtDesktopOpener(const QtDesktopOpener&) = delete;
    QtDesktopOpener& operator=(const QtDesktopOpener&) = delete;

    // Refuses, without starting anything, a text that is not a valid absolute URL, and any address
    // while the opener is not in PATH.
    bool openURL(const std::string& url, std::function<void()> failed = {}) override;
    // Refuses a relative path; the path's bytes become a file URL as they are (a "#", "%" or "?"
    // in a folder name stays part of the name).
    bool openFolder(const std::filesystem::path& folder, std::function<void()> failed = {}) override;

    // Requests whose outcome is still awaited (started, neither finished nor past `patience`).
    int awaiting() const;
    // Programs started and not finished yet, those past `patience` included.
    int running() const;

private:
    struct Shared;
    bool start(const std::string& address, std::function<void()> failed);

    std::chrono::milliseconds patience_;
    std::string program_;
    std::shared_ptr<Shared> shared_;
};

} // namespace platform
