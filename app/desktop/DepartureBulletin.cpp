#include "app/desktop/DepartureBulletin.h"

#include "app/desktop/DesktopPetWindow.h"
#include "framework/imageresources/VantryGlyphs.h"
#include "platform/glwindow/X11WindowStates.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tumbletoe::desktop {

namespace {

constexpr int textWidth = 294; // the card's width less its insets
constexpr int cornerRadius = 16;
constexpr int insets = 20;

// The card's background: the palette's window colour in a rounded rectangle with a faint edge; the
// panel around it is transparent.
class Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.fillPath(shape, palette().color(QPalette::Active, QPalette::Window));
        QColor edge = palette().color(QPalette::Active, QPalette::WindowText);
        edge.setAlpha(40);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(shape);
    }
};

QFont systemFont(int points, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(points); // the program's points are Qt's device-independent pixels
    font.setWeight(weight);
    return font;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFixedWidth(textWidth);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DepartureNoticePanel::DepartureNoticePanel() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Pet News"));
}

DepartureBulletin::DepartureBulletin(const std::string& name, std::int64_t revision, std::function<void()> acknowledge)
    : revision_(revision), acknowledge_(std::move(acknowledge)), panel_(std::make_unique<DepartureNoticePanel>()) {
    card_ = new Card(panel_.get());
    const QColor accent = card_->palette().color(QPalette::Active, QPalette::Highlight);

    symbol_ = new QLabel(card_);
    if (const auto glyph = VantryGlyphs::image("newspaper.fill", 15, "")) {
        const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1;
        symbol_->setPixmap(QPixmap::fromImage(glyph->render(ratio, accent)));
    }
    header_ = new QLabel(QStringLiteral("Pet News"), card_);
    header_->setFont(systemFont(13, QFont::DemiBold));
    QPalette headerColours = header_->palette();
    headerColours.setColor(QPalette::WindowText, accent);
    header_->setPalette(headerColours);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(7);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(symbol_);
    headerRow->addWidget(header_);
    headerRow->addStretch();

    title_ = wrappingLabel(QString::fromStdString(name) + QStringLiteral(" has found a new family"), card_);
    title_->setFont(systemFont(22, QFont::Bold));

    body_ = wrappingLabel(QStringLiteral("After a long stretch without care, your pet left for a home with more "
                                         "attention. Their Family Love points are gone. When you’re ready, you can "
                                         "adopt again in Settings."),
                          card_);
    QPalette secondary = body_->palette();
    QColor secondaryText = secondary.color(QPalette::Active, QPalette::WindowText);
    secondaryText.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, secondaryText);
    body_->setPalette(secondary);

    button_ = new QPushButton(QStringLiteral("Acknowledge"), card_);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setDefault(true);
    QObject::connect(button_, &QPushButton::clicked, [this] { acknowledged(); });

    auto* stack = new QVBoxLayout(card_);
    stack->setSpacing(12);
    stack->setContentsMargins(insets, insets, insets, insets);
    stack->addLayout(headerRow);
    stack->addWidget(title_, 0, Qt::AlignLeft);
    stack->addWidget(body_, 0, Qt::AlignLeft);
    stack->addWidget(button_, 0, Qt::AlignLeft);

    auto* content = new QVBoxLayout(panel_.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(card_);

    const int width = static_cast<int>(cardWidth);
    const int height = static_cast<int>(
        std::ceil(stack->heightForWidth(width) > 0 ? stack->heightForWidth(width) : stack->sizeHint().height()));
    card_->setFixedSize(width, height);
    panel_->setFixedSize(width, height);
}

DepartureBulletin::~DepartureBulletin() { close(); }

QSize DepartureBulletin::size() const { return panel_->size(); }

void DepartureBulletin::setFrame(const DisplayRect& frame) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRectF at = qtRectFromDisplay(frame, primary ? QRectF(primary->geometry()) : QRectF());
    const QRect rounded(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())),
                        static_cast<int>(std::lround(at.width())), static_cast<int>(std::lround(at.height())));
    // The panel keeps a fixed size, which would win over the geometry: a frame of another size (a
    // visible frame smaller than the card shrinks it) becomes the panel's size, and the card fills it.
    if (rounded.size() != panel_->size()) {
        card_->setFixedSize(rounded.size());
        panel_->setFixedSize(rounded.size());
    }
    panel_->setGeometry(rounded);
}

bool DepartureBulletin::isVisible() const { return panel_->isVisible(); }

void DepartureBulletin::orderFront() {
    // On every workspace and out of the taskbar, as the pet's windows are.
    if (!panel_->isVisible()) platform::glwindow::keepOffTaskbarsOnAllWorkspaces(panel_->winId());
    panel_->show();
    panel_->raise();
}

void DepartureBulletin::close() { panel_->hide(); }

void DepartureBulletin::acknowledged() {
    // The owner may close and destroy the bulletin from its callback. It runs out of the button's
    // press, on the next turn of the event loop, as a copy of its own; a bulletin destroyed first
    // takes the pending call with it.
    if (!acknowledge_) return;
    QMetaObject::invokeMethod(
        calls_.get(), [acknowledge = acknowledge_] { acknowledge(); }, Qt::QueuedConnection);
}

} // namespace tumbletoe::desktop
