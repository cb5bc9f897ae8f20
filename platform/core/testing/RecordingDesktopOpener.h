#pragma once

#include "platform/core/DesktopOpener.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Keeps every address it is asked to open and answers with `accepts`; starts nothing.
class RecordingDesktopOpener final : public DesktopOpener {
public:
    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return accepts;
    }
    bool openFolder(const std::filesystem::path& folder) override {
        openedFolders.push_back(folder);
        return accepts;
    }

    bool accepts = true;
    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> openedFolders;
};

} // namespace platform
