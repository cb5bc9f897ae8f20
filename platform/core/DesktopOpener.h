#pragma once

#include <filesystem>
#include <string>

// Hands an address to the desktop's default program: a web page to the browser, a local folder to
// the file manager. Main thread only.
namespace platform {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    // Opens an absolute URL ("https://www.vantry.example/..."). Returns whether the desktop took
    // it. Nothing comes back afterwards: the program it starts tells neither when the page shows
    // nor when it is closed.
    virtual bool openURL(const std::string& url) = 0;

    // Opens a local folder, given by its absolute path, in the file manager. Returns whether the
    // desktop took it.
    virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

} // namespace platform
