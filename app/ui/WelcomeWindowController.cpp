/*
 * Builds one welcome dialog, then carries state between its widgets and the stored settings in
 * both directions. The constructor creates and wires the widgets; present() reloads the startup
 * switch, the picture and the login state before it shows the window. The login state is also read
 * again after its checkbox is toggled and whenever the window becomes active. Every setChecked()
 * made here runs under a QSignalBlocker, so refreshing a checkbox does not run its save handler.
 * The raw widget pointers belong to the dialog through Qt parenting and live as long as window_.
 */
#include "app/ui/WelcomeWindowController.h"

#include "app/core/CompanionCatalog.h"
#include "app/core/controller/CompanionRuntime.h"
#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/ui/AppearanceArtworkImages.h"
#include "app/ui/SettingsLayout.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/imageresources/ApplicationIcon.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tumbletoe {

// A dialog for its default button (Return is Done); becoming active refreshes the login state.
class WelcomeWindowController::Window final : public QDialog {
public:
    // Empty until the end of the controller's constructor, so changeEvent() tests it before
    // calling.
    std::function<void()> onActivated;

protected:
    void changeEvent(QEvent* event) override {
        QDialog::changeEvent(event);
        // Qt sends ActivationChange on losing activation as well as gaining it; isActiveWindow()
        // lets only the gain through.
        if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivated) onActivated();
    }
};

namespace {

QFont sized(double points, bool semibold = false) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

WelcomeWindowController::WelcomeWindowController(CompanionRuntime& runtime, CompanionSettingsEdits& companion,
                                                 VantryPreferences& preferences,
                                                 std::function<void(QScreen* screen)> openSettings)
    : runtime_(runtime), companion_(companion), preferences_(preferences), openSettings_(std::move(openSettings)),
      window_(std::make_unique<Window>()) {
    Window& window = *window_;
    window.setWindowTitle(QStringLiteral("Welcome to Pemberfold Tumbletoe"));
    window.setObjectName(QStringLiteral("welcome"));
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(520, 424);

    // Created without a parent, like the labels and checkboxes below; adding them to the layouts
    // hands them to the window.
    picture_ = new QLabel;
    picture_->setFixedSize(140, 88);
    picture_->setAlignment(Qt::AlignCenter);
    loginStatus_ = SettingsLayout::label(QString(), sized(9));
    QPalette secondary = loginStatus_->palette();
    // Borrows the palette's muted placeholder colour, so the small print follows the current
    // theme. The note below reuses this palette.
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    loginStatus_->setPalette(secondary);

    QLabel* headline = SettingsLayout::label(QStringLiteral("Meet your desktop companion"), sized(17, true));
    headline->setAlignment(Qt::AlignCenter);
    QLabel* body = SettingsLayout::label(
        QStringLiteral("Click the paw in the system tray and open Activities to play with your pet. Choose Real "
                       "Tumbletoe for daily care. Clicks on the pet pass through to your desktop."),
        sized(10));
    body->setAlignment(Qt::AlignCenter);
    QLabel* note = SettingsLayout::label(QStringLiteral("Hide Pet tucks your companion away and pauses daily care. "
                                                        "Choose Show Pet from the paw to bring them back."),
                                         sized(9));
    note->setAlignment(Qt::AlignCenter);
    note->setPalette(secondary);

    openSettingsButton_ =
        SettingsLayout::button(QStringLiteral("Open Settings…"), &window, [this] { settingsClicked(); });
    // Push buttons in a QDialog are auto-default, and one with focus would take Return away from
    // Done.
    openSettingsButton_->setAutoDefault(false);
    done_ = SettingsLayout::button(QStringLiteral("Done"), &window, [this] { close(); });
    done_->setDefault(true);
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(openSettingsButton_);
    row->addWidget(done_);

    openAtLogin_ = new QCheckBox(QStringLiteral("Open this app at login"));
    loginApproval_ = SettingsLayout::button(QStringLiteral("Open Login Items…"), &window,
                                            [this] { companion_.login().openSystemSettings(); });
    loginApproval_->setAutoDefault(false);
    QWidget* loginRow = SettingsLayout::checkboxWithDetails(openAtLogin_, {loginStatus_, loginApproval_});
    showAtStartup_ = new QCheckBox(QStringLiteral("Show this window after launch"));
    QWidget* options = SettingsLayout::column({showAtStartup_, loginRow});
    options->setFixedWidth(340);

    auto* stack = new QVBoxLayout(&window);
    stack->setContentsMargins(28, 0, 28, 0);
    stack->setSpacing(15);
    // This stretch and the one at the end share the spare height equally, which centres the
    // content vertically.
    stack->addStretch();
    stack->addWidget(picture_, 0, Qt::AlignHCenter);
    stack->addWidget(headline);
    stack->addWidget(body);
    stack->addWidget(note);
    stack->addWidget(options, 0, Qt::AlignHCenter);
    stack->addWidget(buttons, 0, Qt::AlignHCenter);
    stack->addStretch();

    QObject::connect(showAtStartup_, &QCheckBox::toggled, &window, [this] { changeStartupPreference(); });
    // Reads the login item back after the request, so the box shows the resulting status and not
    // merely what was clicked: if the status is still notRegistered, the box unchecks itself.
    QObject::connect(openAtLogin_, &QCheckBox::toggled, &window, [this](bool on) {
        companion_.setStartOnLogin(on);
        refreshLoginState();
    });
    window.onActivated = [this] { refreshLoginState(); };
}

// Defined here because unique_ptr needs the complete Window type to delete it, and the header only
// declares that class.
WelcomeWindowController::~WelcomeWindowController() = default;

QWidget& WelcomeWindowController::window() { return *window_; }

void WelcomeWindowController::present() {
    {
        // Without the blocker, loading the value would emit toggled and changeStartupPreference()
        // would write it straight back. With nothing stored, the box starts checked.
        const QSignalBlocker quiet(showAtStartup_);
        showAtStartup_->setChecked(preferences_.boolValue(showAtStartupKey, true));
    }
    refreshArtwork();
    refreshLoginState();
    // Only a hidden window is centred; one already on screen stays where the user put it. On an
    // available area of 1920 by 1040 at the origin, the centres (959, 519) and (259, 211) give the
    // position (700, 308).
    if (!window_->isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    if (CompanionAlerts* alerts = runtime_.alerts()) alerts->activateApplication();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WelcomeWindowController::refreshArtwork() {
    const CompanionSettings& settings = companion_.settings();
    // Any species other than dog is looked up with the cat coat.
    const bool dog = settings.species() == CompanionSpecies::dog;
    const auto appearance = CompanionCatalog::appearance(settings.speciesID, dog ? settings.dogBreedID : "",
                                                         dog ? settings.dogCoatID : settings.catCoatID);
    // Null both when the catalog has no such appearance and when the runtime has no image for it;
    // either way the application icon below is used.
    const AppearanceArtwork* artwork =
        appearance ? runtime_.artwork().image(std::string(appearance->identifier)) : nullptr;
    if (artwork) {
        // The size is in logical pixels: at a device pixel ratio of 2 the request covers 280 by
        // 176 physical ones.
        picture_->setPixmap(artworkIcon(*artwork).pixmap(QSize(140, 88), picture_->devicePixelRatioF()));
        showsApplicationIcon_ = false;
        return;
    }
    QPixmap icon;
    if (const auto file = ApplicationIcon::bitmapFile(128)) icon.load(QString::fromStdString(file->string()));
    // A missing or unreadable file leaves the pixmap null; it is passed on unscaled and the label
    // stays empty.
    picture_->setPixmap(icon.isNull() ? icon : icon.scaled(88, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    showsApplicationIcon_ = true;
}

void WelcomeWindowController::refreshLoginState() {
    using Status = VantryLoginItemController::Status;
    const Status status = companion_.login().status();
    // An item waiting for approval counts as on, so the box stays checked while the approval
    // button is offered.
    const bool on = status == Status::enabled || status == Status::needsApproval;
    const bool usable = status != Status::unavailable && status != Status::debugBuild;
    {
        // An unblocked change would call setStartOnLogin() and re-enter this method through the
        // toggled handler.
        const QSignalBlocker quiet(openAtLogin_);
        openAtLogin_->setChecked(on);
    }
    openAtLogin_->setEnabled(usable);
    loginStatus_->setText(QString::fromStdString(companion_.login().statusText()));
    // The two ordinary states speak through the checkbox alone; the text appears for the others,
    // such as needsApproval or unavailable.
    loginStatus_->setVisible(status != Status::notRegistered && status != Status::enabled);
    loginApproval_->setVisible(status == Status::needsApproval);
}

void WelcomeWindowController::changeStartupPreference() {
    const bool on = showAtStartup_->isChecked();
    if (preferences_.set(platform::PropertyListValue(on), showAtStartupKey)) return;
    {
        // Puts the box back to its value before the click. The blocker keeps this from starting a
        // second save, which could fail in turn.
        const QSignalBlocker quiet(showAtStartup_);
        showAtStartup_->setChecked(!on);
    }
    // The runtime may have no alerts; the box is then restored without a message.
    if (CompanionAlerts* alerts = runtime_.alerts()) {
        alerts->activateApplication();
        alerts->show(CompanionAlerts::Style::warning, "Could not save the startup preference",
                     "Check available disk space and try again.");
    }
}

void WelcomeWindowController::settingsClicked() {
    // Taken before closing, so the callback receives the screen the window was on.
    QScreen* screen = window_->screen();
    close();
    if (openSettings_) openSettings_(screen);
}

// Window_ keeps ownership after closing, so the dialog must not be given Qt::WA_DeleteOnClose: Qt
// and the unique_ptr would both delete it.
void WelcomeWindowController::close() { window_->close(); }

} // namespace tumbletoe
