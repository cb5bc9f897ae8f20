#pragma once

#include <QIcon>

#include <functional>
#include <memory>
#include <string>

class QSystemTrayIcon;

namespace platform {

// The program's icon in the desktop's system tray. Either click on it (left or right) is one
// `onClicked`, called from the tray's own event handling: the icon has no menu of its own, and its
// owner opens one on a later turn. Main thread only.
class StatusTray {
public:
    virtual ~StatusTray() = default;
    // Shown once a tray host is there: without one the icon waits for it.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    // The tooltip, which is also the icon's accessibility label; shown as plain text.
    virtual void setToolTip(const std::string& text) = 0;
    virtual std::string toolTip() const = 0;
    // True while a tray host shows the icon.
    virtual bool embedded() const = 0;

    std::function<void()> onClicked;
};

// The icon as a QSystemTrayIcon.
class QtStatusTray final : public StatusTray {
public:
    QtStatusTray();
    ~QtStatusTray() override;
    void show() override;
    void hide() override;
    void setIcon(const QIcon& icon) override;
    void setToolTip(const std::string& text) override;
    std::string toolTip() const override;
    bool embedded() const override;
    QSystemTrayIcon& native() { return *icon_; }

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::string toolTip_;
    std::shared_ptr<QtStatusTray*> self_;
};

// A tray for tests: records what it shows; click() is a click on the icon.
class FakeStatusTray final : public StatusTray {
public:
    void show() override { shown = true; }
    void hide() override { shown = false; }
    void setIcon(const QIcon& newIcon) override {
        icon = newIcon;
        ++iconChanges;
    }
    void setToolTip(const std::string& text) override { tip = text; }
    std::string toolTip() const override { return tip; }
    bool embedded() const override { return shown; }
    void click() {
        if (onClicked) onClicked();
    }

    bool shown = false;
    QIcon icon;
    int iconChanges = 0;
    std::string tip;
};

} // namespace platform
