/*
 * Turns a pet's care state into menu rows: a score line, and a grid of labelled percentage bars
 * with warning marks. careMetersPresentation() and careScorePresentation() first reduce the state
 * to plain values, and the widgets then show those. The table meterRows ties both halves together:
 * it sets the order of the meters, and its identifiers let CareMetersView::refresh() find the
 * value for each bar it built. The MenuCustomRow classes hold the data and make a widget from it
 * when asked.
 */
#include "app/ui/CareMeterRows.h"

#include "app/ui/NativeMenuBuilder.h"
#include "app/ui/SettingsLayout.h"

#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tumbletoe {
namespace {

// The needs list does not own its strings. It stays valid because the rows are built in place in a
// namespace-scope table, whose backing arrays last as long as the table.
struct MeterRow {
    std::string_view identifier;
    std::string_view title;
    std::initializer_list<std::string_view> needs;
};

// Order here is display order. The identifiers are passed to state.value(), and the last column
// names the needs that flag a row, so "affection" or "play" flags Happiness. The first two rows
// list none because they are judged by their raw fullness.
const MeterRow meterRows[] = {
    {"bladderFullness", "Bladder", {}},
    {"bowelFullness", "Bowels", {}},
    {"happiness", "Happiness", {"affection", "play"}},
    {"health", "Health", {"health"}},
    {"food", "Food", {"food"}},
    {"water", "Water", {"water"}},
    {"energy", "Energy", {"energy"}},
    {"cleanliness", "Cleanliness", {"litter"}},
};

// Marks the meters that exist for dogs alone and follow their own rules for flag and text.
bool fullness(std::string_view identifier) { return identifier == "bladderFullness" || identifier == "bowelFullness"; }

// Gives a null pixmap when the symbol cannot be had; refresh() then hides the marks.
QPixmap markPixmap(const QPalette& palette) {
    auto image = NativeMenuBuilder::symbolImage("exclamationmark.triangle.fill", "Needs attention", 11);
    if (!image) return {};
    const QImage drawn = image->render(2, palette.color(QPalette::WindowText));
    return QPixmap::fromImage(drawn);
}

QLabel* symbolLabel(std::string_view name, double size, const QColor& color) {
    auto* label = new QLabel;
    label->setFixedSize(int(size), int(size));
    if (auto image = NativeMenuBuilder::symbolImage(name, "", size))
        label->setPixmap(QPixmap::fromImage(image->render(2, color)));
    return label;
}

// A one-line label that cuts its text at the tail, with an ellipsis, to the width it is given.
class TailElidedLabel final : public QLabel {
public:
    explicit TailElidedLabel(const QString& text) : full_(text) {
        setTextFormat(Qt::PlainText);
        // The accessible name keeps the full text, however much of it is cut on screen.
        setAccessibleName(text);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut from full_ and not from the text on show, so that widening the label brings the lost
        // characters back. Setting an unchanged text is avoided, as it could ask for another
        // layout.
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
        if (shown != text()) setText(shown);
    }

private:
    QString full_;
};

} // namespace

// Produces the values the menu shows without touching a widget, so two results can be compared for
// equality.
CareMetersPresentation careMetersPresentation(const CompanionCareState& state, const CompanionCareSummary& summary,
                                              CompanionSpecies species) {
    CareMetersPresentation result;
    if (auto priority = summary.menuPriority(species)) result.careLine = priority->caption;
    // The transparent comparator lets count() below take a string_view without building a string.
    std::set<std::string, std::less<>> needs;
    std::string_view rest = summary.needKey;
    // Splits the comma-separated key: "food,,water" gives food and water, since empty pieces are
    // dropped. A missing comma makes the piece the whole rest and ends the loop.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        if (!piece.empty()) needs.emplace(piece);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    for (const MeterRow& row : meterRows) {
        if (fullness(row.identifier) && species != CompanionSpecies::dog) continue;
        CareMeterPresentation meter;
        meter.identifier = std::string(row.identifier);
        meter.value = state.value(row.identifier);
        if (fullness(row.identifier)) {
            const double raw = row.identifier == "bladderFullness" ? state.bladderFullness : state.bowelFullness;
            // Compares the stored fullness, not the value put on the row: 75 is flagged and 74.9
            // is not. Nothing is flagged here while the summary is inactive.
            meter.flagged = summary.active && raw >= 75;
        } else {
            meter.flagged = std::any_of(row.needs.begin(), row.needs.end(),
                                        [&](std::string_view need) { return needs.count(need) > 0; });
        }
        meter.title =
            species == CompanionSpecies::human && row.identifier == "water" ? "Bottle" : std::string(row.title);
        meter.text = meter.title + "  " + std::to_string(meter.value) + "%";
        if (fullness(row.identifier)) meter.text += " full";
        // Extends the visible text, as in "Food  20%, needs attention", so the mark's meaning is
        // not carried by the image alone.
        meter.accessibleName = meter.text + (meter.flagged ? ", needs attention" : "");
        meter.barAccessibleName = std::string(row.title);
        result.meters.push_back(std::move(meter));
    }
    return result;
}

void paintCareMeterBar(QPainter& painter, const QRectF& bounds, int percentage, const CareMeterBarLook& look) {
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(bounds.width() > 0) || !(bounds.height() > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double r = bounds.height() / 2;
    QColor track = look.label;
    track.setAlphaF(0.19f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(bounds, r, r);
    painter.fillPath(trackPath, track);
    // 130 draws a full bar, and -5 draws the track alone.
    const double f = std::clamp(percentage, 0, 100) / 100.0;
    if (f > 0) {
        const double width = f * bounds.width();
        // At 25 % of a bar 120 wide the fill is 30 wide: from 0 to 30, or from 90 to 120 in a
        // right-to-left layout.
        const QRectF fill(look.rightToLeft ? bounds.right() - width : bounds.left(), bounds.top(), width,
                          bounds.height());
        // A fill narrower than the bar's height gets a smaller radius: 2 % of 120 is 2.4 wide, so
        // 1.2 instead of 3.
        const double radius = std::min(width / 2, r);
        QPainterPath fillPath;
        fillPath.addRoundedRect(fill, radius, radius);
        painter.fillPath(fillPath, look.accent);
    }
    if (look.highContrast) {
        // The outline is inset by half its one-point pen to stay inside the bounds, and its radius
        // shrinks by the same half.
        const double radius = std::max(r - 0.5, 0.0);
        painter.setPen(QPen(look.label, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    painter.restore();
}

CareMeterBar::CareMeterBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setAccessibleName(title);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The value is stored as given and limited when painted, so percentage() can report 130 while the
// bar looks full.
bool CareMeterBar::setPercentage(int percentage) {
    if (percentage == percentage_) return false;
    percentage_ = percentage;
    setAccessibleDescription(QStringLiteral("%1%").arg(percentage));
    update();
    return true;
}

void CareMeterBar::setHighContrast(bool on) {
    if (on == highContrast_) return;
    highContrast_ = on;
    update();
}

// The look is read from the widget at each paint, so a changed palette or layout direction shows
// at the next one.
void CareMeterBar::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter painter(this);
    CareMeterBarLook look;
    look.label = palette().color(QPalette::WindowText);
    look.accent = palette().color(QPalette::Highlight);
    look.rightToLeft = layoutDirection() == Qt::RightToLeft;
    look.highContrast = highContrast_;
    paintCareMeterBar(painter, QRectF(rect()), percentage_, look);
}

// Builds the cells once, for a dog or for another species, with no values in them; refresh() must
// follow to fill them.
CareMetersView::CareMetersView(bool compact, bool dog, QWidget* parent) : QWidget(parent) {
    QFont lineFont = font();
    lineFont.setPointSizeF(13 * 0.75);
    lineFont.setWeight(QFont::DemiBold);
    careLine_ = SettingsLayout::label(QString(), lineFont);
    careLine_->hide();
    auto* stack = new QVBoxLayout(this);
    const int inset = compact ? 18 : 0;
    // In the compact form these margins leave 16 points at the sides and 12 above and below
    // between the contents and the box of boxRect().
    stack->setContentsMargins(compact ? 32 : 0, inset, compact ? 32 : 0, inset);
    stack->setSpacing(10);
    stack->addWidget(careLine_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);
    QFont small = font();
    small.setPointSizeF(11 * 0.75);
    int index = 0;
    for (const MeterRow& row : meterRows) {
        if (fullness(row.identifier) && !dog) continue;
        auto* cell = new QVBoxLayout;
        cell->setSpacing(3);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        Meter meter;
        meter.identifier = std::string(row.identifier);
        meter.label = SettingsLayout::label(QString::fromUtf8(row.title.data(), qsizetype(row.title.size())), small);
        meter.mark = new QLabel;
        meter.mark->setFixedSize(11, 11);
        // Fits the pixmap to the fixed 11-point square, whatever its pixel size.
        meter.mark->setScaledContents(true);
        meter.mark->setAccessibleName(QStringLiteral("Needs attention"));
        meter.mark->hide();
        line->addWidget(meter.label);
        line->addWidget(meter.mark);
        line->addStretch(1);
        meter.bar = new CareMeterBar(QString::fromUtf8(row.title.data(), qsizetype(row.title.size())));
        cell->addLayout(line);
        cell->addWidget(meter.bar);
        // Fills the grid row by row: index 2 goes to row 1, column 0. The index advances for
        // meters that are kept, so leaving out the two fullness meters makes no gap.
        grid->addLayout(cell, index / 2, index % 2);
        meters_.push_back(meter);
        ++index;
    }
    compact_ = compact;
    if (compact) {
        setMinimumWidth(336);
        setAccessibleName(QStringLiteral("Real Tumbletoe needs"));
    } else {
        setFixedWidth(640);
    }
}

// Updates the existing labels, marks and bars in place. The species should agree with the dog flag
// given to the constructor, because no cells are added or removed here.
void CareMetersView::refresh(const CompanionCareState& state, const CompanionCareSummary& summary,
                             CompanionSpecies species) {
    const CareMetersPresentation presentation = careMetersPresentation(state, summary, species);
    careLine_->setText(QString::fromStdString(presentation.careLine));
    careLine_->setVisible(!presentation.careLine.empty());
    // Drawn anew at each refresh, in the text colour of the current palette.
    const QPixmap mark = markPixmap(palette());
    for (Meter& meter : meters_) {
        auto shown = std::find_if(presentation.meters.begin(), presentation.meters.end(),
                                  [&](const CareMeterPresentation& p) { return p.identifier == meter.identifier; });
        // Matching goes by identifier, not position. A cell without a value in the presentation
        // keeps what it showed before.
        if (shown == presentation.meters.end()) continue;
        meter.label->setText(QString::fromStdString(shown->text));
        meter.label->setAccessibleName(QString::fromStdString(shown->accessibleName));
        if (shown->flagged && !mark.isNull()) meter.mark->setPixmap(mark);
        meter.mark->setVisible(shown->flagged && !mark.isNull());
        meter.bar->setPercentage(shown->value);
    }
    // Showing or hiding the care line changes the height needed, so the view is resized to its
    // contents at the end.
    adjustSize();
}

// A view 336 wide gets a box 304 wide. The other form returns an empty rectangle, on which
// paintEvent() draws nothing.
QRect CareMetersView::boxRect() const { return compact_ ? rect().adjusted(16, 6, -16, -6) : QRect(); }

// The box: a faint rounded panel with a hairline edge, both in shades of the label colour, so it
// reads on light and dark menus alike.
void CareMetersView::paintEvent(QPaintEvent*) {
    const QRect box = boxRect();
    if (box.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.16f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // The half-point inset keeps the one-point edge within the box, where it would otherwise
    // straddle the border.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

void CareMetersView::setHighContrast(bool on) {
    for (Meter& meter : meters_) meter.bar->setHighContrast(on);
}

CareScorePresentation careScorePresentation(const std::string& name, const CompanionCareState& state) {
    CareScorePresentation result;
    result.name = name;
    // The cast picks the unsigned 64-bit overload of toString(), which groups digits by the system
    // locale: 1234 reads "1,234" in US English.
    result.points = QLocale::system().toString(qulonglong(state.familyLovePoints)).toStdString();
    result.accessibleName = name + ", " + state.familyLoveCaption();
    return result;
}

// Lays out the row once from the given values; there is no refresh, so a new score needs a new
// row.
CareScoreRow::CareScoreRow(const CareScorePresentation& presentation, QWidget* parent) : QWidget(parent) {
    setAccessibleName(QString::fromStdString(presentation.accessibleName));
    setMinimumSize(336, 25);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 0, 22, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel("pawprint", 16, palette().color(QPalette::Disabled, QPalette::WindowText)));
    auto* name = new TailElidedLabel(QString::fromStdString(presentation.name));
    // With its width hint ignored, a long name cannot widen the row. The stretch of 1 gives the
    // label the space left over, and its resize handler cuts the text to fit.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    row->addSpacing(12);
    auto* points = new QLabel(QString::fromStdString(presentation.points));
    points->setTextFormat(Qt::PlainText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setWeight(QFont::Medium);
    points->setFont(digits);
    row->addWidget(points);
    row->addSpacing(-2);
    row->addWidget(symbolLabel("heart.fill", 14, QColor(255, 59, 48)));
    // Comes last because findChildren() sees just the widgets already added. Mouse events pass
    // through them to the row.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QWidget* CareScoreMenuRow::makeWidget() const { return new CareScoreRow(presentation); }

// The widget is filled from the values held by the row before it is handed out, and has no parent
// yet. The species decides which cells are built and which values fill them, so the two agree.
QWidget* CareMetersMenuRow::makeWidget() const {
    auto* view = new CareMetersView(true, species == CompanionSpecies::dog);
    view->setHighContrast(highContrast);
    view->refresh(state, summary, species);
    return view;
}

} // namespace tumbletoe
