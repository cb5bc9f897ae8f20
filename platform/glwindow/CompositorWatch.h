#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::glwindow {

// Whether a compositing manager runs on the X screen of the program's display: one owns the
// screen's _NET_WM_CM_S<n> selection. Followed while the program runs (XFixes selection
// notifications read from Qt's own X connection), so a compositor that starts or stops is noticed
// at once and told to whoever listens. Without one, translucent windows show their pixels as they
// are, alpha ignored, and a window must be shaped to show only what it covers. Off X11 it always
// says there is one (nothing to do). Main thread only, once the QGuiApplication exists.
class CompositorWatch final : public QAbstractNativeEventFilter {
public:
    static CompositorWatch& shared();
    ~CompositorWatch() override;

    bool isCompositing() const { return compositing_; }

    // Called on the main thread whenever isCompositing() changes; the id stops it.
    int listen(std::function<void(bool compositing)> listener);
    void stopListening(int id);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    CompositorWatch();
    void set(bool compositing);

    bool compositing_ = true;
    std::uint32_t selection_ = 0;  // the _NET_WM_CM_S<n> atom; 0 off X11
    std::uint8_t notifyEvent_ = 0; // XFixes' SelectionNotify event code
    int nextId_ = 1;
    std::vector<std::pair<int, std::function<void(bool)>>> listeners_;
};

} // namespace platform::glwindow
