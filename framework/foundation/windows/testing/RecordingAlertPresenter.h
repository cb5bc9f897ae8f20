#pragma once

#include "framework/foundation/windows/VantryAlertPresenter.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// Records every alert instead of showing it; installed for its lifetime.
class RecordingAlertPresenter final : public VantryAlertPresenter {
public:
    struct Alert {
        QString message;
        QString informative;
        QPointer<QWidget> window; // the window of a sheet
        bool sheet = false;       // false: modal, after activating the application
    };

    RecordingAlertPresenter();
    ~RecordingAlertPresenter() override;
    RecordingAlertPresenter(const RecordingAlertPresenter&) = delete;
    RecordingAlertPresenter& operator=(const RecordingAlertPresenter&) = delete;

    void present(const QString& message, const QString& informative, QWidget* window) override;

    std::vector<Alert> alerts;
    // Runs after an alert is recorded (e.g. to look at the window behind it).
    std::function<void(const Alert&)> onPresent;

private:
    VantryAlertPresenter* previous_;
};
