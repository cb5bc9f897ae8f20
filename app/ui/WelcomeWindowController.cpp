#include "app/ui/WelcomeWindowController.h"

#include "app/core/controller/CompanionController.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/imageresources/ApplicationIcon.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace tumbletoe {

WelcomeWindowController::WelcomeWindowController(CompanionController& companion, VantryPreferences& preferences,
                                                 std::function<void(QScreen* screen)> openSettings)
    : companion_(companion), preferences_(preferences), openSettings_(std::move(openSettings)),
      window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(QStringLiteral("Welcome to Pemberfold Tumbletoe"));
    window_->setObjectName(QStringLiteral("welcome"));
    auto* column = new QVBoxLayout(window_.get());
    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignCenter);
    column->addWidget(picture_);
    auto* greeting = new QLabel(QStringLiteral(
        "Your companion lives on the desktop. Its menu is the paw in the system tray: care, hide or show the "
        "pet, Settings and Quit."));
    greeting->setTextFormat(Qt::PlainText);
    greeting->setWordWrap(true);
    column->addWidget(greeting);
    showAtStartup_ = new QCheckBox(QStringLiteral("Show this window after launch"));
    column->addWidget(showAtStartup_);
    auto* open = new QPushButton(QStringLiteral("Open Settings…"));
    column->addWidget(open);
    QObject::connect(showAtStartup_, &QCheckBox::toggled, window_.get(),
                     [this](bool on) { preferences_.set(platform::PropertyListValue(on), showAtStartupKey); });
    QObject::connect(open, &QPushButton::clicked, window_.get(), [this] {
        if (openSettings_) openSettings_(window_->screen());
    });
    window_->resize(380, 260);
}

WelcomeWindowController::~WelcomeWindowController() = default;

void WelcomeWindowController::present() {
    const QSignalBlocker quiet(showAtStartup_);
    showAtStartup_->setChecked(preferences_.boolValue(showAtStartupKey, true));
    refreshArtwork();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WelcomeWindowController::refreshArtwork() {
    // The artwork cache keeps no pictures yet: the application icon stands in.
    if (const auto file = ApplicationIcon::bitmapFile(128))
        picture_->setPixmap(QPixmap(QString::fromStdString(file->string())));
    (void)companion_;
}

void WelcomeWindowController::close() { window_->close(); }

} // namespace tumbletoe
