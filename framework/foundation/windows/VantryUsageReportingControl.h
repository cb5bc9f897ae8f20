#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class VantryUsageReporting;

// The consent switch of usage reporting, for the privacy section of the settings: the switch,
// what a report holds, and, after a change that could not be saved, a short red warning. Empty
// in a build whose channel does not report. Main thread only; the reporting instance outlives the
// control.
class VantryUsageReportingControl : public QWidget {
public:
    explicit VantryUsageReportingControl(VantryUsageReporting& reporting, QWidget* parent = nullptr);
    ~VantryUsageReportingControl() override;

    // The last change of the switch could not be saved.
    bool saveFailed() const { return saveFailed_; }

    // For tests: the rows (none in an empty control).
    QCheckBox* toggle() const { return toggle_; }
    QLabel* disclosureLabel() const { return disclosure_; }
    QLabel* warningLabel() const { return warning_; }

private:
    void changed(bool enabled);
    void refresh();

    VantryUsageReporting& reporting_;
    std::uint64_t observer_ = 0;
    bool saveFailed_ = false;
    QCheckBox* toggle_ = nullptr;
    QLabel* disclosure_ = nullptr;
    QLabel* warning_ = nullptr;
};
