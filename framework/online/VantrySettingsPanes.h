#pragma once

#include "framework/foundation/VantryProduct.h"
#include "platform/core/DesktopOpener.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class VantryAnnouncementService;
class VantryUpdateService;
class VantryUsageReporting;

// Everything the updates pane shows, read from the product and the two services at one moment.
struct VantrySettingsSnapshot {
    // Who delivers updates: the framework's update service, this edition's store, or another
    // distributor.
    enum class UpdateProvider { vantry, appStore, external };

    UpdateProvider provider = UpdateProvider::vantry;
    std::string productName;
    std::string version;
    bool checking = false;
    bool automaticUpdates = true;
    std::optional<double> lastCheck; // seconds since 1970
    std::string updateMessage;
    bool showsAnnouncements = false;
    bool announcementsEnabled = true;
    bool permitsRecommendations = false;

    VantrySettingsSnapshot() = default;
    // The channel decides the provider ("appstore": the store, "retail" and "development": ours,
    // any other: external) and whether the news section is offered (ours only).
    VantrySettingsSnapshot(const VantryProduct& product, const VantryUpdateService& updates,
                           const VantryAnnouncementService& announcements);

    friend bool operator==(const VantrySettingsSnapshot&, const VantrySettingsSnapshot&) = default;
};

// What the host asks of the updates pane.
struct VantrySettingsConfiguration {
    std::string privacySummary;        // shown under "Privacy Details" when not empty
    bool showsRecommendations = false; // the host shows product recommendations too

    friend bool operator==(const VantrySettingsConfiguration&, const VantrySettingsConfiguration&) = default;
};

// The updates pane's state, shared by every pane the hub builds: the snapshot, and the sentence
// shown after a switch whose write did not hold. It changes settings only through the services.
// Observers hear of every change of either; a refresh that changes nothing tells nobody. Main
// thread only; the services outlive the model.
class VantrySettingsModel {
public:
    static constexpr const char* updateErrorText = "The update preference could not be saved. Please try again.";
    static constexpr const char* announcementErrorText =
        "The announcement preference could not be saved. Please try again.";

    VantrySettingsModel(VantryProduct product, VantryUpdateService& updates, VantryAnnouncementService& announcements);
    VantrySettingsModel(const VantrySettingsModel&) = delete;
    VantrySettingsModel& operator=(const VantrySettingsModel&) = delete;

    const VantrySettingsSnapshot& snapshot() const { return snapshot_; }
    const std::optional<std::string>& preferenceError() const { return preferenceError_; }

    // A new snapshot, told only when it differs from the one shown.
    void refresh();
    // The switches (retail and development builds only; elsewhere they only refresh).
    void setAutomaticUpdates(bool enabled);
    void setAnnouncements(bool enabled);

    std::uint64_t addObserver(std::function<void()> observer);
    void removeObserver(std::uint64_t identifier);

private:
    bool switchesInThisBuild() const;
    void setPreferenceError(std::optional<std::string> error);
    void publish();

    VantryProduct product_;
    VantryUpdateService& updates_;
    VantryAnnouncementService& announcements_;
    VantrySettingsSnapshot snapshot_;
    std::optional<std::string> preferenceError_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 1;
};

// The "Updates" settings pane: software updates (the installed version, and by provider the
// automatic switch, the last check, the state of the last check and "Check for Updates…", or who
// manages updates instead), the maker's news switch, privacy (the usage-reporting control, the
// privacy details, the privacy policy link), and the red sentence of a switch that was not saved.
// It shows the model's snapshot and refreshes the model whenever it is shown. Its controls act on
// the user's clicks only, never on a change the model makes. Main thread only; the model, the
// reporting and the opener outlive the pane.
class VantrySettingsPane : public QWidget {
public:
    // reporting: none shows no usage-reporting control. opener: where the privacy policy opens;
    // none: the desktop's.
    VantrySettingsPane(VantrySettingsModel& model, VantrySettingsConfiguration configuration,
                       VantryUsageReporting* reporting, std::function<void()> checkForUpdates,
                       platform::DesktopOpener* opener = nullptr, QWidget* parent = nullptr);
    ~VantrySettingsPane() override;

    // "Last checked": the moment as the locale's abbreviated date and short time, "Never" without
    // one. The locale is named as ICU names it ("de_DE"), empty for the user's; the time zone is
    // an Olson name, empty for the system's.
    static QString lastCheckedText(std::optional<double> lastCheck, const std::string& localeName = {},
                                   const std::string& timeZone = {});

    // The privacy policy's address on the maker's service.
    static std::string privacyPolicyURL();

    // For tests and the settings window: the controls.
    QGroupBox* updatesSection() const { return updates_; }
    QGroupBox* newsSection() const { return news_; }
    QGroupBox* privacySection() const { return privacy_; }
    QLabel* versionLabel() const { return version_; }
    QCheckBox* automaticSwitch() const { return automatic_; }
    QLabel* lastCheckedLabel() const { return lastChecked_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* captionLabel() const { return caption_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* providerLabel() const { return providerText_; }
    QPushButton* storeButton() const { return store_; }
    QCheckBox* newsSwitch() const { return newsSwitch_; }
    QToolButton* privacyDetailsButton() const { return detailsButton_; }
    QLabel* privacyDetailsLabel() const { return details_; }
    QLabel* privacyPolicyLink() const { return policy_; }
    QLabel* errorLabel() const { return error_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();

    VantrySettingsModel& model_;
    VantrySettingsConfiguration configuration_;
    std::function<void()> checkForUpdates_;
    platform::DesktopOpener* opener_;
    std::uint64_t observer_ = 0;
    QGroupBox* updates_ = nullptr;
    QLabel* version_ = nullptr;
    QWidget* automaticRow_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QWidget* lastCheckedRow_ = nullptr;
    QLabel* lastCheckedTitle_ = nullptr;
    QLabel* lastChecked_ = nullptr;
    QWidget* checkRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* check_ = nullptr;
    QWidget* storeRow_ = nullptr;
    QPushButton* store_ = nullptr;
    QLabel* providerText_ = nullptr;
    QGroupBox* news_ = nullptr;
    QCheckBox* newsSwitch_ = nullptr;
    QGroupBox* privacy_ = nullptr;
    QToolButton* detailsButton_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* policy_ = nullptr;
    QLabel* error_ = nullptr;
};

// The "Debug" settings pane: one row that opens the local diagnostic log.
class VantryDebugSettingsPane : public QWidget {
public:
    explicit VantryDebugSettingsPane(std::function<void()> showLog, QWidget* parent = nullptr);

    QPushButton* showLogButton() const { return button_; }

private:
    QPushButton* button_ = nullptr;
};

// Holds a settings pane at a preferred size of 560 points by preferredHeight; a settings window
// may make it shorter.
class VantrySettingsHostView : public QWidget {
public:
    static constexpr int preferredWidth = 560;

    VantrySettingsHostView(QWidget* content, int preferredHeight, QWidget* parent = nullptr);

    int preferredHeight() const { return preferredHeight_; }
    // The height the pane needs at the preferred width as it is now, at most preferredHeight: a
    // window sized to it leaves no empty band below a short pane.
    int fittingHeight() const;
    QWidget* content() const { return content_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QWidget* content_;
    int preferredHeight_;
};
