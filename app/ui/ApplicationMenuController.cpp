#include "app/ui/ApplicationMenuController.h"

#include "framework/online/VantryMenuActions.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace tumbletoe {

ApplicationMenuController::ApplicationMenuController(VantryMenuActions& services) : services_(services) {}

ApplicationMenuController::~ApplicationMenuController() = default;

void ApplicationMenuController::install() {
    if (menu_) return;
    menu_ = std::make_unique<QMenu>(QStringLiteral("Pemberfold Tumbletoe"));
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    QObject::connect(settings, &QAction::triggered, menu_.get(), [this] {
        if (onShowSettings) onShowSettings(std::nullopt);
    });
    QAction* log = menu_->addAction(QStringLiteral("Debug Log"));
    QObject::connect(log, &QAction::triggered, menu_.get(), [this] { services_.showDebugLog(); });
    if (onRecordPerformance) {
        QAction* record = menu_->addAction(QStringLiteral("Record Performance"));
        QObject::connect(record, &QAction::triggered, menu_.get(), [this] {
            if (onRecordPerformance) onRecordPerformance();
        });
    }
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("Quit Pemberfold Tumbletoe"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(quit, &QAction::triggered, menu_.get(), [this] {
        if (onQuit) onQuit();
    });
}

void ApplicationMenuController::attach(QMainWindow& window) {
    if (!menu_) return;
    window.menuBar()->addMenu(menu_.get());
    window.addActions(menu_->actions());
}

} // namespace tumbletoe
