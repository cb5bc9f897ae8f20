/*
 * Installs itself as the alert presenter on construction and puts back the one install() returned
 * on destruction, so nested instances must end in reverse order.
 */
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"

RecordingAlertPresenter::RecordingAlertPresenter() : previous_(VantryAlertPresenter::install(this)) {}

RecordingAlertPresenter::~RecordingAlertPresenter() { VantryAlertPresenter::install(previous_); }

void RecordingAlertPresenter::present(const QString& message, const QString& informative, QWidget* window) {
    alerts.push_back({message, informative, window, window != nullptr});
    if (onPresent) onPresent(alerts.back());
}
