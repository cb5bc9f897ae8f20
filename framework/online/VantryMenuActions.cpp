#include "framework/online/VantryMenuActions.h"

#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantryLogWindow.h"
#include "framework/foundation/windows/VantryWindowKit.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <utility>

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

void bringToFront(QWidget* window) {
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

VantryMenuActions::VantryMenuActions(VantryProduct product, VantryPreferences& preferences, bool usesPublicFeeds,
                                     VantryCrashReports* crashReports, Services services)
    : product_(std::move(product)), preferences_(preferences), usesPublicFeeds_(usesPublicFeeds),
      ownCrashReports_(crashReports || !services.makesCrashReports ? nullptr : VantryCrashReports::create(product_)),
      crashReports_(crashReports ? crashReports : ownCrashReports_.get()), services_(std::move(services)),
      debugMode_(preferences_.boolValue(VantryLogWindow::debugModeKey, false)),
      self_(std::make_shared<VantryMenuActions*>(this)) {}

VantryMenuActions::~VantryMenuActions() { *self_ = nullptr; }

void VantryMenuActions::start() {
    if (started_) return;
    started_ = true;
    if (crashReports_) crashReports_->start();
}

void VantryMenuActions::stop() { started_ = false; }

void VantryMenuActions::showCrashReport(const VantryPendingCrashReport& report) {
    if (crashWindow_ && crashWindow_->isReviewingIncident()) {
        if (services_.activateApplication) services_.activateApplication();
        bringToFront(crashWindow_->window());
        return;
    }
    VantrySupportWindow::Services windowServices;
    windowServices.environment = {services_.loop, services_.work};
    windowServices.opener = services_.opener;
    windowServices.transport = services_.transport;
    crashWindow_ = std::make_unique<VantrySupportWindow>(product_, replyAddress_, report, std::move(windowServices));
    crashWindow_->present();
}

void VantryMenuActions::showDebugLog() {
    if (!logWindow_) {
        std::weak_ptr<VantryMenuActions*> weak = self_;
        logWindow_ = std::make_unique<VantryLogWindow>(
            preferences_,
            [weak] {
                if (const auto self = weak.lock(); self && *self) (*self)->checkForCrashReports();
            },
            *services_.loop);
    }
    logWindow_->present();
}

void VantryMenuActions::checkForCrashReports() {
    QWidget* window = logWindow_ ? logWindow_->window() : nullptr;
    const QString failed = QStringLiteral("Crash Reports Could Not Be Checked");
    if (!crashReports_) {
        vantryAlert(failed, QStringLiteral("The application support folder is unavailable."), window);
        return;
    }
    std::optional<VantryPendingCrashReport> report;
    try {
        report = crashReports_->pendingReportForManualCheck();
    } catch (const std::filesystem::filesystem_error& error) {
        vantryAlert(failed, QString::fromLocal8Bit(error.code().message().c_str()), window);
        return;
    }
    if (!report) {
        vantryAlert(QStringLiteral("Check for Crash Reports"),
                    QStringLiteral("No pending crash reports were found for ") + qt(product_.displayName()) +
                        QStringLiteral("."),
                    window);
        return;
    }
    showCrashReport(*report);
}
