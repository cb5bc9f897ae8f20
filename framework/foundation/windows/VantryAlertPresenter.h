#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Every alert of the framework's windows goes through one presenter, which tests replace.
class VantryAlertPresenter {
public:
    virtual ~VantryAlertPresenter() = default;

    // An alert with the two texts and one default button. With a window it is a sheet on that
    // window (window-modal, no completion) and this returns once it is shown; without one the
    // application is brought to the front and the alert runs modally, and this returns when it
    // is dismissed.
    virtual void present(const QString& message, const QString& informative, QWidget* window) = 0;

    // The presenter in use: the message-box one unless a test installed another.
    static VantryAlertPresenter& current();
    // Makes presenter the one in use (nullptr: the message-box one again). Returns the previous one.
    static VantryAlertPresenter* install(VantryAlertPresenter* presenter);
};

// Alerts as message boxes, their texts always plain.
class VantryMessageBoxPresenter final : public VantryAlertPresenter {
public:
    void present(const QString& message, const QString& informative, QWidget* window) override;
};

// Presents an alert through the presenter in use.
void vantryAlert(const QString& message, const QString& informative, QWidget* window);

// The width an alert's texts get before they wrap, in pixels.
inline constexpr int vantryAlertTextWidth = 420;

// Gives a message box's texts room for vantryAlertTextWidth before they wrap: Qt's message box is
// only as wide as its buttons and the first words, and wraps a long informative text tightly.
void vantryWidenAlert(QMessageBox& box);
