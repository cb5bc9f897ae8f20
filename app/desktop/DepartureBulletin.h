#pragma once

#include "app/stage/CompanionDisplay.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tumbletoe::desktop {

// The floating panel that carries the "Pet News" card: a frameless tool window over ordinary
// windows, transparent around the card's rounded corners. Showing it never activates the program
// (Qt::WA_ShowWithoutActivating); it still takes the focus when clicked, so its button can be
// pressed from the keyboard. It is not a main window: it has no taskbar entry and no menu.
class DepartureNoticePanel final : public QWidget {
public:
    DepartureNoticePanel();
};

// The card shown when the pet has left home, and the controller of its panel. The texts name the
// pet; "Acknowledge" calls the acknowledgement callback once per press, on the next turn of the
// event loop, and leaves the panel open (its owner closes it, and may destroy the bulletin from the
// callback). Geometry given to it is in global points (origin at the bottom left of
// the primary display, y up). Main thread only; needs a QApplication.
class DepartureBulletin {
public:
    static constexpr double cardWidth = 334;

    DepartureBulletin(const std::string& name, std::int64_t revision, std::function<void()> acknowledge);
    ~DepartureBulletin(); // closes the panel
    DepartureBulletin(const DepartureBulletin&) = delete;
    DepartureBulletin& operator=(const DepartureBulletin&) = delete;

    // The care diary's storage revision the bulletin belongs to.
    std::int64_t revision() const { return revision_; }

    // The panel's size in points: at first the card's width and the height its texts need, then
    // the size of the last frame given.
    QSize size() const;
    // Moves the panel to a frame in global points; the panel takes the frame's size, and the card
    // fills it.
    void setFrame(const DisplayRect& frame);
    bool isVisible() const;
    // Shows the panel in front of ordinary windows without activating the program.
    void orderFront();
    void close();

    // The button's action: calls the acknowledgement callback from the event loop.
    void acknowledged();

    DepartureNoticePanel& panel() { return *panel_; }
    QWidget& card() { return *card_; }
    QLabel& header() { return *header_; }
    QLabel& title() { return *title_; }
    QLabel& body() { return *body_; }
    QPushButton& button() { return *button_; }

private:
    std::int64_t revision_ = 0;
    std::function<void()> acknowledge_;
    // What the acknowledgement callback is called on; pending calls go with it.
    std::unique_ptr<QObject> calls_ = std::make_unique<QObject>();
    std::unique_ptr<DepartureNoticePanel> panel_;
    QWidget* card_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace tumbletoe::desktop
