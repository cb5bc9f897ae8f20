/*
 * Builds a checkbox with a disclosure and a save warning, and keeps them in step with the
 * reporting instance. A click goes through changed() to setEnabled(), and refresh() then reads the
 * state back, so the box shows what the instance holds rather than what was clicked. The
 * registered observer runs the same refresh().
 */
#include "framework/foundation/windows/VantryUsageReportingControl.h"

#include "framework/foundation/VantryUsageReporting.h"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The caption font: the widget's font a little smaller.
void useCaptionFont(QLabel* label) {
    QFont font = label->font();
    // pointSizeF() is -1 for a font sized in pixels, hence the fixed 9. A 10 point font becomes
    // 8.5.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 9);
    label->setFont(font);
}

} // namespace

VantryUsageReportingControl::VantryUsageReportingControl(VantryUsageReporting& reporting, QWidget* parent)
    : QWidget(parent), reporting_(reporting) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    rows->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Leaves the row pointers null and observer_ at 0, which refresh() and the destructor test
    // for.
    if (!reporting_.isAvailable()) return;

    toggle_ = new QCheckBox(tr("Share app usage statistics"), this);
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() cannot come back here
    // as a user's change.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool checked) { changed(checked); });
    rows->addWidget(toggle_);

    disclosure_ = new QLabel(this);
    disclosure_->setTextFormat(Qt::PlainText);
    disclosure_->setText(QString::fromStdString(reporting_.disclosure()));
    disclosure_->setWordWrap(true);
    useCaptionFont(disclosure_);
    QPalette secondary = disclosure_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::Disabled, QPalette::WindowText));
    disclosure_->setPalette(secondary);
    rows->addWidget(disclosure_);

    warning_ = new QLabel(tr("Reporting is stopped for this session. The setting could not be saved."), this);
    warning_->setTextFormat(Qt::PlainText);
    warning_->setWordWrap(true);
    useCaptionFont(warning_);
    QPalette red = warning_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    warning_->setPalette(red);
    rows->addWidget(warning_);

    observer_ = reporting_.addObserver([this] { refresh(); });
    refresh();
}

VantryUsageReportingControl::~VantryUsageReportingControl() {
    // The observer captures this, so it must not outlive the control.
    if (observer_) reporting_.removeObserver(observer_);
}

void VantryUsageReportingControl::changed(bool enabled) {
    const bool saved = reporting_.setEnabled(enabled);
    saveFailed_ = !saved;
    // Needed even if the observer already ran inside setEnabled(), because saveFailed_ was still
    // the old value then.
    refresh();
}

void VantryUsageReportingControl::refresh() {
    if (!toggle_) return;
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(reporting_.isEnabled());
    warning_->setHidden(!saveFailed_);
}
