/*
 * Builds one settings window and keeps its toolbar, its current pane and its size in step. show(),
 * a toolbar click and the end of a popup's tracking lead to showPane(), which takes the pane's
 * host from controller(), makes it current in the stack and fits the window; refresh() and
 * scheduleFit() correct the size later. While a popup is tracked, a requested pane waits in
 * pendingPane_ and refreshes are skipped. Callbacks given to the main loop, the timer and the
 * widgets hold self_ weakly and do nothing once the destructor has cleared it. closed_, set by
 * shutdown(), makes later calls of show() and refresh() return at once.
 */
#include "app/ui/SettingsWindowController.h"

#include "app/core/controller/CompanionCare.h"
#include "app/core/controller/CompanionDesktopIcons.h"
#include "app/core/controller/CompanionRuntime.h"
#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/ui/NativeMenuBuilder.h"
#include "app/ui/SettingsActivitiesPane.h"
#include "app/ui/SettingsDesktopPane.h"
#include "app/ui/SettingsMenuTracking.h"
#include "app/ui/SettingsPaneKit.h"
#include "app/ui/SettingsPetPane.h"
#include "app/ui/SettingsWindowRules.h"
#include "app/stage/AppResources.h"
#include "framework/online/VantryMenuActions.h"
#include "framework/online/VantrySettingsPanes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QToolBar>
#include <QWindow>

#include <cmath>

namespace tumbletoe {

namespace {

// The window's close and activation, as the window's delegate would hear them.
class WindowEvents final : public QObject {
public:
    WindowEvents(std::function<void()> didBecomeKey, std::function<void()> willClose)
        : didBecomeKey_(std::move(didBecomeKey)), willClose_(std::move(willClose)) {}

protected:
    // Only listens: the base class's false lets the event go on to the window, so activation and
    // closing proceed as usual. A filter runs before the window handles the event, so willClose_
    // is called while the window is still open.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && didBecomeKey_) didBecomeKey_();
        if (event->type() == QEvent::Close && willClose_) willClose_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> didBecomeKey_;
    std::function<void()> willClose_;
};

// A toolbar item's icon: the text colour in every state but disabled. The menus' icons take the
// highlighted text colour under the pointer, which on a toolbar button (no highlight behind it)
// washed the selected item out to white, as if it were disabled.
QIcon toolbarIcon(const MenuSymbolImage& image, const QPalette& palette) {
    QIcon icon;
    // Taken from the Active group, so the icon's colour does not depend on whether the window was
    // active when the toolbar was built.
    const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
    const std::pair<QIcon::Mode, QColor> modes[] = {
        {QIcon::Normal, text},
        {QIcon::Active, text},
        {QIcon::Selected, text},
        {QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::ButtonText)}};
    for (const auto& [mode, colour] : modes) {
        // Four modes, two ratios and two check states make 16 pixmaps when each render succeeds. A
        // ratio that gives a null picture is left out and the others still serve.
        for (double ratio : {1.0, 2.0}) {
            const QImage picture = image.render(ratio, colour);
            if (picture.isNull()) continue;
            for (QIcon::State state : {QIcon::Off, QIcon::On}) icon.addPixmap(QPixmap::fromImage(picture), mode, state);
        }
    }
    return icon;
}

// A toolbar that is always shown: its context menu, which could hide it, is turned off.
QToolBar* fixedToolbar() {
    // Made without a parent; updateToolbar() hands it to the window through addToolBar(), which
    // takes ownership.
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("PemberfoldTumbletoe.Settings"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // The toggle action is a second way to hide the toolbar, apart from its context menu, so it is
    // disabled and hidden as well.
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->toggleViewAction()->setVisible(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(24, 24));
    return toolbar;
}

// Takes up the spare width of the toolbar. One at each end shares that width equally, which keeps
// the pane items in the middle.
QWidget* flexibleSpace() {
    auto* space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

bool contains(const std::vector<SettingsPaneIdentifier>& panes, SettingsPaneIdentifier pane) {
    return std::find(panes.begin(), panes.end(), pane) != panes.end();
}

// Without a primary screen this is an empty rectangle at the origin. fromQt() and toQt() still
// undo each other then, as long as both are given the same rectangle.
QRectF primaryGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

} // namespace

SettingsWindowController::SettingsWindowController(CompanionRuntime& runtime, CompanionCareActions& care,
                                                   CompanionSettingsEdits& edits, CompanionIconAccess& icons,
                                                   VantryMenuActions& services)
    : runtime_(runtime), care_(care), edits_(edits), icons_(icons), services_(services),
      window_(std::make_unique<QMainWindow>()), self_(std::make_shared<SettingsWindowController*>(this)) {
    window_->setObjectName(QStringLiteral("settings"));
    // CustomizeWindowHint drops the default decorations, so the window gets a title and a close
    // button but no minimise or maximise button.
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // window_ owns the window. Deleting it on close would leave that pointer dangling, and show()
    // could not bring the window back.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setContextMenuPolicy(Qt::NoContextMenu);
    stack_ = new QStackedWidget;
    window_->setCentralWidget(stack_);
    window_->resize(640, 360);

    std::weak_ptr<SettingsWindowController*> weak = self_;
    // When tracking reports back, the pane put off by showPane() is shown first, then a refresh
    // makes up for those skipped. pendingPane_ is emptied before the call, so a request that
    // showPane() has to put off once more is not wiped out.
    menuTracking_ = std::make_unique<SettingsMenuTracking>(*window_, runtime_.mainLoop(), [weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        SettingsWindowController& controller = **self;
        if (const auto pending = controller.pendingPane_) {
            controller.pendingPane_.reset();
            controller.showPane(*pending, nullptr);
        }
        controller.refresh();
    });
    events_ = std::make_unique<WindowEvents>(
        [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->windowDidBecomeKey();
        },
        [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->windowWillClose();
        });
    window_->installEventFilter(events_.get());

    // Read before the toolbar is built, because updateToolbar() checks the item that equals
    // selectedPane_.
    selectedPane_ = SettingsPanes::storedPane(services_.preferences());
    updateToolbar();
}

// Clearing the shared pointer first turns callbacks still queued on the main loop, and those set
// off by destroying the window, into no-ops. The filter is removed before the window goes, so its
// last events no longer reach events_.
SettingsWindowController::~SettingsWindowController() {
    *self_ = nullptr;
    if (window_) window_->removeEventFilter(events_.get());
    // The panes' hosts go with the window, before the tracking their popups report to.
    window_.reset();
}

// A pane that was never shown has no host, and the result is null. The pointers in panes_ do not
// own: the hosts belong to the stack, and through it to the window.
SettingsPaneHost* SettingsWindowController::host(SettingsPaneIdentifier pane) const {
    const auto found = panes_.find(pane);
    return found == panes_.end() ? nullptr : found->second;
}

// Null while the stack is empty, since casting a null current widget gives null.
SettingsPaneHost* SettingsWindowController::shownHost() const {
    return dynamic_cast<SettingsPaneHost*>(stack_->currentWidget());
}

// Cheap to call often, as refresh() does: the toolbar is rebuilt only when the list of panes,
// including its order, has changed.
void SettingsWindowController::updateToolbar() {
    const auto panes = SettingsPanes::visible(AppDistribution::channel());
    if (panes == visiblePanes_ && toolbar_) return;
    visiblePanes_ = panes;
    if (toolbar_) {
        window_->removeToolBar(toolbar_);
        // Deleted on a later turn of the event loop, so an event of the old toolbar that is still
        // being handled does not lose its sender. The action group and the items are its children
        // and go with it.
        toolbar_->deleteLater();
    }
    toolbar_ = fixedToolbar();
    toolbarGroup_ = new QActionGroup(toolbar_);
    toolbarGroup_->setExclusive(true);
    toolbar_->addWidget(flexibleSpace());
    for (SettingsPaneIdentifier pane : visiblePanes_) {
        const std::string_view title = SettingsPanes::title(pane);
        auto* item = new QAction(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), toolbar_);
        item->setObjectName(QString::fromStdString(SettingsPanes::itemIdentifier(pane)));
        item->setData(QVariant::fromValue<qlonglong>(SettingsPanes::rawValue(pane)));
        item->setCheckable(true);
        // A rebuilt toolbar starts with no item checked, so the current selection is carried over
        // here.
        item->setChecked(pane == selectedPane_);
        if (const auto image = NativeMenuBuilder::symbolImage(SettingsPanes::symbolName(pane), title, 24))
            item->setIcon(toolbarIcon(*image, toolbar_->palette()));
        toolbarGroup_->addAction(item);
        toolbar_->addAction(item);
        const std::int64_t tag = SettingsPanes::rawValue(pane);
        std::weak_ptr<SettingsWindowController*> weak = self_;
        // triggered: the user's clicks; the checked item that showPane() sets does not send it.
        QObject::connect(item, &QAction::triggered, item, [weak, tag] {
            if (const auto self = weak.lock(); self && *self) (*self)->selectToolbarItem(tag);
        });
    }
    toolbar_->addWidget(flexibleSpace());
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
}

// A tag that names no pane is ignored. No screen is passed, so a click never moves the window to
// another screen.
void SettingsWindowController::selectToolbarItem(std::int64_t tag) {
    if (const auto pane = SettingsPanes::pane(tag)) showPane(*pane, nullptr);
}

void SettingsWindowController::show(std::optional<SettingsPaneIdentifier> pane, QScreen* screen) {
    if (closed_) return;
    // A null screen tells fitWindow() to keep the window where it is. A hidden window gets a
    // screen instead and is centred on it.
    if (window_->isVisible()) {
        screen = nullptr;
    } else if (!screen) {
        if (const QWidget* active = QApplication::activeWindow()) screen = active->screen();
        if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
    }
    updateToolbar();
    // Before show(), so the window appears with its pane and size already set.
    showPane(pane.value_or(selectedPane_), screen);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The native window, and with it windowHandle(), exists only once the window has been shown.
    // The flag keeps later calls from connecting a second time, which would schedule needless
    // refreshes.
    if (!screenWatched_ && window_->windowHandle()) {
        screenWatched_ = true;
        std::weak_ptr<SettingsWindowController*> weak = self_;
        QObject::connect(window_->windowHandle(), &QWindow::screenChanged, window_.get(), [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->scheduleRefresh();
        });
    }
    if (care_.notifications().isStarted()) care_.notifications().querySettings(false);
    // Must follow show(), because refresh() returns early while the window is hidden.
    refresh();
    startRefreshTimer();
}

void SettingsWindowController::showPane(SettingsPaneIdentifier pane, QScreen* screen) {
    // Switching panes now would take the widget that opened the popup off the screen. Only the
    // latest request is kept, and the tracking's callback carries it out.
    if (menuTracking_->isTracking()) {
        pendingPane_ = pane;
        return;
    }
    // A remembered or requested pane may be absent from this channel's toolbar, and what is really
    // shown is what gets selected and stored.
    pane = SettingsPanes::shown(pane, visiblePanes_);
    SettingsPaneHost& host = controller(pane);
    // A first fit of a newly current pane relies on its estimated height; later fits may use
    // measured values.
    const bool starting = stack_->currentWidget() != &host;
    if (starting) {
        // The host takes the stack's size before it becomes current, so it is laid out at the real
        // width from the start.
        host.resize(stack_->size());
        stack_->setCurrentWidget(&host);
    }
    selectedPane_ = pane;
    const std::string_view title = SettingsPanes::title(pane);
    window_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    const QString identifier = QString::fromStdString(SettingsPanes::itemIdentifier(pane));
    // Needed when the pane was not chosen by a click. The exclusive group unchecks the previous
    // item.
    for (QAction* item : toolbarGroup_->actions())
        if (item->objectName() == identifier) item->setChecked(true);
    if (SettingsPaneController* content = host.pane()) content->refreshForForm();
    fitWindow(host, starting, screen);
    // The fit above runs before the new layout has settled; this one repeats it on the next turn
    // with startingPane false, when measurements can count.
    scheduleFit();
    storePane();
}

// Stores the number from rawValue(), which storedPane() reads back under the same key in the next
// run.
void SettingsWindowController::storePane() {
    services_.preferences().set(VantryPreferences::Value(SettingsPanes::rawValue(selectedPane_)),
                                SettingsPanes::storedPaneKey);
}

// Makes a pane's host on first use and returns the same one afterwards, so a pane keeps its state
// between visits.
SettingsPaneHost& SettingsWindowController::controller(SettingsPaneIdentifier pane) {
    if (SettingsPaneHost* existing = host(pane)) return *existing;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    auto help = [weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->services_.showHelp();
    };
    SettingsPaneHost* made = nullptr;
    // A new pane needs a case here, because made is used below without a check.
    switch (pane) {
    case SettingsPaneIdentifier::activities:
        made = new SettingsPaneHost(std::make_unique<SettingsActivitiesPane>(edits_), help);
        break;
    case SettingsPaneIdentifier::pet:
        made = new SettingsPaneHost(makePetSettingsPane(edits_, care_, runtime_.artwork()), help);
        break;
    case SettingsPaneIdentifier::desktop:
        made =
            new SettingsPaneHost(std::make_unique<SettingsDesktopPane>(edits_, icons_, runtime_.displayList()), help);
        break;
    case SettingsPaneIdentifier::updates: {
        VantrySettingsConfiguration configuration;
        configuration.privacySummary.clear();
        configuration.showsRecommendations = false;
        auto view = services_.makeUpdatesSettingsView(configuration);
        // Read in its own statement, before the view is moved away: within one call the order in
        // which arguments are evaluated is not fixed.
        const double height = view->fittingHeight();
        made = new SettingsPaneHost(std::move(view), height, help);
        break;
    }
    case SettingsPaneIdentifier::debug: {
        auto view = services_.makeDebugSettingsView();
        const double height = view->fittingHeight();
        made = new SettingsPaneHost(std::move(view), height, help);
        break;
    }
    }
    made->setObjectName(QString::fromStdString(SettingsPanes::itemIdentifier(pane)));
    stack_->addWidget(made);
    // The host holds this callback itself, so made is alive whenever it runs. Changes in a host
    // that is not shown are ignored, because showPane() fits it when it is next selected.
    made->layoutDidChange = [weak, made] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        if ((*self)->shownHost() == made) (*self)->scheduleFit();
    };
    panes_[pane] = made;
    return *made;
}

// Leaves everything alone while a popup is tracked, since updating the form or the window's size
// could disturb the open popup.
void SettingsWindowController::refresh() {
    if (closed_ || !window_->isVisible() || menuTracking_->isTracking()) return;
    ++refreshes_;
    updateToolbar();
    if (contains(visiblePanes_, selectedPane_)) {
        if (SettingsPaneHost* existing = host(selectedPane_)) {
            if (SettingsPaneController* content = existing->pane()) content->refreshForForm();
            fitWindow(*existing, false, nullptr);
        }
    } else {
        // The toolbar just rebuilt no longer has the selected pane, so the selection moves to the
        // pet pane and is stored.
        showPane(SettingsPaneIdentifier::pet, nullptr);
    }
}

void SettingsWindowController::scheduleRefresh() {
    if (closed_ || refreshScheduled_ || !window_->isVisible()) return;
    // Set until the posted call runs, so several changes in one turn cost one refresh. It is
    // cleared before refresh(), which lets a request raised during the refresh get a turn of its
    // own.
    refreshScheduled_ = true;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    runtime_.mainLoop().post([weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->refreshScheduled_ = false;
        (*self)->refresh();
    });
}

void SettingsWindowController::startRefreshTimer() {
    // show() comes here each time, also for a visible window; the check keeps it to one running
    // timer. Closing the window resets the timer and the next show() starts it again.
    if (refreshTimer_.isActive() || closed_) return;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    platform::MainLoop& loop = runtime_.mainLoop();
    refreshTimer_ = platform::ScopedTimer(loop, loop.scheduleRepeating(
                                                    refreshInterval,
                                                    [weak] {
                                                        if (const auto self = weak.lock(); self && *self)
                                                            (*self)->refresh();
                                                    },
                                                    refreshTolerance));
}

// Works out the frame in the y-up coordinates of SettingsWindowGeometry and converts back to Qt's
// at the end. The primary rectangle is read once, so both conversions agree.
void SettingsWindowController::fitWindow(SettingsPaneHost& host, bool startingPane, QScreen* screen) {
    using namespace SettingsWindowGeometry;
    QScreen* target = screen ? screen : window_->screen();
    if (!target) target = QGuiApplication::primaryScreen();
    const QRectF primary = primaryGeometry();
    const platform::DisplayRect current = fromQt(QRectF(window_->frameGeometry()), primary);
    // Without any screen the current frame stands in for the visible area, so the window cannot
    // grow beyond its present size.
    const platform::DisplayRect visible = target ? fromQt(QRectF(target->availableGeometry()), primary) : current;

    const double width = std::min(visible.width, 640.0);
    const auto content = host.fittingContentSize(width, startingPane);
    const QWidget* menu = window_->menuWidget();
    // The content height leaves out the menu and the toolbar, so their preferred heights are
    // added. With content of 400, a toolbar of 56 and a title bar of 30, the frame becomes 486
    // high.
    const int chrome =
        (menu && !menu->isHidden() ? menu->sizeHint().height() : 0) + (toolbar_ ? toolbar_->sizeHint().height() : 0);
    const QSize frameExtra = window_->frameGeometry().size() - window_->geometry().size();
    // A window the user has moved keeps its top-left corner, while one still centred stays centred
    // as its pane grows. A switch of panes keeps the corner even then, so the toolbar does not
    // jump under the pointer.
    const bool centered = screen != nullptr || (!startingPane && isCentered(current, visible));
    platform::DisplayRect next =
        frame(width + frameExtra.width(), content.height + chrome + frameExtra.height(), current, visible, centered);
    // Qt places windows on whole points and isUnchanged() compares origins exactly. A width of 640
    // centred in 1365 gives x = 362.5; unrounded, it would never equal the window's real x, and
    // each refresh would move the window again.
    next.x = std::round(next.x);
    next.y = std::round(next.y);
    if (isUnchanged(next, current)) return;
    const QRectF placed = toQt(next, primary);
    // The fixed size is that of the area inside the frame, so the decorations are taken off again,
    // whereas move() takes the frame's corner. Fixing the size also keeps the user from resizing
    // the window.
    window_->setFixedSize(static_cast<int>(next.width) - frameExtra.width(),
                          static_cast<int>(next.height) - frameExtra.height());
    window_->move(placed.topLeft().toPoint());
}

void SettingsWindowController::scheduleFit() {
    // Visibility is not tested here, because show() reaches this through showPane() before the
    // window is shown. The posted call tests it instead.
    if (fitScheduled_ || closed_) return;
    fitScheduled_ = true;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    runtime_.mainLoop().post([weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        SettingsWindowController& controller = **self;
        controller.fitScheduled_ = false;
        // Checked when the call runs, since the window may have been closed or a popup opened
        // after it was posted.
        if (controller.closed_ || !controller.window_->isVisible() || controller.menuTracking_->isTracking()) return;
        if (SettingsPaneHost* shown = controller.shownHost()) controller.fitWindow(*shown, false, nullptr);
    });
}

void SettingsWindowController::artworkLoaded(const std::string& appearanceID) {
    SettingsPaneHost* pet = host(SettingsPaneIdentifier::pet);
    // Without a loaded view there is nothing to update.
    if (pet && pet->pane() && pet->pane()->isViewLoaded()) pet->pane()->artworkLoaded(appearanceID);
}

void SettingsWindowController::windowDidBecomeKey() {
    if (closed_) return;
    // Asked again on each activation, as the notification settings may have changed while another
    // window was active.
    if (care_.notifications().isStarted()) care_.notifications().querySettings(false);
    refresh();
}

// Runs for the user's close and for shutdown() alike, so it does not test closed_: the pane must
// be stored in both cases.
void SettingsWindowController::windowWillClose() {
    refreshTimer_.reset();
    storePane();
    services_.preferences().synchronize();
}

void SettingsWindowController::shutdown() {
    menuTracking_->stop();
    refreshTimer_.reset();
    // Set before close(), so whatever the closing sets off already finds the window finished and
    // starts no new refresh or fit.
    closed_ = true;
    window_->close();
}

} // namespace tumbletoe
