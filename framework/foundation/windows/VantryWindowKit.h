#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QStyleOptionButton;

// The pieces the framework's windows are built from, in code. Main thread only.

// A view that looks like a window's own background (the palette's window colour, in the window's
// active or inactive state).
class VantryWindowBackgroundView : public QWidget {
public:
    explicit VantryWindowBackgroundView(const QRect& frame, QWidget* parent = nullptr);
};

// A background on which a form is laid out with fixed frames. Qt counts a widget's points from its
// top-left corner with y growing downwards, so frames are given from the top as they are.
class VantryFormCanvas : public VantryWindowBackgroundView {
public:
    explicit VantryFormCanvas(const QRect& frame, QWidget* parent = nullptr);

    // Makes child a child of the canvas at frame (x, y from the canvas's top-left corner, width,
    // height) and shows it. Returns child.
    template <class Widget> Widget* place(Widget* child, const QRect& frame) {
        placeWidget(child, frame);
        return child;
    }

private:
    void placeWidget(QWidget* child, const QRect& frame);
};

// A button that runs the closure it owns once per click. It exists only with a handler; the owner
// places it afterwards. The handler normally holds its owner weakly and does nothing once the
// owner is gone.
class VantryActionButton : public QAbstractButton {
public:
    enum class Kind { push, checkbox };

    // A push button with the standard bezel.
    static VantryActionButton* pushButton(const QString& title, std::function<void()> handler,
                                          QWidget* parent = nullptr);
    // A two-state checkbox, off at first.
    static VantryActionButton* checkbox(const QString& title, std::function<void()> handler, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // What a click does: runs the handler once.
    void press();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VantryActionButton(Kind kind, const QString& title, std::function<void()> handler, QWidget* parent);
    void initStyleOption(QStyleOptionButton& option) const;

    Kind kind_;
    std::function<void()> handler_;
};

// A vertical column of views: leading alignment, the given spacing, hidden views taking no room.
// No view is wider than the column; text fields, labels, scroll views and nested columns take its
// whole width, other views (buttons, checkboxes) keep their natural width.
class VantryColumn : public QWidget {
public:
    VantryColumn(const std::vector<QWidget*>& views, int spacing);
};

VantryColumn* vantryColumn(const std::vector<QWidget*>& views, int spacing);

// A standard utility window: titled, closable and minimisable, not resizable. Closing it only
// hides it, so its owner can show it again. Its owner hears of a close through onClose.
class VantryWindow : public QMainWindow {
public:
    // A window whose content area is width by height points.
    VantryWindow(const QString& title, int width, int height);

    // Puts view in the content area in place of the previous content view, which stays a hidden
    // child of the window (its owner may delete it). Returns the previous content view.
    QWidget* setContentView(QWidget* view);
    QWidget* contentView() const { return content_; }

    // Centres the window on the screen it is on (the primary screen at first).
    void centre();

    // Runs when the window is about to close (hide).
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* host_;
    QWidget* content_ = nullptr;
};

// A window of width by height points titled title, whose content area is a new background view
// holding content 20 points inside its leading, trailing and top edges and no lower than 20 points
// above its bottom edge (shorter content leaves more room below); centred on the screen.
VantryWindow* vantryWindow(const QString& title, int width, int height, QWidget* content);

// The system's general font at pixelSize of the window's points (Qt's device-independent
// pixels), bold when asked.
QFont vantrySystemFont(int pixelSize, bool bold = false);

// An empty editable text field whose placeholder and accessible name are placeholder, at least 300
// points wide.
QLineEdit* vantryField(const QString& placeholder);
