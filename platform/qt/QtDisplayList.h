#pragma once

#include "platform/core/DisplayList.h"

#include <QObject>
#include <QRectF>

#include <memory>

class QScreen;

namespace platform {

// A rectangle in Qt's global coordinates (origin at the top left of the virtual desktop, y down)
// as a rectangle in global points (origin at the bottom left of the primary display, y up), given
// the primary screen's geometry in Qt's coordinates.
DisplayRect displayRectFromQt(const QRectF& rect, const QRectF& primaryScreen);

// The persistent identifier of a screen that reports these: none without a serial number (two
// monitors of one model would share it), else the non-empty parts joined by " / ".
std::optional<std::string> persistentDisplayIdentifier(const QString& manufacturer, const QString& model,
                                                       const QString& serialNumber);

// The screens of the QGuiApplication (which must exist, and outlive this list), primary first.
// QScreen gives no screen number: every description has none.
class QtDisplayList final : public DisplayList {
public:
    QtDisplayList();
    ~QtDisplayList() override;

    std::vector<DisplayDescription> displays() const override;
    ObserverId addObserver(std::function<void()> observer) override;
    void removeObserver(ObserverId observer) override;

private:
    struct Observers;
    void watch(QScreen* screen);

    std::shared_ptr<Observers> observers_;
    std::unique_ptr<QObject> context_; // owns the signal connections
};

} // namespace platform
