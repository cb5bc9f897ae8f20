#pragma once

#include "app/ui/SettingsPaneKit.h"
#include "framework/foundation/VantryLoginItemController.h"

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace platform {
class DisplayList;
} // namespace platform

namespace tumbletoe {

class CompanionIconAccess;
class SettingsPopup;

// The "Desktop" pane: the display the pet lives on, the window level, the seasonal theme, opening
// at login, and (in the editions that read them) the desktop icons' positions.
class SettingsDesktopPane final : public SettingsPaneController {
public:
    // The pane over the companion's settings edits, its icon access and the screens.
    SettingsDesktopPane(CompanionSettingsEdits& companion, CompanionIconAccess& icons, platform::DisplayList& displays);

    SettingsPopup* displays() const { return displays_; }
    SettingsPopup* placement() const { return placement_; }
    SettingsPopup* theme() const { return theme_; }
    QCheckBox* startAtLogin() const { return startAtLogin_; }
    QLabel* loginStatus() const { return loginStatus_; }
    QPushButton* loginApproval() const { return loginApproval_; }
    QCheckBox* curiosity() const { return curiosity_; }
    QLabel* iconStatus() const { return iconStatus_; }
    QPushButton* iconAccess() const { return iconAccess_; }

    // The display list's entries for the connected displays and the display setting.
    static std::vector<std::pair<std::string, std::string>>
    displayChoices(const std::vector<struct CompanionDisplay>& connected, const std::string& setting);

protected:
    void buildContent() override;
    void refresh() override;

private:
    static bool readsIcons();

    CompanionIconAccess& icons_;
    platform::DisplayList& displayList_;
    SettingsPopup* displays_ = nullptr;
    SettingsPopup* placement_ = nullptr;
    SettingsPopup* theme_ = nullptr;
    QCheckBox* startAtLogin_ = nullptr;
    QLabel* loginStatus_ = nullptr;
    QPushButton* loginApproval_ = nullptr;
    QCheckBox* curiosity_ = nullptr;
    QLabel* iconStatus_ = nullptr;
    QPushButton* iconAccess_ = nullptr;
    std::string displaySignature_;
    std::optional<VantryLoginItemController::Status> previousLoginStatus_;
};

} // namespace tumbletoe
