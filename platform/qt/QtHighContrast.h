#pragma once

#include <functional>
#include <memory>

class QVariant;

namespace platform {

// Whether the desktop asks for high contrast, read from the settings portal on the session bus
// (org.freedesktop.portal.Settings): org.freedesktop.appearance "contrast" 1 means on; a portal
// without that key is asked for org.gnome.desktop.a11y.interface "high-contrast". Without a portal
// it is off. The portal is asked without waiting for it: the value is off until it answers, and
// the answer, like the portal's SettingChanged signal later, comes through onChange. Main thread;
// needs a QCoreApplication.
class QtHighContrast {
public:
    QtHighContrast();
    ~QtHighContrast();
    QtHighContrast(const QtHighContrast&) = delete;
    QtHighContrast& operator=(const QtHighContrast&) = delete;

    bool isOn() const { return on_; }
    // Whether the first reading has come back (or there was no bus to ask).
    bool isRead() const { return read_; }
    // Called on the main thread after the value changed.
    std::function<void(bool on)> onChange;

private:
    class Receiver;
    enum class Key { contrast, gnomeHighContrast };
    void ask(Key key, bool olderMethod);
    void answered(Key key, bool olderMethod, bool found, bool unknownMethod, const QVariant& value);
    void update();

    std::unique_ptr<Receiver> receiver_;
    bool on_ = false;
    bool read_ = false;
    bool contrastKnown_ = false;
    bool contrastSignalled_ = false;
    bool gnomeSignalled_ = false;
    bool gnomeHighContrast_ = false;
    int contrast_ = 0;
    friend class Receiver;
};

} // namespace platform
