#pragma once

#include "platform/core/DesktopOpener.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Keeps every address it is asked to open and answers with `accepts`; starts nothing. The failure
// callbacks of the requests it accepted wait for settleAccepted(false), as a desktop program that
// exits with an error would.
class RecordingDesktopOpener final : public DesktopOpener {
public:
    bool openURL(const std::string& url, std::function<void()> failed = {}) override {
        openedURLs.push_back(url);
        return answer(std::move(failed));
    }
    bool openFolder(const std::filesystem::path& folder, std::function<void()> failed = {}) override {
        openedFolders.push_back(folder);
        return answer(std::move(failed));
    }

    // Settles every accepted request not settled yet: opened (their failure callbacks dropped) or
    // not (each called once). How many there were.
    int settleAccepted(bool opened) {
        auto waiting = std::move(pendingFailures_);
        pendingFailures_.clear();
        if (!opened)
            for (auto& failed : waiting)
                if (failed) failed();
        return static_cast<int>(waiting.size());
    }

    bool accepts = true;
    std::vector<std::string> openedURLs;
    std::vector<std::filesystem::path> openedFolders;

private:
    bool answer(std::function<void()> failed) {
        if (!accepts) return false;
        pendingFailures_.push_back(std::move(failed));
        return true;
    }

    std::vector<std::function<void()>> pendingFailures_;
};

} // namespace platform
