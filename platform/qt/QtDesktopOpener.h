#pragma once

#include "platform/core/DesktopOpener.h"

namespace platform {

// The desktop opener over QDesktopServices (xdg-open and the desktop's portal). Needs a
// QGuiApplication.
class QtDesktopOpener final : public DesktopOpener {
public:
    // Refuses, without starting anything, a text that is not a valid absolute URL.
    bool openURL(const std::string& url) override;
    // Refuses a relative path; the path's bytes become a file URL as they are (a "#", "%" or "?"
    // in a folder name stays part of the name).
    bool openFolder(const std::filesystem::path& folder) override;
};

} // namespace platform
