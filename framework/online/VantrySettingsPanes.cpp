/*
 * Builds the settings panes on top of a small model. The model holds a snapshot of the product and
 * the two services; refresh() takes a new one and calls the observers if it differs, and the
 * pane's apply() copies it into the widgets. Clicks travel the other way: the pane calls a setter
 * of the model, which changes the service and then refreshes. The host view puts a pane in a
 * scroll area and reports its sizes. The model must outlive the pane, whose destructor unregisters
 * from it.
 */
#include "framework/online/VantrySettingsPanes.h"

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/windows/VantryUsageReportingControl.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryUpdateService.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The match is exact. These two channels get the update switch and the news group; other values,
// the empty string included, get neither.
bool ownUpdates(const std::string& channel) { return channel == "retail" || channel == "development"; }

// Shared by the panes that are given no opener, and created at the first such use.
platform::DesktopOpener& desktopOpener() {
    static platform::QtDesktopOpener desktop;
    return desktop;
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The secondary style: the palette's disabled text colour.
void useSecondaryStyle(QWidget* widget) {
    QPalette palette = widget->palette();
    // Without a colour group, setColor changes the active, inactive and disabled groups together,
    // so the label looks dimmed while it stays enabled and its text selectable.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    widget->setPalette(palette);
}

// The caption font: the widget's font a little smaller.
void useCaptionFont(QWidget* widget) {
    QFont font = widget->font();
    // The point size is -1 when the font was set in pixels; 9 points are used then. A 10 point
    // font becomes 8.5.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 9);
    widget->setFont(font);
}

QLabel* plainLabel(const QString& content, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    // Set before the text, so that markup in a message from a service or a configuration is shown
    // literally and not taken for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    return label;
}

// A caption that shows at most three lines of its text, the last cut with an ellipsis, at
// whatever width it is given; the whole text is its tooltip's business.
class CaptionLabel final : public QLabel {
public:
    static constexpr int maximumLines = 3;

    CaptionLabel() {
        setTextFormat(Qt::PlainText);
        // The ignored horizontal policy makes the layout decide the width, so a long message
        // cannot push the row wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setFullText(const QString& full) {
        // The label's own text is the shortened version, so the original is kept for cutting again
        // when the width changes.
        full_ = full;
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Line breaks depend on the width alone. relayout() can change the height itself, and
        // reacting to that would repeat the work for nothing.
        if (event->size().width() != event->oldSize().width()) relayout();
    }

    // The height follows the lines now shown: two lines with a spacing of 16 pixels ask for 32.
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), fontMetrics().lineSpacing() * shownLines_}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing() * shownLines_}; }

private:
    void relayout() {
        const int width = contentsRect().width();
        QString flat = full_;
        // Line breaks in the message become spaces, so they cannot use up the three lines.
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Before the first layout there may be no width to break at. The uncut text is set with
        // the height of one line, and the next resize to a different width lays it out.
        if (width <= 0) {
            shownLines_ = 1;
            setText(flat);
            updateGeometry();
            return;
        }
        QTextLayout layout(flat, font());
        layout.beginLayout();
        QStringList lines;
        // createLine() returns an invalid line once the text is used up, which ends the loop for
        // short messages.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // True for the third line. If the text would break into five lines, the first two are
            // kept and the third takes everything from its own start onward, shortened with an
            // ellipsis. If that rest fits the width, it stays whole.
            if (lines.size() == maximumLines - 1) {
                // The last line holds the rest of the text, cut to the width.
                lines.append(fontMetrics().elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
                break;
            }
            lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        // At least one line of height is kept, so an empty caption does not collapse.
        shownLines_ = std::max<int>(1, int(lines.size()));
        setText(lines.join(QLatin1Char('\n')));
        // The size hints depend on shownLines_, so the layout has to be told to ask for them
        // again.
        updateGeometry();
    }

    QString full_;
    int shownLines_ = 1;
};

// A row of widgets, vertically centred, with the given spacing.
QWidget* row(const std::vector<QWidget*>& items, int spacing, int stretchAfter = -1, int minimumSpace = 0) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The item at stretchAfter takes the free width and is followed by minimumSpace pixels on top
    // of the normal spacing. The default of -1 matches no item. The layout makes the items
    // children of the holder, which itself has no parent until the caller adds it to a layout.
    for (int index = 0; index < int(items.size()); ++index) {
        layout->addWidget(items[index], index == stretchAfter ? 1 : 0, Qt::AlignVCenter);
        if (index == stretchAfter && minimumSpace > 0) layout->addSpacing(minimumSpace);
    }
    return holder;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Snapshot and model

VantrySettingsSnapshot::VantrySettingsSnapshot(const VantryProduct& product, const VantryUpdateService& updates,
                                               const VantryAnnouncementService& announcements) {
    const std::string& channel = product.distributionChannel();
    // "appstore" gives appStore, "retail" and "development" give vantry, and another channel such
    // as "beta" gives external.
    provider = channel == "appstore" ? UpdateProvider::appStore
               : ownUpdates(channel) ? UpdateProvider::vantry
                                     : UpdateProvider::external;
    productName = product.displayName();
    version = product.version();
    checking = updates.checking();
    automaticUpdates = updates.automaticChecksEnabled();
    lastCheck = updates.lastCheck();
    updateMessage = updates.lastMessage();
    showsAnnouncements = ownUpdates(channel);
    announcementsEnabled = announcements.checksEnabled();
    // The product's permission is not enough: on a channel without the news group this stays
    // false.
    permitsRecommendations = product.allowsProductRecommendations() && ownUpdates(channel);
}

VantrySettingsModel::VantrySettingsModel(VantryProduct product, VantryUpdateService& updates,
                                         VantryAnnouncementService& announcements)
    : product_(std::move(product)), updates_(updates), announcements_(announcements),
      snapshot_(product_, updates_, announcements_) {}

bool VantrySettingsModel::switchesInThisBuild() const { return ownUpdates(product_.distributionChannel()); }

void VantrySettingsModel::refresh() {
    // Built from the product_ member, because the constructor's parameter has been moved from. The
    // same holds for the first snapshot, so product_ and the services must be declared before
    // snapshot_.
    VantrySettingsSnapshot fresh(product_, updates_, announcements_);
    // An equal snapshot is dropped without a notification, which keeps repeated calls, such as
    // those at each showing of the pane, cheap.
    if (fresh == snapshot_) return;
    // Replaced before publishing, because observers read the snapshot from the model.
    snapshot_ = std::move(fresh);
    publish();
}

void VantrySettingsModel::setAutomaticUpdates(bool enabled) {
    if (switchesInThisBuild()) {
        updates_.setAutomaticChecksEnabled(enabled);
        // Success is judged by reading the setting back. If it does not match the request, the
        // error is set; if it does, an earlier error is cleared.
        setPreferenceError(updates_.automaticChecksEnabled() != enabled ? std::optional<std::string>(updateErrorText)
                                                                        : std::nullopt);
    }
    refresh();
}

void VantrySettingsModel::setAnnouncements(bool enabled) {
    if (switchesInThisBuild()) {
        // This service reports success by its return value, so nothing is read back. Both switches
        // share one error text, and a success here also clears an error left by the other.
        setPreferenceError(announcements_.setChecksEnabled(enabled)
                               ? std::nullopt
                               : std::optional<std::string>(announcementErrorText));
    }
    refresh();
}

void VantrySettingsModel::setPreferenceError(std::optional<std::string> error) {
    preferenceError_ = std::move(error);
    // Published even if the error is the same as before. After a refused change the snapshot is
    // unchanged and refresh() stays silent, so this call is what makes the pane set the clicked
    // check box back to the real value.
    publish();
}

std::uint64_t VantrySettingsModel::addObserver(std::function<void()> observer) {
    // Numbers count upward and are not handed out again after a removal. The observer is not
    // called here, so a new one has to fetch the first state itself.
    const std::uint64_t identifier = nextObserver_++;
    observers_.emplace(identifier, std::move(observer));
    return identifier;
}

void VantrySettingsModel::removeObserver(std::uint64_t identifier) { observers_.erase(identifier); }

void VantrySettingsModel::publish() {
    // A copy: an observer may remove itself or another.
    std::vector<std::uint64_t> identifiers;
    for (const auto& [identifier, observer] : observers_) identifiers.push_back(identifier);
    for (const auto identifier : identifiers) {
        const auto found = observers_.find(identifier);
        if (found == observers_.end()) continue;
        // The function is copied so that an observer that removes itself is not destroyed while it
        // runs.
        const auto observer = found->second;
        observer();
    }
}

// ---------------------------------------------------------------------------------------------
// The updates pane

QString VantrySettingsPane::lastCheckedText(std::optional<double> lastCheck, const std::string& localeName,
                                            const std::string& timeZone) {
    if (!lastCheck) return QStringLiteral("Never");
    // An empty name means the system's locale, taken from Qt in the form language_COUNTRY, which
    // ICU accepts.
    const icu::Locale locale = localeName.empty() ? icu::Locale(QLocale::system().name().toUtf8().constData())
                                                  : icu::Locale(localeName.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    // ICU may fail to create a formatter and return null, which must not be called through.
    if (!format) return QStringLiteral("Never");
    // The formatter takes ownership of the zone, so it is not deleted here. An empty name keeps
    // ICU's default zone.
    if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::UnicodeString formatted;
    // ICU counts in milliseconds since 1970 and lastCheck is in seconds: 86400 becomes 86400000,
    // midnight UTC on 2 January 1970.
    format->format(*lastCheck * 1000.0, formatted);
    std::string utf8;
    formatted.toUTF8String(utf8);
    return text(utf8);
}

std::string VantrySettingsPane::privacyPolicyURL() { return VantryHTTPClient::serviceURL("/privacy.php"); }

VantrySettingsPane::VantrySettingsPane(VantrySettingsModel& model, VantrySettingsConfiguration configuration,
                                       VantryUsageReporting* reporting, std::function<void()> checkForUpdates,
                                       platform::DesktopOpener* opener, QWidget* parent)
    : QWidget(parent), model_(model), configuration_(std::move(configuration)),
      checkForUpdates_(std::move(checkForUpdates)), opener_(opener ? opener : &desktopOpener()) {
    // The rows for the different update providers are all created here, and apply() chooses which
    // are visible. Widgets made without a parent are adopted when their layout is added.
    auto* sections = new QVBoxLayout(this);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(14);

    // Software Updates
    updates_ = new QGroupBox(tr("Software Updates"));
    auto* updateRows = new QFormLayout(updates_);
    updateRows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    version_ = plainLabel({});
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    updateRows->addRow(tr("Installed version"), version_);

    // The switches take the rows' font: only the status caption and the details are smaller.
    automatic_ = new QCheckBox(tr("Automatically check for updates"));
    // clicked is sent for the user's actions but not for setChecked(), so apply() can set the box
    // without calling the model back. With toggled, a refresh could write the setting again.
    connect(automatic_, &QCheckBox::clicked, this, [this](bool checked) { model_.setAutomaticUpdates(checked); });
    automaticRow_ = automatic_;
    updateRows->addRow(automatic_);

    lastCheckedTitle_ = plainLabel(tr("Last checked"));
    lastChecked_ = plainLabel({});
    useSecondaryStyle(lastChecked_);
    updateRows->addRow(lastCheckedTitle_, lastChecked_);

    progress_ = new QProgressBar;
    // Equal minimum and maximum make Qt show a busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 10);
    auto* caption = new CaptionLabel;
    // apply() casts caption_ to CaptionLabel without a check, so it must keep pointing to one.
    caption_ = caption;
    useCaptionFont(caption_);
    useSecondaryStyle(caption_);
    check_ = new QPushButton(tr("Check for Updates\u2026"));
    connect(check_, &QPushButton::clicked, this, [this] {
        if (checkForUpdates_) checkForUpdates_();
    });
    // The caption, item 1, takes the free width and keeps the button at the far edge. While the
    // progress bar is hidden it takes no room and the caption starts at the left.
    checkRow_ = row({progress_, caption_, check_}, 12, 1, 8);
    updateRows->addRow(checkRow_);

    providerText_ = plainLabel({});
    providerText_->setWordWrap(true);
    useSecondaryStyle(providerText_);
    store_ = new QPushButton(tr("Open Store Updates"));
    // The same callback as the check button's. apply() shows one of the two rows at a time, so the
    // caller has to know from the channel which action is meant.
    connect(store_, &QPushButton::clicked, this, [this] {
        if (checkForUpdates_) checkForUpdates_();
    });
    storeRow_ = row({providerText_, store_}, 12, 0, 8);
    updateRows->addRow(storeRow_);
    sections->addWidget(updates_);

    // The maker's news
    news_ = new QGroupBox(tr("Vantry News"));
    auto* newsRows = new QVBoxLayout(news_);
    // Decided once, when the pane is built: later snapshots do not change the wording. Both the
    // configuration and the product must agree before recommendations are mentioned.
    const bool namesRecommendations = configuration_.showsRecommendations && model_.snapshot().permitsRecommendations;
    newsSwitch_ = new QCheckBox(namesRecommendations ? tr("Show Vantry news and app recommendations")
                                                     : tr("Show Vantry announcements"));
    newsSwitch_->setToolTip(namesRecommendations
                                ? tr("Choose whether to show Vantry announcements and recommendations.")
                                : tr("Choose whether to show Vantry announcements."));
    connect(newsSwitch_, &QCheckBox::clicked, this, [this](bool checked) { model_.setAnnouncements(checked); });
    newsRows->addWidget(newsSwitch_);
    sections->addWidget(news_);

    // Privacy
    privacy_ = new QGroupBox(tr("Privacy"));
    auto* privacyRows = new QVBoxLayout(privacy_);
    // Without a reporting object the control is left out, and the group still holds the policy
    // link.
    if (reporting) privacyRows->addWidget(new VantryUsageReportingControl(*reporting));
    // With an empty summary neither the button nor the text is created, so other code must not
    // count on them.
    if (!configuration_.privacySummary.empty()) {
        detailsButton_ = new QToolButton;
        detailsButton_->setText(tr("Privacy Details"));
        detailsButton_->setCheckable(true);
        detailsButton_->setChecked(false);
        detailsButton_->setArrowType(Qt::RightArrow);
        detailsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        detailsButton_->setAutoRaise(true);
        details_ = plainLabel(text(configuration_.privacySummary));
        details_->setWordWrap(true);
        details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        useCaptionFont(details_);
        useSecondaryStyle(details_);
        // Hidden explicitly, because otherwise the text would appear together with the pane
        // although the button is not checked.
        details_->hide();
        // For a checkable button the argument is the new state, so the arrow and the text follow
        // the button without a flag of their own.
        connect(detailsButton_, &QToolButton::clicked, this, [this](bool open) {
            detailsButton_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            details_->setVisible(open);
        });
        privacyRows->addWidget(detailsButton_);
        privacyRows->addWidget(details_);
    }
    policy_ = new QLabel;
    policy_->setTextFormat(Qt::RichText);
    // The label is rich text, so the address and the title are escaped: an & in the address
    // becomes &amp;. Passing both to one arg() call fills the two places at once, so a percent
    // sign in the address cannot be taken for a placeholder.
    policy_->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(text(privacyPolicyURL()).toHtmlEscaped(), tr("Privacy Policy").toHtmlEscaped()));
    // With this off, the label sends linkActivated instead of opening the link itself, and the
    // pane's opener gets the address.
    policy_->setOpenExternalLinks(false);
    policy_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(policy_, &QLabel::linkActivated, this,
            [this](const QString& link) { opener_->openURL(link.toStdString()); });
    privacyRows->addWidget(policy_, 0, Qt::AlignLeading);
    sections->addWidget(privacy_);

    error_ = plainLabel({});
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    useCaptionFont(error_);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error_->setPalette(red);
    sections->addWidget(error_);
    // Takes the leftover height, so the groups stay together at the top.
    sections->addStretch(1);

    // Registered last, because apply() touches widgets from every group above. The model does not
    // call a new observer at once, so the first fill is done by hand.
    observer_ = model_.addObserver([this] { apply(); });
    apply();
}

// The observer captured this pane; left registered, it would be called on a destroyed widget.
VantrySettingsPane::~VantrySettingsPane() { model_.removeObserver(observer_); }

void VantrySettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The services may have changed while the pane was hidden. apply() runs through the observer
    // if the new snapshot differs.
    model_.refresh();
}

void VantrySettingsPane::apply() {
    const VantrySettingsSnapshot& snapshot = model_.snapshot();
    using Provider = VantrySettingsSnapshot::UpdateProvider;
    const bool ours = snapshot.provider == Provider::vantry;
    version_->setText(text(snapshot.version));

    // The update rows for Vantry's own checks and the store row further down are opposites, so one
    // of the two sets is visible.
    automaticRow_->setVisible(ours);
    automatic_->setChecked(snapshot.automaticUpdates);
    lastCheckedTitle_->setVisible(ours);
    lastChecked_->setVisible(ours);
    lastChecked_->setText(lastCheckedText(snapshot.lastCheck));
    checkRow_->setVisible(ours);
    // Inside a hidden row this has no visible effect until the row is shown.
    progress_->setVisible(snapshot.checking);
    // During a check a fixed text replaces the last message; the message returns when a later
    // snapshot says that the check is over.
    static_cast<CaptionLabel*>(caption_)->setFullText(snapshot.checking ? tr("Checking for updates\u2026")
                                                                        : text(snapshot.updateMessage));
    // Holds the whole message, since the caption may have been cut to three lines.
    caption_->setToolTip(text(snapshot.updateMessage));
    check_->setEnabled(!snapshot.checking);

    storeRow_->setVisible(!ours);
    // An external edition shows the explanation without a button.
    store_->setVisible(snapshot.provider == Provider::appStore);
    providerText_->setText(snapshot.provider == Provider::appStore
                               ? tr("Updates are managed by this edition\u2019s store.")
                               : tr("Updates are managed by this edition\u2019s provider."));

    news_->setVisible(snapshot.showsAnnouncements);
    newsSwitch_->setChecked(snapshot.announcementsEnabled);

    const auto& error = model_.preferenceError();
    // A hidden label takes no room, so the pane closes up when the error is cleared.
    error_->setVisible(error.has_value());
    error_->setText(error ? text(*error) : QString());
}

// ---------------------------------------------------------------------------------------------
// The debug pane and the host view

VantryDebugSettingsPane::VantryDebugSettingsPane(std::function<void()> showLog, QWidget* parent) : QWidget(parent) {
    auto* sections = new QVBoxLayout(this);
    sections->setContentsMargins(20, 20, 20, 20);
    auto* diagnostics = new QGroupBox(tr("Diagnostics"));
    auto* rows = new QVBoxLayout(diagnostics);
    auto* explanation = plainLabel(tr("View this app\u2019s local diagnostic log."));
    useSecondaryStyle(explanation);
    button_ = new QPushButton(tr("Show Debug Log\u2026"));
    // The function is moved into the connection, which ends with the pane. An empty function makes
    // the button do nothing.
    connect(button_, &QPushButton::clicked, this, [showLog = std::move(showLog)] {
        if (showLog) showLog();
    });
    // The explanation, item 0, takes the free width and pushes the button to the far edge.
    rows->addWidget(row({explanation, button_}, 12, 0));
    sections->addWidget(diagnostics);
    sections->addStretch(1);
}

VantrySettingsHostView::VantrySettingsHostView(QWidget* content, int preferredHeight, QWidget* parent)
    : QWidget(parent), content_(content), preferredHeight_(preferredHeight) {
    resize(preferredWidth, preferredHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The pane scrolls when a settings window makes the host shorter than the pane.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area fit the pane to its own width, so that wrapped labels rewrap; otherwise
    // the pane would keep its own size.
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the pane, which is deleted with the host. content_ is
    // kept just for measuring.
    scroll->setWidget(content);
    layout->addWidget(scroll);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize VantrySettingsHostView::sizeHint() const { return {preferredWidth, preferredHeight_}; }

int VantrySettingsHostView::fittingHeight() const {
    // Wrapped labels make the height depend on the width, so it is measured at the preferred width
    // when the layout supports that, and taken from the size hint otherwise.
    const int needed =
        content_->hasHeightForWidth() ? content_->heightForWidth(preferredWidth) : content_->sizeHint().height();
    // With a preferred height of 500, a pane that needs 320 gives 320, and one that needs 700
    // gives 500 and scrolls. Zero or a negative value means no usable measure, and the preferred
    // height is used.
    return needed > 0 ? std::min(needed, preferredHeight_) : preferredHeight_;
}

// No minimum height, so a settings window may make the host as short as it likes and the scroll
// area takes up the difference; the width is held at the preferred one.
QSize VantrySettingsHostView::minimumSizeHint() const { return {preferredWidth, 0}; }
