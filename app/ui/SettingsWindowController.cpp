#include "app/ui/SettingsWindowController.h"

#include "app/core/controller/CompanionController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace tumbletoe {

SettingsWindowController::SettingsWindowController(CompanionController& companion, VantryMenuActions& services)
    : companion_(companion), services_(services), window_(std::make_unique<QMainWindow>()),
      self_(std::make_shared<SettingsWindowController*>(this)) {
    window_->setWindowTitle(QStringLiteral("Pemberfold Tumbletoe Settings"));
    window_->setObjectName(QStringLiteral("settings"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    summary_ = new QLabel;
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    auto* row = new QHBoxLayout;
    auto* hide = new QPushButton(QStringLiteral("Hide or Show Pet"));
    auto* care = new QPushButton(QStringLiteral("Turn Real Tumbletoe On or Off"));
    row->addWidget(hide);
    row->addWidget(care);
    column->addLayout(row);
    window_->setCentralWidget(content);
    window_->resize(420, 160);
    QObject::connect(hide, &QPushButton::clicked, content, [this] { companion_.toggleHidden(); });
    QObject::connect(care, &QPushButton::clicked, content,
                     [this] { companion_.setCareEnabled(!companion_.activeCareStore().engine().state.enabled); });
}

SettingsWindowController::~SettingsWindowController() { *self_ = nullptr; }

void SettingsWindowController::show(std::optional<SettingsPaneIdentifier> pane, QScreen* screen) {
    if (closed_) return;
    if (pane) pane_ = *pane;
    if (!window_->isVisible()) {
        if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::scheduleRefresh() {
    if (closed_ || !window_->isVisible() || refreshPending_) return;
    refreshPending_ = true;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    QTimer::singleShot(0, window_.get(), [weak] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->refreshPending_ = false;
        if ((*self)->window_->isVisible()) (*self)->refresh();
    });
}

void SettingsWindowController::artworkLoaded(const std::string&) {}

void SettingsWindowController::shutdown() {
    closed_ = true;
    window_->close();
}

void SettingsWindowController::refresh() {
    ++refreshes_;
    const CompanionSettings& settings = companion_.settings();
    QString text = QString::fromStdString(settings.name) + QStringLiteral(" (") +
                   QString::fromStdString(settings.speciesID) + QStringLiteral(")\n");
    text += settings.hidden ? QStringLiteral("Hidden from the desktop.\n") : QStringLiteral("On the desktop.\n");
    const CompanionCareStore& store = companion_.activeCareStore();
    if (!store.readable())
        text += QString::fromStdString(store.diaryError());
    else
        text += companion_.isVaviVezActive() ? QStringLiteral("Real Tumbletoe is on.")
                                             : QStringLiteral("Real Tumbletoe is off.");
    summary_->setText(text);
}

} // namespace tumbletoe
