#pragma once

#include "app/core/controller/CompanionStage.h"

#include <functional>
#include <string>
#include <vector>

namespace tumbletoe {

// The companion's alerts on the desktop: one-button alerts through the framework's alert
// presenter, questions as a message box with the buttons given (the first is the default and what
// Escape or closing the box chooses). Every text is shown as plain text. Main thread only; needs a QApplication.
class DesktopCompanionAlerts final : public CompanionAlerts {
public:
    // The question's box, replaceable for tests: it gets the texts and the buttons and returns the
    // index pressed.
    using Asker = std::function<int(Style style, const std::string& message, const std::string& informative,
                                    const std::vector<std::string>& buttons)>;

    DesktopCompanionAlerts() = default;
    explicit DesktopCompanionAlerts(Asker asker) : asker_(std::move(asker)) {}

    void activateApplication() override;
    void show(Style style, const std::string& message, const std::string& informative) override;
    int ask(Style style, const std::string& message, const std::string& informative,
            const std::vector<std::string>& buttons) override;

    // The message box ask() shows without an asker of its own.
    static int askWithMessageBox(Style style, const std::string& message, const std::string& informative,
                                 const std::vector<std::string>& buttons);

private:
    Asker asker_;
};

} // namespace tumbletoe
