/*
 * Lays out a settings pane as a scrolling form of grouped rows and works out how high its window
 * should be. A pane's view() builds sections, then a SettingsGroupedFormModel that measures their
 * views, then the form that shows them. When refresh() finds other sizes, onChange makes the form
 * update groups and galleries and report its extent, which travels through the pane to the host's
 * layoutDidChange. The host combines estimate and extent in fittingContentSize(). Callbacks hold
 * the pane weakly, as the form could report while it goes.
 */
#include "app/ui/SettingsPaneKit.h"

#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace {

constexpr double galleryCellWidth = 108;

// At least one column, which also keeps the division in rowHeight() from dividing by zero. A width
// of 576 gives 5.
int galleryColumns(double rowWidth) { return std::max(1, static_cast<int>(std::floor(rowWidth / galleryCellWidth))); }

// A control takes its height rounded up, at least 1, or 24 when it is not finite. A gallery takes
// 96 per row: 7 pictures in 5 columns make (7 - 1) / 5 + 1 = 2 rows, so 88 x 2 + 8 + 8 = 192. An
// empty gallery counts as one row.
double rowHeight(const SettingsFormRowSize& size, double rowWidth) {
    if (size.kind == SettingsFormRowSize::Kind::control)
        return std::isfinite(size.height) ? std::max(std::ceil(size.height), 1.0) : 24.0;
    const int rows = (std::max(size.count, 1) - 1) / galleryColumns(rowWidth) + 1;
    return 88.0 * rows + 8.0 * (rows - 1) + 8;
}

// A cast across to the gallery interface; null for an ordinary widget and for a null pointer.
const SettingsGalleryRow* gallery(const QWidget* view) { return dynamic_cast<const SettingsGalleryRow*>(view); }

} // namespace

QWidget* settingsLabelledRow(const QString& title, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumWidth(128); // wider only when the title would not fit
        // A mnemonic in the title moves the focus to the control.
        label->setBuddy(control);
        layout->addWidget(label);
    }
    layout->addWidget(control, 1);
    return row;
}

double SettingsFormRowSize::rowWidth(std::optional<double> width) {
    // An unknown or infinite width counts as 576, which is the row width of a 640 window less 64;
    // known ones are held between 1 and 640.
    if (!width || !std::isfinite(*width)) return 576;
    return std::clamp(*width, 1.0, 640.0);
}

QSizeF SettingsFormRowSize::fittingSize(std::optional<double> width) const {
    const double w = rowWidth(width);
    return {w, rowHeight(*this, w)};
}

// Measures the visible views afresh and replaces the sizes only if something differs. A hidden
// view gets no entry, and that absence is what showSizes() and preferredHeight() go by.
bool SettingsGroupedFormModel::refresh() {
    RowSizes measured;
    for (const SettingsFormSection& section : sections_) {
        if (section.isHidden) continue;
        for (const QWidget* view : section.views) {
            // Hidden by the pane, not merely not shown yet.
            if (!view || (view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
            // A gallery is noted by its count, because its height depends on a width that is not
            // known here.
            if (const auto* row = gallery(view))
                measured.emplace(view, SettingsFormRowSize::appearances(row->appearanceCount()));
            else
                measured.emplace(view, SettingsFormRowSize::control(view->sizeHint().height()));
        }
    }
    if (measured == rowSizes_) return false;
    rowSizes_ = std::move(measured);
    // Runs after the new sizes are stored, since the form reads them back from the model.
    if (onChange) onChange();
    return true;
}

double SettingsGroupedFormModel::preferredHeight(double windowWidth) const {
    return preferredHeight(sections_, rowSizes_, windowWidth);
}

// Adds 24 for the form, 34 for each section with a measured row, and 14 for each row. In a 640
// window a single section holding a gallery of 7 comes to 24 + 34 + 192 + 14 = 264; a single
// 24-high control comes to 96 and is raised to 180.
double SettingsGroupedFormModel::preferredHeight(const std::vector<SettingsFormSection>& sections,
                                                 const RowSizes& rowSizes, double windowWidth) {
    if (sections.empty()) return 180;
    const double width = SettingsFormRowSize::rowWidth(windowWidth - 64);
    double total = 24;
    for (const SettingsFormSection& section : sections) {
        double rows = 0;
        bool any = false;
        for (const QWidget* view : section.views) {
            const auto found = rowSizes.find(view);
            if (found == rowSizes.end()) continue;
            any = true;
            rows += rowHeight(found->second, width) + 14;
        }
        if (any) total += 34 + rows;
    }
    return std::max(std::ceil(total), 180.0);
}

SettingsGroupedForm::SettingsGroupedForm(SettingsGroupedFormModel& model,
                                         std::function<void(const SettingsScrollExtent&)> report)
    : model_(model), report_(std::move(report)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document_ = new QWidget;
    auto* column = new QVBoxLayout(document_);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(12);
    for (const SettingsFormSection& section : model_.sections()) {
        auto* group = new QGroupBox(section.title);
        auto* rows = new QVBoxLayout(group);
        rows->setSpacing(10);
        for (QWidget* view : section.views) rows->addWidget(view);
        // Groups start hidden, and showSizes() reveals those with a measured view. groups_ keeps
        // the order of the sections, as the two are matched by index.
        group->setVisible(false);
        column->addWidget(group);
        groups_.push_back(group);
    }
    column->addStretch(1);
    setWidget(document_);
    // The content can grow or shrink without the form being resized; the scroll range then changes
    // and the extent is reported from here.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { reportExtent(); });
}

// The order matters: group visibility and gallery heights settle first, then the document takes
// its size, and only then is its extent measured.
void SettingsGroupedForm::showSizes() {
    const auto& sizes = model_.rowSizes();
    const auto& sections = model_.sections();
    for (std::size_t index = 0; index < groups_.size() && index < sections.size(); ++index) {
        const auto& views = sections[index].views;
        const bool shown =
            std::any_of(views.begin(), views.end(), [&](const QWidget* view) { return sizes.count(view) > 0; });
        groups_[index]->setVisible(shown);
    }
    sizeGalleries();
    document_->adjustSize();
    reportExtent();
}

void SettingsGroupedForm::sizeGalleries() {
    // Takes off the same 64 as preferredHeight(), so that the galleries shown and the estimate use
    // equal columns.
    const double width = SettingsFormRowSize::rowWidth(viewport()->width() - 64);
    for (const auto& [view, size] : model_.rowSizes()) {
        if (size.kind != SettingsFormRowSize::Kind::appearances) continue;
        auto* row = const_cast<QWidget*>(view);
        const int height = static_cast<int>(size.fittingSize(width).height());
        // Skipped when the height already fits, so that a resize does not keep setting off new
        // layouts.
        if (row->minimumHeight() != height || row->maximumHeight() != height) row->setFixedHeight(height);
    }
}

void SettingsGroupedForm::reportExtent() {
    // The document's own height, not the height the scroll area stretches it to.
    const QWidget* content = widget();
    if (!content) return;
    const int width = viewport()->width();
    // Wrapped labels make the height depend on the width, so it is asked for at the viewport's
    // width when the layout supports that.
    const int natural = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    SettingsScrollExtent extent{QSizeF(viewport()->size()), static_cast<double>(natural)};
    // A report may lead the window to resize and so come back here; an unchanged extent ends that
    // round.
    if (reported_ == extent) return;
    reported_ = extent;
    if (report_) report_(extent);
}

void SettingsGroupedForm::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    sizeGalleries();
    reportExtent();
}

SettingsPaneController::SettingsPaneController(CompanionSettingsEdits& companion)
    : companion(companion), self_(std::make_shared<SettingsPaneController*>(this)) {}

SettingsPaneController::~SettingsPaneController() { *self_ = nullptr; }

// Built at the first call and kept. onChange is set before the first measuring, because the groups
// stay hidden until showSizes() has run.
QWidget* SettingsPaneController::view() {
    if (view_) return view_.get();
    sections_.clear();
    buildContent();
    formModel_ = std::make_unique<SettingsGroupedFormModel>(sections_);
    std::weak_ptr<SettingsPaneController*> weak = self_;
    auto* form = new SettingsGroupedForm(*formModel_, [weak](const SettingsScrollExtent& extent) {
        // The lock fails once the pane's self_ is gone, and the inner pointer is null from the
        // start of its destructor; either way a late report is dropped.
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->scrollExtent_ = extent;
        if ((*self)->scrollExtentDidChange) (*self)->scrollExtentDidChange();
    });
    form_ = form;
    formModel_->onChange = [form] { form->showSizes(); };
    form->resize(640, 360);
    view_.reset(form);
    refresh();
    formModel_->refresh();
    return view_.get();
}

// Values are refreshed before measuring, as they may change size hints or hide views. Before
// view() has built anything there is nothing to do.
void SettingsPaneController::refreshForForm() {
    if (!view_) return;
    refresh();
    formModel_->refresh();
}

// Until the view exists there is nothing to measure, and 360, the form's initial height, stands
// in.
double SettingsPaneController::groupedPreferredHeight(double width) const {
    return formModel_ ? formModel_->preferredHeight(width) : 360;
}

void SettingsPaneController::artworkLoaded(const std::string&) {}

SettingsPaneHost::SettingsPaneHost(std::unique_ptr<SettingsPaneController> pane, std::function<void()> helpAction)
    : pane_(std::move(pane)), helpAction_(std::move(helpAction)) {
    build();
}

SettingsPaneHost::SettingsPaneHost(std::unique_ptr<QWidget> content, double preferredHeight,
                                   std::function<void()> helpAction)
    : content_(content.release()), preferredHeight_(preferredHeight), helpAction_(std::move(helpAction)) {
    build();
}

SettingsPaneHost::~SettingsPaneHost() {
    // The pane's view goes with the pane; take it out first so the two owners never meet.
    if (pane_ && content_) content_->setParent(nullptr);
}

void SettingsPaneHost::build() {
    resize(640, 360);
    help_ = new QToolButton;
    help_->setText(QStringLiteral("?"));
    help_->setAutoRaise(false);
    help_->setToolTip(QStringLiteral("Pemberfold Tumbletoe Help"));
    help_->setAccessibleName(QStringLiteral("Pemberfold Tumbletoe Help"));
    connect(help_, &QToolButton::clicked, this, [this] { openHelp(); });
    if (pane_) {
        pane_->scrollExtentDidChange = [this] {
            if (layoutDidChange) layoutDidChange();
        };
        content_ = pane_->view();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(8);
    column->addWidget(content_, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 20, 0);
    row->addStretch(1);
    row->addWidget(help_);
    column->addLayout(row);
}

// The estimate of the previous call goes into the request, and the new one is stored with its
// width only after the answer has been worked out.
SettingsContentFitting::Answer SettingsPaneHost::fittingContentSize(double width, bool startingPane) {
    SettingsContentFitting::Request request;
    request.width = width;
    request.startingPane = startingPane;
    request.helpHeight = help_->sizeHint().height();
    request.contentHeight = pane_ ? pane_->groupedPreferredHeight(width) : preferredHeight_;
    request.lastEstimate = lastEstimate_;
    request.hostWidth = this->width();
    request.hostHeight = height();
    request.measurement = scrollMeasurement();
    const auto answer = SettingsContentFitting::contentHeight(request);
    lastEstimate_ = std::pair(width, answer.estimate);
    return answer;
}

// Prefers the extent the form reported, provided its viewport is within 1 of the content's present
// size; an older one is passed over. A viewport of 360 and a document of 500 give a travel of 140.
std::optional<SettingsContentFitting::ScrollMeasurement> SettingsPaneHost::scrollMeasurement() {
    if (pane_ && pane_->scrollExtent()) {
        const SettingsScrollExtent& extent = *pane_->scrollExtent();
        const QSize bounds = content_->size();
        if (std::isfinite(extent.documentHeight) && extent.documentHeight > 0 && extent.viewport.height() > 0 &&
            std::abs(extent.viewport.height() - bounds.height()) <= 1 &&
            std::abs(extent.viewport.width() - bounds.width()) <= 1)
            return SettingsContentFitting::ScrollMeasurement{
                extent.viewport.height(), extent.documentHeight,
                std::max(extent.documentHeight - extent.viewport.height(), 0.0)};
    }
    QAbstractScrollArea* scroll = formScrollView(content_);
    if (!scroll) return std::nullopt;
    const double viewport = scroll->viewport()->height();
    const QScrollBar* bar = scroll->verticalScrollBar();
    const double travel = bar ? bar->maximum() - bar->minimum() : 0;
    if (!(viewport > 0)) return std::nullopt;
    // The scroll range cannot tell how much shorter than the viewport the content is: with no
    // travel, the document counts as exactly as high as the viewport.
    return SettingsContentFitting::ScrollMeasurement{viewport, viewport + travel, travel};
}

QAbstractScrollArea* SettingsPaneHost::formScrollView(QWidget* view) {
    // A gallery is a scroll area too, so it is ruled out before the cast below, or its viewport
    // would be taken for the form's.
    if (!view || gallery(view)) return nullptr;
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(view)) return scroll;
    // Searches depth first. Children that are not widgets, such as layouts, become null in the
    // cast and end at the first check.
    for (QObject* child : view->children()) {
        if (auto* found = formScrollView(qobject_cast<QWidget*>(child))) return found;
    }
    return nullptr;
}

void SettingsPaneHost::openHelp() {
    if (helpAction_) helpAction_();
}

void SettingsPaneHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layoutDidChange) layoutDidChange();
}

} // namespace tumbletoe
