#pragma once

// An ordinary window of another program, for the tests that click through ours: white, counting
// the presses it receives.
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

namespace test_support {

class OrdinaryWindow final : public QRasterWindow {
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::white); }
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

} // namespace test_support
