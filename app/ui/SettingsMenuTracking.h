#pragma once

// Whether a popup of the settings window is open. While one is, the window neither refreshes,
// re-fits nor switches panes; once it has closed, and the loop has come round, didFinish runs
// (unless a newer popup opened, or the window shut, in between). Main thread only.
#include <QComboBox>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class MainLoop;
}

namespace tumbletoe {

class SettingsMenuTracking {
public:
    SettingsMenuTracking(QWidget& window, platform::MainLoop& loop, std::function<void()> didFinish);
    ~SettingsMenuTracking();
    SettingsMenuTracking(const SettingsMenuTracking&) = delete;
    SettingsMenuTracking& operator=(const SettingsMenuTracking&) = delete;

    bool isTracking() const { return tracking_; }
    std::uint64_t generation() const { return generation_; }

    // A popup is about to open or has closed; popups of other windows are not ours.
    void popupWillOpen(QComboBox& popup);
    void popupDidClose(QComboBox& popup);
    // The window shuts: nothing is tracked, and an end already posted does nothing.
    void stop();

    // The tracking of the window a popup sits in, or none.
    static SettingsMenuTracking* of(const QWidget& widget);

private:
    QPointer<QWidget> window_;
    platform::MainLoop& loop_;
    std::function<void()> didFinish_;
    QPointer<QComboBox> menu_;
    std::uint64_t generation_ = 0;
    bool tracking_ = false;
    bool stopped_ = false;
    std::shared_ptr<SettingsMenuTracking*> self_;
};

// The popups of the settings panes: they tell the window's tracking when they open and close.
class SettingsPopup : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
};

} // namespace tumbletoe
