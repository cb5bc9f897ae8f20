#pragma once

#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryMenuActions.h"
#include "framework/online/VantrySoftwareUpdatePane.h"
#include "framework/online/VantryUpdateService.h"

#include <functional>
#include <memory>

class QWidget;

// The "Software Update" window: the software update pane over the update service's state. The
// owner makes it once, keeps it, calls refresh() whenever the service reports a change, and
// present() to bring it forward; closing it only hides it. Refreshing keeps a hand-off under way
// unless the shown update changes or a check starts. Main thread only; the service outlives the
// window.
class VantryModernUpdateWindow {
public:
    // check: what Check Again does; releaseNotes: what Release Notes does (both the owner's).
    VantryModernUpdateWindow(VantryProduct product, VantryUpdateService& service, std::function<void()> check,
                             std::function<void()> releaseNotes, VantrySoftwareUpdatePane::Services services = {});
    ~VantryModernUpdateWindow();
    VantryModernUpdateWindow(const VantryModernUpdateWindow&) = delete;
    VantryModernUpdateWindow& operator=(const VantryModernUpdateWindow&) = delete;

    // The pane's inputs for the service's state now.
    VantrySoftwareUpdatePane::Inputs content();
    // Sets the pane's inputs again.
    void refresh();
    // Shows the window in front of the others, refreshed.
    void present();

    QWidget* window() const { return window_.get(); }
    VantrySoftwareUpdatePane* pane() const { return pane_; }

private:
    VantryProduct product_;
    VantryUpdateService& service_;
    std::function<void()> check_;
    std::function<void()> releaseNotes_;
    std::unique_ptr<QWidget> window_;
    VantrySoftwareUpdatePane* pane_ = nullptr;
    // The pane's close holds the window weakly.
    std::shared_ptr<VantryModernUpdateWindow*> self_;
};

// The hub's maker of this window (VantryMenuActions::Services::makeUpdateWindow): Check Again and
// Release Notes run the hub's actions.
VantryUpdateWindowHost::Make vantryModernUpdateWindowMaker(VantrySoftwareUpdatePane::Services services = {});
