#include "app/ui/StatusMenuController.h"

#include "app/core/CompanionCatalog.h"
#include "app/core/controller/CompanionController.h"
#include "framework/imageresources/ApplicationIcon.h"
#include "framework/imageresources/VantryGlyphs.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tumbletoe {

namespace {

QIcon trayImage() {
    QIcon icon;
    if (const auto paw = VantryGlyphs::image("pawprint.fill", 22, "Pemberfold Tumbletoe")) {
        for (const double ratio : {1.0, 2.0}) {
            QImage image = paw->render(ratio, QColor(0x30, 0x30, 0x30));
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    if (icon.isNull()) {
        for (const int size : {22, 32, 48})
            if (const auto file = ApplicationIcon::bitmapFile(size))
                icon.addFile(QString::fromStdString(file->string()));
    }
    return icon;
}

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A menu title shows outside text (the pet's name) as it is: an "&" is not a mnemonic.
QString title(std::string_view text) { return qt(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

StatusMenuController::StatusMenuController(CompanionController& companion, VantryMenuActions& services)
    : companion_(companion), services_(services), self_(std::make_shared<StatusMenuController*>(this)) {}

StatusMenuController::~StatusMenuController() {
    *self_ = nullptr;
    stop();
}

void StatusMenuController::start() {
    if (tray_) return;
    tray_ = std::make_unique<QSystemTrayIcon>(trayImage());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
                             reason == QSystemTrayIcon::DoubleClick) {
                             if (!isTracking()) openMenu(QCursor::pos());
                         }
                     });
    refreshCarePresentation();
    tray_->show();
}

void StatusMenuController::stop() {
    queued_.clear();
    if (menu_) menu_->close();
    openPending_ = false;
    if (tray_) {
        tray_->hide();
        tray_.reset();
    }
}

void StatusMenuController::refreshCarePresentation() {
    if (!tray_) return;
    QString tip = qt(companion_.settings().name);
    const CompanionCareStore& store = companion_.activeCareStore();
    if (!store.readable())
        tip += QStringLiteral(": the care diary cannot be read");
    else if (companion_.hasDepartedInVaviVezMode())
        tip += QStringLiteral(" has found a new family");
    else if (companion_.isVaviVezActive())
        tip += QStringLiteral(": Real Tumbletoe is on");
    // A tooltip takes anything that looks like markup for rich text: the name goes in escaped.
    tray_->setToolTip(QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>"));
}

bool StatusMenuController::showCareMenu() {
    if (isTracking() || !tray_) return false;
    if (companion_.settings().hidden) return true;
    if (openPending_) return true;
    openPending_ = true;
    std::weak_ptr<StatusMenuController*> weak = self_;
    QTimer::singleShot(0, tray_.get(), [weak] {
        const auto self = weak.lock();
        if (!self || !*self || !(*self)->openPending_) return;
        (*self)->openPending_ = false;
        if (!(*self)->isTracking()) (*self)->openMenu(QCursor::pos());
    });
    return true;
}

void StatusMenuController::queue(Command command) { queued_.push_back(std::move(command)); }

void StatusMenuController::populate(QMenu& menu) {
    const CompanionSettings& settings = companion_.settings();
    const auto add = [&](const QString& title, Command command, bool enabled = true) {
        QAction* action = menu.addAction(title);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, &menu, [this, command] { queue(command); });
        return action;
    };
    QAction* header = menu.addAction(title(settings.name));
    header->setEnabled(false);

    CompanionController& companion = companion_;
    const CompanionCareStore& store = companion.activeCareStore();
    if (!store.readable()) {
        menu.addAction(title(store.diaryError()))->setEnabled(false);
    } else if (companion.hasDepartedInVaviVezMode()) {
        add(QStringLiteral("Read Pet News"), [&companion](QScreen*) { companion.showFarewell(); });
        add(QStringLiteral("Adopt a New Companion…"), [&companion](QScreen*) { companion.askToAdopt(); });
    } else if (companion.isVaviVezActive()) {
        for (const CompanionAction& action : CompanionCatalog::careActions(settings.speciesID)) {
            const std::string identifier(action.identifier);
            add(
                qt(action.caption), [&companion, identifier](QScreen*) { companion.requestAction(identifier, true); },
                !settings.hidden);
        }
        menu.addSeparator();
        add(QStringLiteral("Turn Off Real Tumbletoe"), [&companion](QScreen*) { companion.setCareEnabled(false); });
    } else {
        add(QStringLiteral("Turn On Real Tumbletoe"), [&companion](QScreen*) { companion.setCareEnabled(true); });
    }

    menu.addSeparator();
    add(settings.hidden ? QStringLiteral("Show Pet") : QStringLiteral("Hide Pet"),
        [&companion](QScreen*) { companion.toggleHidden(); });
    std::weak_ptr<StatusMenuController*> weak = self_;
    add(QStringLiteral("Settings…"), [weak](QScreen* screen) {
        if (const auto self = weak.lock(); self && *self && (*self)->onShowSettings)
            (*self)->onShowSettings(std::nullopt, screen);
    });
    if (onRecordPerformance) {
        add(QStringLiteral("Record Performance"), [weak](QScreen*) {
            if (const auto self = weak.lock(); self && *self && (*self)->onRecordPerformance)
                (*self)->onRecordPerformance();
        });
    }
    menu.addSeparator();
    add(QStringLiteral("Quit Pemberfold Tumbletoe"), [weak](QScreen*) {
        if (const auto self = weak.lock(); self && *self && (*self)->onQuit) (*self)->onQuit();
    });
}

void StatusMenuController::openMenu(const QPoint& position) {
    if (isTracking()) return;
    QMenu menu;
    menu.setObjectName(QStringLiteral("status-menu"));
    populate(menu);
    menu_ = &menu;
    std::weak_ptr<StatusMenuController*> weak = self_;
    // A nested loop: the commands chosen in it are only queued.
    menu.exec(position);
    if (const auto self = weak.lock(); !self || !*self) return;
    menu_ = nullptr;
    runQueuedCommands();
}

void StatusMenuController::runQueuedCommands() {
    std::vector<Command> commands;
    commands.swap(queued_);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const std::weak_ptr<StatusMenuController*> weak = self_;
    for (const Command& command : commands) {
        const auto self = weak.lock();
        if (!self || !*self) return;
        command(screen);
    }
}

} // namespace tumbletoe
