/*
 * Shows the update service's state in a fixed-size window that holds one software update pane.
 * State flows one way: content() reads the service and builds a fresh set of inputs, which the
 * constructor gives to the new pane and refresh() sets again later. User actions come back through
 * callbacks in those inputs, which run the owner's functions, call the service or close the
 * window. The host class at the end adapts the window to the interface that the maker function
 * returns.
 */
#include "framework/online/VantryModernUpdateWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

VantryModernUpdateWindow::VantryModernUpdateWindow(VantryProduct product, VantryUpdateService& service,
                                                   std::function<void()> check, std::function<void()> releaseNotes,
                                                   VantrySoftwareUpdatePane::Services services)
    : product_(std::move(product)), service_(service), check_(std::move(check)), releaseNotes_(std::move(releaseNotes)),
      self_(std::make_shared<VantryModernUpdateWindow*>(this)) {
    // CustomizeWindowHint turns off the default title bar buttons, so the window gets the title
    // and close button named here.
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint);
    window_->setWindowTitle(QStringLiteral("Software Update"));
    // window_ owns the widget, so Qt must not delete it on close. Otherwise a later present()
    // would use a dangling pointer and the destructor would delete the widget twice.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the pane's size; the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // content() copies product_, check_, releaseNotes_ and self_, so these must be set before this
    // call; the initializer list does that. Adding the pane to the layout makes the window widget
    // its parent, which deletes it, so pane_ is a plain pointer that owns nothing.
    pane_ = new VantrySoftwareUpdatePane(content(), std::move(services));
    layout->addWidget(pane_);
    window_->adjustSize();
    // primaryScreen() is null when there is no screen, and the window then keeps its default
    // position. Otherwise a 480 by 300 frame on a free area of 1920 by 1080 at 0,0 goes to
    // 720,390.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

// Expires the weak pointers held by close callbacks before window_ is destroyed, so a late close
// does nothing.
VantryModernUpdateWindow::~VantryModernUpdateWindow() { self_.reset(); }

VantrySoftwareUpdatePane::Inputs VantryModernUpdateWindow::content() {
    VantrySoftwareUpdatePane::Inputs inputs{product_, {}, false, {}, {}, {}, {}, {}, {}};
    // During a check the update and last message are left out, so the pane does not show an old
    // result beside the progress text.
    if (service_.checking()) {
        inputs.checking = true;
        inputs.statusMessage = "Checking for updates\u2026";
    } else {
        inputs.update = service_.availableUpdate();
        inputs.statusMessage = service_.lastMessage();
    }
    VantryUpdateService* service = &service_;
    // Asks the service at the time of the call, not when the inputs were built, so an update
    // replaced since then no longer counts as current.
    inputs.isCurrentUpdate = [service](const VantryUpdate& update) {
        return !service->checking() && service->availableUpdate() && *service->availableUpdate() == update;
    };
    inputs.check = check_;
    inputs.ignore = [service](const std::string& version) { service->ignore(version, true); };
    std::weak_ptr<VantryModernUpdateWindow*> weak = self_;
    inputs.close = [weak] {
        if (const auto self = weak.lock()) (*self)->window_->close();
    };
    inputs.releaseNotes = releaseNotes_;
    return inputs;
}

void VantryModernUpdateWindow::refresh() { pane_->setInputs(content()); }

void VantryModernUpdateWindow::present() {
    refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

namespace {

class ModernUpdateWindowHost final : public VantryUpdateWindowHost {
public:
    ModernUpdateWindowHost(const VantryProduct& product, VantryUpdateService& service, Actions actions,
                           VantrySoftwareUpdatePane::Services services)
        : window_(product, service, std::move(actions.checkForUpdates), std::move(actions.showReleaseNotes),
                  std::move(services)) {}
    void refresh() override { window_.refresh(); }
    void present() override { window_.present(); }

private:
    VantryModernUpdateWindow window_;
};

} // namespace

VantryUpdateWindowHost::Make vantryModernUpdateWindowMaker(VantrySoftwareUpdatePane::Services services) {
    // The lambda keeps its own copy of services and copies it again for each host, so the maker
    // can be called repeatedly.
    return [services](const VantryProduct& product, VantryUpdateService& service,
                      VantryUpdateWindowHost::Actions actions) -> std::unique_ptr<VantryUpdateWindowHost> {
        return std::make_unique<ModernUpdateWindowHost>(product, service, std::move(actions), services);
    };
}
