/*
 * Shows the care journal as a list in a window that outlives its closing, and keeps the window's
 * size between runs. refresh() is the way in for data: it compares the new state with the copies
 * held here and calls rebuild() when the entries differ, which makes all rows anew and picks the
 * list or the empty page. Geometry takes another path: move and resize events restart a
 * single-shot timer whose timeout calls saveFrame(), and the constructor reads the saved text
 * back.
 */
#include "app/ui/CareJournalWindow.h"

#include "app/care/CareCalendar.h"
#include "app/ui/NativeMenuBuilder.h"
#include "framework/foundation/VantryPreferences.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace tumbletoe {

// Asks ICU for the locale's best pattern for the wanted fields instead of fixing their order; the
// "j" in the skeleton stands for the locale's preferred hour cycle. A failure in any of the
// checked ICU steps gives an empty string.
std::string careJournalTimeText(double timestamp, const std::string& localeID, const std::string& zoneID) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeID.empty() ? CareCalendar::currentLocaleID().c_str() : localeID.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMdjmm"), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    // The format takes ownership of the new zone. With an empty zoneID it keeps ICU's default
    // zone.
    if (!zoneID.empty()) format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    icu::UnicodeString text;
    // UDate counts milliseconds and the timestamp seconds, so 1.5 becomes 1500.
    format.format(UDate(timestamp * 1000.0), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The window: closing hides it; its frame is kept a moment after the last move or resize (a drag
// sends many), and at once when it closes.
class CareJournalWindowController::Window final : public QWidget {
public:
    explicit Window(CareJournalWindowController& owner) : owner_(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Stopped first, so that a pending timeout does not save the same frame again after the
        // close.
        owner_.saveTimer_->stop();
        owner_.saveFrame();
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Geometry set while the window is hidden, as in the constructor, starts no save. While it
        // is visible each event restarts the 500 ms wait, so a drag is saved once it pauses.
        if (isVisible()) owner_.saveTimer_->start();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (isVisible()) owner_.saveTimer_->start();
    }

private:
    CareJournalWindowController& owner_;
};

namespace {

// Text is fixed to plain so that a pet name containing markup characters appears as typed. A
// pointSize of 0 keeps the default font size.
QLabel* plainLabel(const QString& text, double pointSize, bool secondary, bool bold = false) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (pointSize > 0) font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

CareJournalWindowController::CareJournalWindowController(VantryPreferences* preferences)
    : preferences_(preferences), window_(new Window(*this)) {
    Window& window = *window_;
    saveTimer_ = new QTimer(&window);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(500);
    QObject::connect(saveTimer_, &QTimer::timeout, &window, [this] { saveFrame(); });
    window.setWindowTitle(QStringLiteral("Care Journal"));
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    window.setMinimumSize(390, 230);
    window.resize(540, 410);

    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bondLabel_ = plainLabel(QString(), 0, false, true);
    bondLabel_->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(bondLabel_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    pages_ = new QStackedWidget;
    list_ = new QListWidget;
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    pages_->addWidget(list_);

    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* book = new QLabel;
    book->setAlignment(Qt::AlignCenter);
    if (auto image = NativeMenuBuilder::symbolImage("book", "", 28))
        book->setPixmap(QPixmap::fromImage(image->render(2, book->palette().color(QPalette::PlaceholderText))));
    emptyLayout->addWidget(book);
    emptyLayout->addSpacing(8);
    emptyText_ = plainLabel(QStringLiteral("Your first care action will appear here."), 0, true);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch(1);
    pages_->addWidget(empty);
    // Page 0 is the list and page 1 the empty text, by the order in which they were added;
    // rebuild() relies on the same numbers. The empty page stands until entries arrive.
    pages_->setCurrentIndex(1);
    layout->addWidget(pages_, 1);

    // The saved size, then centred on the screen.
    if (preferences_) {
        // The text is "x y width height": "690 315 540 410" gives 540 by 410, and the position is
        // not used. Fewer than four parts, or a size that is not a positive number (toInt() gives
        // 0 for unreadable text), leaves the default size.
        const QStringList parts =
            qt(preferences_->string(framePreference, "")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 4) {
            const int width = parts[2].toInt(), height = parts[3].toInt();
            if (width > 0 && height > 0) window.resize(width, height);
        }
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred after the size is settled, in the area left free by panels. On a free area of
        // 1920 by 1040 at the origin, a 540 by 410 window goes to (690, 315).
        QRect frame(QPoint(0, 0), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// The body runs before the members are destroyed, so the window and its timer can still be used
// here.
CareJournalWindowController::~CareJournalWindowController() {
    // A change still waiting to be kept is kept now.
    if (saveTimer_->isActive()) saveFrame();
}

QWidget* CareJournalWindowController::window() const { return window_.get(); }

// Entries and bond are compared separately, so a new bond caption alone changes its label and
// leaves the list rows in place.
void CareJournalWindowController::refresh(const CompanionCareState& state) {
    if (entries_ != state.journal) {
        entries_ = state.journal;
        rebuild();
    }
    const std::string bond = state.bondCaption();
    if (bond_ != bond) {
        bond_ = bond;
        bondLabel_->setText(qt(bond_));
    }
}

void CareJournalWindowController::rebuild() {
    ++rebuilds_;
    list_->clear();
    // Walked backwards: the last entry of the journal becomes the top row.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 6, 12, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = plainLabel(qt(entry->title()), 0, false);
        QLabel* name = plainLabel(qt(entry->name), 8, true);
        texts->addWidget(title);
        texts->addWidget(name);
        line->addLayout(texts);
        line->addStretch(1);
        QLabel* time = plainLabel(qt(careJournalTimeText(entry->timestamp)), 9, true);
        line->addWidget(time, 0, Qt::AlignTop);
        // Constructing the item with the list appends it at once, which setItemWidget() below
        // needs.
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(entry->id));
        // The row's text lives in a separate widget, so the item itself carries the title, name
        // and time for screen readers.
        item->setData(Qt::AccessibleTextRole, title->text() + ", " + name->text() + ", " + time->text());
        // Taken after the labels are in the layout, because an item does not get its height from
        // the widget set on it.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    pages_->setCurrentIndex(entries_.empty() ? 1 : 0);
}

// Showing a window that is already open does not bring it forward, hence the raise and the
// activation.
void CareJournalWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CareJournalWindowController::close() { window_->close(); }

// Writes the four numbers in the order the constructor reads them. geometry() leaves out the title
// bar and borders, which matches the resize() that restores the size. An unchanged text is not
// written again.
void CareJournalWindowController::saveFrame() {
    if (!preferences_) return;
    const QRect frame = window_->geometry();
    const std::string text = QStringLiteral("%1 %2 %3 %4")
                                 .arg(frame.x())
                                 .arg(frame.y())
                                 .arg(frame.width())
                                 .arg(frame.height())
                                 .toStdString();
    if (preferences_->string(framePreference, "") != text)
        preferences_->set(platform::PropertyListValue(text), framePreference);
}

} // namespace tumbletoe
