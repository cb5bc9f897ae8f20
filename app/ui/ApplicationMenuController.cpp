/*
 * Builds the main menu's rows once and carries out the command behind a row, whether it came from
 * a menu bar or a key press. install() fills the menus, then starts an event filter that gives
 * windows their shortcuts on Show; attach() puts the same menus into one window's menu bar
 * instead. A property on the window marks it as served, which keeps the filter from binding the
 * same keys again. Rows and keys both go to choose(), which defers to execute(). Callbacks hold
 * self_ weakly, so they do nothing once the controller is gone.
 */
#include "app/ui/ApplicationMenuController.h"

#include "app/stage/AppResources.h"
#include "app/ui/NativeMenuBuilder.h"
#include "app/ui/WebsiteMenuRows.h"
#include "framework/online/VantryMenuActions.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace tumbletoe {

namespace {

using Kind = ApplicationMenuCommand::Kind;

// Set on a window whose keys are in place: the menu bar's or shortcuts of their own.
constexpr const char* keysProperty = "tumbletoeMainMenuKeys";

// The default key is an empty string, which addKeys takes as a row without a shortcut.
MenuItem& add(MenuModel& menu, std::string title, Kind kind, std::string symbol, MenuKey key = {"", false}) {
    ApplicationMenuCommand command;
    command.kind = kind;
    MenuItem& item = menu.addCommand(std::move(title), command, std::move(symbol));
    item.key = std::move(key);
    return item;
}

// Walks the menu and its submenus, making one window-wide action for each row that has both a key
// and a command of ours. The window is the action's parent, so the shortcuts go with it.
void addKeys(QWidget& window, const MenuModel& menu, const std::function<void(const MenuItem&, QWidget*)>& chosen) {
    for (const MenuItem& item : menu.items) {
        if (item.submenu) addKeys(window, *item.submenu, chosen);
        if (item.key.key.empty() || !item.commandAs<ApplicationMenuCommand>()) continue;
        auto* action = new QAction(NativeMenuBuilder::literalTitle(item.title), &window);
        action->setShortcut(NativeMenuBuilder::keySequence(item.key));
        action->setShortcutContext(Qt::WindowShortcut);
        // The row and the callback are captured by value, so the action does not depend on the
        // menu it was built from. With the window as context the connection ends when the window
        // does, which keeps target valid whenever this runs.
        QObject::connect(action, &QAction::triggered, &window,
                         [chosen, item, target = &window] { chosen(item, target); });
        window.addAction(action);
    }
}

// Whether the window shows that button of its title bar: Close Window, Minimize and Zoom act only
// on a window that has it (a frameless card has none).
bool hasButton(const QWidget& window, Qt::WindowType button) {
    // Both tests are needed, since a frameless window can still carry the button's flag.
    const Qt::WindowFlags flags = window.windowFlags();
    return !flags.testFlag(Qt::FramelessWindowHint) && flags.testFlag(button);
}

// An edit command on the focus widget through its own slot (line edits, text edits and the like).
void onFocusWidget(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    // The call fails when the widget has no slot of that name; apart from "del" the command is
    // then dropped.
    if (QMetaObject::invokeMethod(focus, slot)) return;
    // Deleting has a key of its own to fall back on: a widget without a "del" slot gets a plain
    // Delete key press, as if typed.
    if (std::string_view(slot) == "del") {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    }
}

} // namespace

// Gives each window its keys as it is first shown.
class ApplicationMenuController::WindowWatcher final : public QObject {
public:
    // A filter on the application object sees the events of all widgets, so windows need not
    // register themselves.
    explicit WindowWatcher(ApplicationMenuController& owner) : owner_(owner) { qApp->installEventFilter(this); }
    ~WindowWatcher() override {
        // qApp is null once the application object has been destroyed, which may happen before
        // this watcher goes.
        if (qApp) qApp->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The widget test is what makes the static_cast below valid, as the filter also sees
        // events of objects that are not widgets.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && owner_.wantsShortcuts(*widget)) owner_.addShortcuts(*widget);
        }
        // False lets the event go on to its receiver; the watcher only looks on.
        return false;
    }

private:
    ApplicationMenuController& owner_;
};

// self_ is a shared cell holding the raw pointer. Callbacks keep a weak reference to the cell,
// never to the controller itself, and check both the cell and the pointer in it.
ApplicationMenuController::ApplicationMenuController(VantryMenuActions& services, platform::MainLoop& loop)
    : services_(services), loop_(loop), self_(std::make_shared<ApplicationMenuController*>(this)) {}

// The filter goes first, so no Show event reaches a controller being torn down. Clearing the
// pointer then covers a callback that still holds the cell locked.
ApplicationMenuController::~ApplicationMenuController() {
    watcher_.reset();
    *self_ = nullptr;
}

bool ApplicationMenuController::wantsShortcuts(const QWidget& window) const {
    // A marked window has its keys already. Binding them twice would make each shortcut ambiguous,
    // and Qt does not trigger an action on an ambiguous shortcut.
    if (window.property(keysProperty).toBool()) return false;
    switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
    case Qt::Sheet: break;
    default: return false; // menus, tooltips, splash screens and the like
    }
    // The tray icon's own window, and the like.
    if (window.windowFlags() & (Qt::BypassWindowManagerHint | Qt::X11BypassWindowManagerHint)) return false;
    // Alerts and file panels keep to their own buttons while they hold the program.
    return window.windowModality() == Qt::NonModal;
}

// Runs once: filled menus make a second call return at once. The optional callbacks are read here,
// so channel and onRecordPerformance must be set beforehand to have an effect on the rows.
void ApplicationMenuController::install() {
    if (!menus_.empty()) return;
    MenuModel application;
    application.title = "Pemberfold Tumbletoe";
    add(application, "About Pemberfold Tumbletoe…", Kind::about, "info.circle");
    application.addSeparator();
    add(application, "Settings…", Kind::settings, "gearshape", MenuKey{","});
    // The caller's channel wins over the build's. The update row appears for the three names
    // below; any other name leaves it out.
    const std::string channelName = channel ? channel() : AppDistribution::channel();
    if (channelName == "development" || channelName == "retail" || channelName == "appstore")
        add(application, "Check for Updates…", Kind::updates, "arrow.triangle.2.circlepath");
    application.addSeparator();
    add(application, "Hide Pemberfold Tumbletoe", Kind::hide, "", MenuKey{"h"});
    application.addSeparator();
    add(application, "Quit Pemberfold Tumbletoe", Kind::quit, "", MenuKey{"q"});

    MenuModel file;
    file.title = "File";
    add(file, "Close Window", Kind::closeWindow, "xmark", MenuKey{"w"});

    MenuModel edit;
    edit.title = "Edit";
    add(edit, "Undo", Kind::undo, "arrow.uturn.backward", MenuKey{"z"});
    add(edit, "Redo", Kind::redo, "arrow.uturn.forward", MenuKey{"z", true, true});
    edit.addSeparator();
    add(edit, "Cut", Kind::cut, "scissors", MenuKey{"x"});
    add(edit, "Copy", Kind::copy, "doc.on.doc", MenuKey{"c"});
    add(edit, "Paste", Kind::paste, "doc.on.clipboard", MenuKey{"v"});
    add(edit, "Delete", Kind::deleteSelection, "trash");
    add(edit, "Select All", Kind::selectAll, "checkmark.circle", MenuKey{"a"});

    MenuModel window;
    window.title = "Window";
    add(window, "Minimize", Kind::minimize, "minus", MenuKey{"m"});
    add(window, "Zoom", Kind::zoom, "arrow.up.left.and.arrow.down.right");

    MenuModel help;
    help.title = "Help";
    add(help, "Pemberfold Tumbletoe Help", Kind::help, "questionmark.circle", MenuKey{"?"});
    add(help, "Contact Support…", Kind::support, "bubble.left.and.bubble.right");
    add(help, "Release Notes…", Kind::notes, "doc.text");
    help.addSeparator();
    MenuModel websites;
    websites.title = "Vantry";
    // The website rows depend on the product, and each carries its destination in the command, so
    // one kind serves them all.
    for (const WebsiteMenuRow& entry : websiteMenuRows(services_.product())) {
        if (entry.separatorBefore) websites.addSeparator();
        ApplicationMenuCommand command;
        command.kind = Kind::website;
        command.destination = entry.destination;
        websites.addCommand(entry.title, command, entry.symbol);
    }
    help.addSubmenu("Vantry", std::move(websites), "globe");
    if (onRecordPerformance)
        add(help, "Record Performance for 60 Seconds", Kind::recordPerformance, "waveform.path.ecg");
    add(help, "Debug Log…", Kind::debug, "terminal");

    // The menus must be in place before the watcher and the loop below, because addShortcuts()
    // returns without doing anything while menus_ is empty.
    menus_ = {std::move(application), std::move(file), std::move(edit), std::move(window), std::move(help)};

    // The watcher covers windows shown from now on, and the loop those already on screen, whose
    // Show event has passed.
    watcher_ = std::make_unique<WindowWatcher>(*this);
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (shown->isVisible() && wantsShortcuts(*shown)) addShortcuts(*shown);
}

// Only queues the command. The row's command is copied into the callback, so the item need not
// outlive this call.
void ApplicationMenuController::choose(const MenuItem& item, QWidget* window) {
    const auto* command = item.commandAs<ApplicationMenuCommand>();
    if (!command) return;
    NativeMenuBuilder::runAfterMenusClose(loop_, [weak = std::weak_ptr<ApplicationMenuController*>(self_),
                                                  chosen = *command, target = QPointer<QWidget>(window), window] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        // The window the key was pressed in may have gone meanwhile: no other is closed in its place.
        const bool onWindow =
            chosen.kind == Kind::closeWindow || chosen.kind == Kind::minimize || chosen.kind == Kind::zoom;
        // The raw window is compared with null and never dereferenced: it tells "no window was
        // given" from "the given window has been destroyed", where target is null in both cases.
        // Without this, Ctrl+W in a window that has since gone would fall through to execute() and
        // close the active one.
        if (onWindow && window && !target) return;
        (*self)->execute(chosen, target.data());
    });
}

// Call it after install() and before the window is first shown. Earlier there are no menus to
// show, and later the watcher may already have given the window shortcuts, which this does not
// check. A menu bar that has entries is left alone.
void ApplicationMenuController::attach(QMainWindow& window) {
    if (menus_.empty() || !window.menuBar()->actions().isEmpty()) return;
    window.setProperty(keysProperty, true);
    NativeMenuBuilder::fillMenuBar(*window.menuBar(), menus_,
                                   [weak = std::weak_ptr<ApplicationMenuController*>(self_)](const MenuItem& item) {
                                       // No window is passed on, so a row chosen in the menu bar
                                       // acts on the active window.
                                       if (const auto self = weak.lock(); self && *self) (*self)->choose(item);
                                   });
}

// Marks the window before adding the keys, so a repeated call, or a later Show of the same window,
// adds nothing.
void ApplicationMenuController::addShortcuts(QWidget& window) {
    if (menus_.empty() || window.property(keysProperty).toBool()) return;
    window.setProperty(keysProperty, true);
    const auto chosen = [weak = std::weak_ptr<ApplicationMenuController*>(self_)](const MenuItem& item,
                                                                                  QWidget* target) {
        if (const auto self = weak.lock(); self && *self) (*self)->choose(item, target);
    };
    for (const MenuModel& menu : menus_) addKeys(window, menu, chosen);
}

// Runs at once, without waiting for menus to close. With neither a given nor an active window, the
// window commands do nothing.
void ApplicationMenuController::execute(const ApplicationMenuCommand& command, QWidget* window) {
    QWidget* active = window ? window : QApplication::activeWindow();
    switch (command.kind) {
    case Kind::about: services_.showAbout(); return;
    case Kind::settings:
        if (onShowSettings) onShowSettings(std::nullopt);
        return;
    case Kind::updates: services_.checkForUpdates(); return;
    case Kind::help: services_.showHelp(); return;
    case Kind::support: services_.showSupport(); return;
    case Kind::notes: services_.showReleaseNotes(); return;
    case Kind::debug: services_.showDebugLog(); return;
    case Kind::recordPerformance:
        if (onRecordPerformance) onRecordPerformance();
        return;
    case Kind::website: services_.showWebsite(command.destination); return;
    case Kind::hide:
        // topLevelWidgets() returns a list of its own, so hiding windows does not disturb the
        // loop.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->isWindow()) window->hide();
        return;
    case Kind::quit:
        if (onQuit) onQuit();
        return;
    case Kind::closeWindow:
        // close() asks the window through its close event, so the window can still refuse.
        if (active && hasButton(*active, Qt::WindowCloseButtonHint)) active->close();
        return;
    case Kind::minimize:
        if (active && hasButton(*active, Qt::WindowMinimizeButtonHint)) active->showMinimized();
        return;
    case Kind::zoom:
        // Zoom is a toggle: a maximized window goes back to its normal size.
        if (active && hasButton(*active, Qt::WindowMaximizeButtonHint))
            active->isMaximized() ? active->showNormal() : active->showMaximized();
        return;
    case Kind::undo: onFocusWidget("undo"); return;
    case Kind::redo: onFocusWidget("redo"); return;
    case Kind::cut: onFocusWidget("cut"); return;
    case Kind::copy: onFocusWidget("copy"); return;
    case Kind::paste: onFocusWidget("paste"); return;
    case Kind::deleteSelection: onFocusWidget("del"); return;
    case Kind::selectAll: onFocusWidget("selectAll"); return;
    }
}

} // namespace tumbletoe
