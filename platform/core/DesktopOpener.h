#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Hands an address to the desktop's default program: a web page to the browser, a local folder to
// the file manager. Main thread only.
namespace platform {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    // Opens an absolute URL ("https://www.vantry.example/..."). False when it is refused at once
    // (not a valid absolute URL, no program to hand it to); `failed` is then not called. Otherwise
    // true, and `failed`, when given, is called once on a later turn of the main loop if the
    // desktop's program reports that it could not open the address. A program still running after
    // a short while has opened it: nothing comes back afterwards, neither when the page shows nor
    // when it is closed.
    virtual bool openURL(const std::string& url, std::function<void()> failed = {}) = 0;

    // Opens a local folder, given by its absolute path, in the file manager; answers as openURL.
    virtual bool openFolder(const std::filesystem::path& folder, std::function<void()> failed = {}) = 0;
};

} // namespace platform
