#pragma once

#include <functional>
#include <memory>

namespace platform {

// Whether the desktop asks for high contrast, read from the settings portal on the session bus
// (org.freedesktop.portal.Settings): org.freedesktop.appearance "contrast" 1 means on; a portal
// without that key is asked for org.gnome.desktop.a11y.interface "high-contrast". Without a portal
// it is off. The portal's SettingChanged signal keeps it current. Main thread; needs a
// QCoreApplication.
class QtHighContrast {
public:
    QtHighContrast();
    ~QtHighContrast();
    QtHighContrast(const QtHighContrast&) = delete;
    QtHighContrast& operator=(const QtHighContrast&) = delete;

    bool isOn() const { return on_; }
    // Called on the main thread after the value changed.
    std::function<void(bool on)> onChange;

private:
    class Receiver;
    void reread();
    void set(bool on);

    std::unique_ptr<Receiver> receiver_;
    bool on_ = false;
    bool contrastKnown_ = false;
    bool gnomeHighContrast_ = false;
    int contrast_ = 0;
    friend class Receiver;
};

} // namespace platform
