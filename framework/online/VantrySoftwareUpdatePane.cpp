/*
 * Shows one update's state and carries it from offer to browser hand-off. The constructor builds
 * two exclusive areas, one without and one with an update, and apply() fills them from inputs_ and
 * the hand-off fields, so state is changed first and apply() called after. Get Update runs
 * requestDownload, which goes to openDownload directly or through a confirmation when the system
 * requirement is not met. Both steps ask acceptsDownload again, because the inputs or visibility
 * may change in between. resetHandoff ends a hand-off and leaves the redraw to its caller.
 */
#include "framework/online/VantrySoftwareUpdatePane.h"

#include "framework/imageresources/ApplicationIcon.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// The match is exact and case-sensitive: an empty channel or "Retail" counts as not ours, and
// downloadURL then yields no address.
bool ownUpdates(const std::string& channel) { return channel == "retail" || channel == "development"; }

// Built on first use and kept until the program ends, so a pane may store the pointer for its
// whole life.
platform::DesktopOpener& desktopOpener() {
    static platform::QtDesktopOpener desktop;
    return desktop;
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The format is set before the text, so a version or status containing "<b>" is shown literally
// instead of being taken for rich text. The label has no parent until a layout adopts it.
QLabel* plainLabel(const QString& content = {}) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    return label;
}

// Copies the disabled text colour into every colour group. The colour is read once, at the call,
// and stays as it was then.
void useSecondaryStyle(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    widget->setPalette(palette);
}

void scaleFont(QWidget* widget, double factor, bool semibold = false) {
    QFont font = widget->font();
    // A font sized in pixels reports a point size of -1, so 10 points stand in as the base: with
    // factor 1.5 that gives 15.
    font.setPointSizeF((font.pointSizeF() > 0 ? font.pointSizeF() : 10) * factor);
    if (semibold) font.setWeight(QFont::DemiBold);
    widget->setFont(font);
}

// A row: the items before `spacerAt` at the leading edge, the rest at the trailing edge.
QWidget* buttonRow(const std::vector<QWidget*>& items, int spacerAt) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // With three items and spacerAt 1, the first stays at the leading edge and the other two move
    // to the trailing edge.
    for (int index = 0; index < int(items.size()); ++index) {
        if (index == spacerAt) layout->addStretch(1);
        layout->addWidget(items[index]);
    }
    // The loop never reaches an index at or past the item count, so the stretch is added here and
    // all items stay leading.
    if (spacerAt >= int(items.size())) layout->addStretch(1);
    return holder;
}

} // namespace

namespace VantryUpdatePresentationRules {

std::optional<std::string> downloadURL(const VantryProduct& product, const VantryUpdate& update) {
    if (!ownUpdates(product.distributionChannel()) || !update.downloadURL) return std::nullopt;
    // Strict parsing rejects a malformed address, where the default mode would try to repair it.
    const QUrl url(text(*update.downloadURL), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    // The stored string is returned rather than the parsed URL, which could be written out
    // differently.
    return update.downloadURL;
}

std::string installationInstructions(const std::string& productName, const std::string& source) {
    const QString extension = QFileInfo(QUrl(text(source)).path()).suffix().toLower();
    if (extension == QLatin1String("dmg"))
        return "When the download finishes, open the downloaded file, quit " + productName +
               ", and replace the current app with the new one. Then reopen the app.";
    if (extension == QLatin1String("pkg"))
        return "When the download finishes, open the installer and follow its instructions. Quit " + productName +
               " if asked, then reopen the updated app.";
    if (extension == QLatin1String("zip"))
        return "When the download finishes, expand the archive, quit " + productName +
               ", and replace the current app with the downloaded copy. Then reopen it.";
    return "When the download finishes, open the file and follow its installation instructions. Quit " + productName +
           " before replacing the current app, then reopen it.";
}

} // namespace VantryUpdatePresentationRules

VantrySoftwareUpdatePane::VantrySoftwareUpdatePane(Inputs inputs, Services services, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), services_(std::move(services)) {
    // Filled in before any button exists, because later code uses the opener without testing for
    // null.
    if (!services_.opener) services_.opener = &desktopOpener();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    // 510 for the content plus the 24 margins on both sides, 558 in all.
    setFixedWidth(510 + 48);

    // Header
    auto* icon = new QLabel;
    icon->setFixedSize(56, 56);
    icon->setScaledContents(true);
    // Without a bitmap file the label stays blank but keeps its 56 by 56 space, so the header does
    // not shift.
    if (const auto file = ApplicationIcon::bitmapFile(128))
        icon->setPixmap(QPixmap(QString::fromStdString(file->string())));
    auto* title = plainLabel(tr("Software Update"));
    scaleFont(title, 1.5, true);
    subtitle_ = plainLabel();
    useSecondaryStyle(subtitle_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(title);
    titles->addWidget(subtitle_);
    progress_ = new QProgressBar;
    // An empty range makes Qt draw a busy indicator, since a check has no measurable progress
    // here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 10);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(icon);
    header->addLayout(titles);
    header->addStretch(1);
    header->addWidget(progress_);
    column->addLayout(header);

    // Without an update
    idle_ = new QWidget;
    auto* idle = new QVBoxLayout(idle_);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(18);
    status_ = plainLabel();
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idle->addWidget(status_);
    releaseNotesButton_ = new QPushButton(tr("Release Notes"));
    // The callback is looked up in inputs_ at the click, so setInputs can replace it without
    // reconnecting. The other buttons that use inputs_ do the same, and an unset callback does
    // nothing.
    connect(releaseNotesButton_, &QPushButton::clicked, this, [this] {
        if (inputs_.releaseNotes) inputs_.releaseNotes();
    });
    closeButton_ = new QPushButton(tr("Close"));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (inputs_.close) inputs_.close();
    });
    // Created without text: apply() sets the label according to whether a check is running.
    checkAgain_ = new QPushButton;
    connect(checkAgain_, &QPushButton::clicked, this, [this] {
        if (inputs_.check) inputs_.check();
    });
    idle->addWidget(buttonRow({releaseNotesButton_, closeButton_, checkAgain_}, 1));
    column->addWidget(idle_);

    // With an update
    offer_ = new QWidget;
    auto* offer = new QVBoxLayout(offer_);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->setSpacing(18);
    headline_ = plainLabel();
    headline_->setWordWrap(true);
    offer->addWidget(headline_);
    requirement_ = plainLabel();
    scaleFont(requirement_, 0.85);
    useSecondaryStyle(requirement_);
    offer->addWidget(requirement_);
    notes_ = new QPlainTextEdit;
    notes_->setReadOnly(true);
    notes_->setMinimumHeight(150);
    notes_->setMaximumHeight(240);
    notes_->document()->setDocumentMargin(12);
    notes_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 6px; "
                                         "background: palette(base); }"));
    offer->addWidget(notes_);
    handoff_ = plainLabel();
    handoff_->setWordWrap(true);
    handoff_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    offer->addWidget(handoff_);
    showApplication_ = new QPushButton(tr("Show Current Application"));
    connect(showApplication_, &QPushButton::clicked, this, [this] {
        if (services_.showApplication)
            services_.showApplication();
        else
            services_.opener->openFolder(QCoreApplication::applicationDirPath().toStdString());
    });
    quitForUpdate_ = new QPushButton(tr("Quit for Update"));
    connect(quitForUpdate_, &QPushButton::clicked, this, [this] {
        if (services_.quitForUpdate)
            services_.quitForUpdate();
        else
            QCoreApplication::quit();
    });
    handoffRow_ = buttonRow({showApplication_, quitForUpdate_}, 1);
    offer->addWidget(handoffRow_);
    ignore_ = new QPushButton(tr("Ignore This Version"));
    connect(ignore_, &QPushButton::clicked, this, [this] {
        if (!inputs_.update) return;
        const std::string version = inputs_.update->version;
        // The callbacks may replace the inputs: keep what they need.
        const auto ignore = inputs_.ignore;
        const auto close = inputs_.close;
        if (ignore) ignore(version);
        if (close) close();
    });
    later_ = new QPushButton(tr("Later"));
    connect(later_, &QPushButton::clicked, this, [this] {
        if (inputs_.close) inputs_.close();
    });
    getUpdate_ = new QPushButton(tr("Get Update"));
    getUpdate_->setDefault(true);
    connect(getUpdate_, &QPushButton::clicked, this, [this] {
        // Works on a copy, because isCurrentUpdate is called along the way and the reference must
        // stay valid even if inputs_ is replaced.
        if (const auto update = inputs_.update) requestDownload(*update);
    });
    offer->addWidget(buttonRow({ignore_, later_, getUpdate_}, 1));
    column->addWidget(offer_);

    // Return is the default action of each state, Escape closes.
    auto* accept = new QShortcut(QKeySequence(Qt::Key_Return), this);
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (auto* shortcut : {accept, enter}) {
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Chosen at the key press, so the same shortcuts follow the pane from one state to the
            // other.
            QPushButton* target = inputs_.update ? getUpdate_ : checkAgain_;
            if (target->isEnabled()) target->click();
        });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (inputs_.close) inputs_.close();
    });
    // Must come last: apply() uses the controls without null tests, and they need their parents
    // before it makes them visible.
    apply();
}

void VantrySoftwareUpdatePane::setInputs(Inputs inputs) {
    // Both comparisons need the old inputs, so they come before the move.
    const bool updateChanged = inputs.update != inputs_.update;
    // Only the step from false to true counts. Repeated inputs with checking still true, or the
    // end of a check, leave the hand-off alone.
    const bool checkStarted = inputs.checking && !inputs_.checking;
    inputs_ = std::move(inputs);
    if (updateChanged || checkStarted) resetHandoff();
    apply();
}

// The update must be the one shown, in a visible pane with no check running, and the host must
// confirm it is still current. Without an isCurrentUpdate callback every download is refused.
bool VantrySoftwareUpdatePane::acceptsDownload(const VantryUpdate& update) const {
    return active_ && !inputs_.checking && inputs_.update && *inputs_.update == update && inputs_.isCurrentUpdate &&
           inputs_.isCurrentUpdate(update);
}

void VantrySoftwareUpdatePane::requestDownload(const VantryUpdate& update) {
    if (!acceptsDownload(update)) return;
    if (update.systemRequirementsMet(services_.systemVersion)) {
        openDownload(update);
        return;
    }
    pendingDownload_ = update;
    confirmsIncompatibleDownload_ = true;
    showConfirmation();
    apply();
}

void VantrySoftwareUpdatePane::openDownload(const VantryUpdate& update) {
    // Asked again because this method is also called directly and after the confirmation, when the
    // offer may have changed or the pane may be hidden.
    if (!acceptsDownload(update)) return;
    const auto address = VantryUpdatePresentationRules::downloadURL(inputs_.product, update);
    if (!address) return;
    pendingDownload_.reset();
    // Static, so the failure callback can use it without a capture, even long after this call has
    // returned.
    static const std::string notOpenedMessage =
        "The download could not be opened. Check that a browser is available and try again. The update has not "
        "been installed.";
    // The browser's program may fail after the hand-off was shown: the message then says so.
    const auto notOpened = [pane = QPointer<VantrySoftwareUpdatePane>(this)] {
        if (!pane) return;
        pane->downloadOpened_ = false;
        pane->handoffMessage_ = notOpenedMessage;
        pane->apply();
    };
    // True means the address was handed over, not that anything was downloaded. For a ".dmg"
    // address the message then continues with the steps for opening the file and replacing the
    // app.
    if (services_.opener->openURL(*address, notOpened)) {
        downloadOpened_ = true;
        handoffMessage_ =
            "Complete the download in your browser. " +
            VantryUpdatePresentationRules::installationInstructions(inputs_.product.displayName(), *address);
    } else {
        handoffMessage_ = notOpenedMessage;
    }
    apply();
}

QMessageBox* VantrySoftwareUpdatePane::confirmation() const { return confirmation_.data(); }

void VantrySoftwareUpdatePane::showConfirmation() {
    if (confirmation_) confirmation_->close();
    const VantryUpdate presented = *pendingDownload_;
    auto* box = new QMessageBox(this);
    // The box deletes itself when closed, and confirmation_, a QPointer, then reads as null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("Download This Update?"));
    box->setInformativeText(text("This update requires Linux " + presented.minimumSystemVersion +
                                 ", which this computer does not meet. You can still download it for a compatible "
                                 "computer."));
    box->addButton(QMessageBox::Cancel);
    QPushButton* anyway = box->addButton(tr("Download Anyway"), QMessageBox::AcceptRole);
    // Return therefore cancels; downloading for an unsupported system takes a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    // The update is captured by value, so "Download Anyway" concerns the one the user was asked
    // about, and openDownload refuses it if another is shown by then.
    connect(box, &QMessageBox::finished, this, [this, box, anyway, presented] {
        if (confirmation_ != box) return; // replaced, or ended by a reset
        confirmation_ = nullptr;
        confirmsIncompatibleDownload_ = false;
        // Cancel, Escape and closing the box all end in the else branch.
        if (box->clickedButton() == anyway)
            openDownload(presented);
        else
            pendingDownload_.reset();
        apply();
    });
    // Set before the box opens, so that its finished handler recognises it as the current one.
    // open() returns at once and the answer arrives through that handler.
    confirmation_ = box;
    box->open();
}

void VantrySoftwareUpdatePane::resetHandoff() {
    pendingDownload_.reset();
    confirmsIncompatibleDownload_ = false;
    downloadOpened_ = false;
    handoffMessage_.clear();
    if (confirmation_) {
        QMessageBox* box = confirmation_;
        // Cleared before close(), which runs the finished handler immediately: the handler then
        // sees a box that is no longer current and returns without treating this as a cancel.
        confirmation_ = nullptr;
        box->close();
    }
}

void VantrySoftwareUpdatePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Until the pane is first shown, and again after it is hidden, acceptsDownload refuses
    // everything.
    active_ = true;
}

void VantrySoftwareUpdatePane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    active_ = false;
    resetHandoff();
    apply();
}

// Safe to repeat after any change, as it derives every text and visibility from the current state
// and calls none of the inputs' callbacks.
void VantrySoftwareUpdatePane::apply() {
    const std::string& name = inputs_.product.displayName();
    subtitle_->setText(text(name + " " + inputs_.product.version()));
    progress_->setVisible(inputs_.checking);

    idle_->setVisible(!inputs_.update);
    status_->setText(inputs_.statusMessage.empty() ? text("Check whether a newer version of " + name + " is available.")
                                                   : text(inputs_.statusMessage));
    checkAgain_->setText(inputs_.checking ? tr("Checking\u2026") : tr("Check Again"));
    checkAgain_->setEnabled(!inputs_.checking);

    offer_->setVisible(inputs_.update.has_value());
    if (inputs_.update) {
        const VantryUpdate& update = *inputs_.update;
        headline_->setText(text(name + " " + update.version + " is available."));
        requirement_->setVisible(!update.minimumSystemVersion.empty());
        requirement_->setText(text("Requires Linux " + update.minimumSystemVersion + " or later."));
        const std::string notes = update.notes();
        const QString shownNotes =
            notes.empty() ? tr("See the release notes for details about this update.") : text(notes);
        // Setting the text again would lose the reader's scroll position and selection, and
        // apply() also runs for changes unrelated to the notes.
        if (notes_->toPlainText() != shownNotes) notes_->setPlainText(shownNotes);
        // The same rule that openDownload applies, so the button is disabled for an address that
        // would be turned down. Whether the update is still current is only asked at the click.
        getUpdate_->setEnabled(!inputs_.checking &&
                               VantryUpdatePresentationRules::downloadURL(inputs_.product, update).has_value());
    }
    handoff_->setVisible(!handoffMessage_.empty());
    handoff_->setText(text(handoffMessage_));
    // Follows downloadOpened_ and not the message, so a first attempt that fails shows its text
    // without the quit and show buttons.
    handoffRow_->setVisible(downloadOpened_);
}
