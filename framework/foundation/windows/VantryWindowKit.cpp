/*
 * Supplies the widgets that windows are assembled from: backgrounds, a fixed-frame canvas,
 * closure-driven buttons, columns and a fixed-size window. The factory functions return new
 * objects that the caller must give a parent or own. vantryWindow() joins the parts: it wraps the
 * content in a padded background, installs that with setContentView() and then centres the window.
 * Qt's parent-child ownership deletes whatever has been placed inside.
 */
#include "framework/foundation/windows/VantryWindowKit.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <utility>

VantryWindowBackgroundView::VantryWindowBackgroundView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

VantryFormCanvas::VantryFormCanvas(const QRect& frame, QWidget* parent) : VantryWindowBackgroundView(frame, parent) {}

void VantryFormCanvas::placeWidget(QWidget* child, const QRect& frame) {
    child->setParent(this);
    child->setGeometry(frame);
    // setParent() hides the widget it moves, so it has to be shown again.
    child->show();
}

VantryActionButton::VantryActionButton(Kind kind, const QString& title, std::function<void()> handler, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), handler_(std::move(handler)) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCheckable(kind == Kind::checkbox);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); // natural width, less when space is short
    // A checkbox has already switched when clicked is emitted, so its handler reads the new state
    // from isChecked().
    connect(this, &QAbstractButton::clicked, this, [this] { press(); });
}

VantryActionButton* VantryActionButton::pushButton(const QString& title, std::function<void()> handler,
                                                   QWidget* parent) {
    return new VantryActionButton(Kind::push, title, std::move(handler), parent);
}

VantryActionButton* VantryActionButton::checkbox(const QString& title, std::function<void()> handler, QWidget* parent) {
    return new VantryActionButton(Kind::checkbox, title, std::move(handler), parent);
}

void VantryActionButton::press() {
    // A copy, so a handler that replaces itself or hides the window runs to its end.
    const std::function<void()> handler = handler_;
    if (handler) handler();
}

// Shared by sizeHint() and paintEvent(), so the size is computed for the same text, icon and state
// that are drawn. A push button is either sunken or raised, never both; a checkbox carries on or
// off instead.
void VantryActionButton::initStyleOption(QStyleOptionButton& option) const {
    option.initFrom(this);
    option.text = text();
    option.icon = icon();
    option.iconSize = iconSize();
    option.features = QStyleOptionButton::None;
    if (isDown()) option.state |= QStyle::State_Sunken;
    if (kind_ == Kind::checkbox) {
        option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    } else if (!isDown()) {
        option.state |= QStyle::State_Raised;
    }
}

QSize VantryActionButton::sizeHint() const {
    // Polishing can change the font, so it comes before measuring.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(option);
    QSize contents = fontMetrics().size(Qt::TextShowMnemonic, text());
    if (!icon().isNull()) {
        // Room for the icon and a gap of 4: text of 60 by 16 with a 16 by 16 icon gives 80 by 16,
        // to which the style then adds its own margins.
        contents.rwidth() += iconSize().width() + 4;
        contents.setHeight(std::max(contents.height(), iconSize().height()));
    }
    const auto type = kind_ == Kind::checkbox ? QStyle::CT_CheckBox : QStyle::CT_PushButton;
    return style()->sizeFromContents(type, &option, contents, this);
}

void VantryActionButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(option);
    painter.drawControl(kind_ == Kind::checkbox ? QStyle::CE_CheckBox : QStyle::CE_PushButton, option);
}

namespace {

// The views that take a column's whole width.
bool fillsColumn(const QWidget* view) {
    // VantryColumn has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    return qobject_cast<const QLineEdit*>(view) || qobject_cast<const QLabel*>(view) ||
           qobject_cast<const QAbstractScrollArea*>(view) || dynamic_cast<const VantryColumn*>(view);
}

} // namespace

VantryColumn::VantryColumn(const std::vector<QWidget*>& views, int spacing) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* view : views) {
        if (fillsColumn(view)) {
            layout->addWidget(view);
        } else {
            // An item with an alignment keeps its size hint, while one added without fills the
            // column's width.
            layout->addWidget(view, 0, Qt::AlignLeading);
        }
    }
}

VantryColumn* vantryColumn(const std::vector<QWidget*>& views, int spacing) { return new VantryColumn(views, spacing); }

VantryWindow::VantryWindow(const QString& title, int width, int height)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMinimizeButtonHint) {
    setWindowTitle(title);
    // The window must survive a close, because its owner still holds a pointer to it and may show
    // it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    host_ = new QWidget(this);
    host_->setFixedSize(width, height);
    auto* layout = new QVBoxLayout(host_);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(host_);
    // The toolbar, when there is one, adds to the content area; the user cannot resize either.
    this->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Passing the current view changes nothing, and null leaves the area empty. Since content_ is a
// plain pointer, a view may be deleted only after another has replaced it.
QWidget* VantryWindow::setContentView(QWidget* view) {
    QWidget* previous = content_;
    if (previous == view) return previous;
    if (previous) {
        host_->layout()->removeWidget(previous);
        previous->hide();
    }
    content_ = view;
    if (view) {
        view->setParent(host_);
        host_->layout()->addWidget(view);
        view->show();
    }
    return previous;
}

void VantryWindow::centre() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The layout must settle the final size first, or the centre would be worked out for the wrong
    // frame. With 1920 by 1040 available from the origin, a 400 by 300 frame, title bar included,
    // goes to (760, 370).
    adjustSize();
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void VantryWindow::closeEvent(QCloseEvent* event) {
    if (onClose) {
        // A copy, so the callback may replace or clear onClose while it runs. The window is not
        // hidden yet at this point.
        const std::function<void()> notify = onClose;
        notify();
    }
    // The close goes ahead whatever the callback did; onClose cannot refuse it.
    event->accept();
}

VantryWindow* vantryWindow(const QString& title, int width, int height, QWidget* content) {
    auto* window = new VantryWindow(title, width, height);
    auto* background = new VantryWindowBackgroundView(QRect(0, 0, width, height));
    auto* layout = new QVBoxLayout(background);
    // A window 400 wide leaves 360 for the content.
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(content);
    // Takes up the spare height, so short content stays at the top instead of being spread out.
    layout->addStretch(1);
    window->setContentView(background);
    window->centre();
    return window;
}

QFont vantrySystemFont(int pixelSize, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Replaces the point size, so pointSizeF() of the returned font is -1.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QLineEdit* vantryField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setMinimumWidth(300);
    return field;
}
