/*
 * Builds the plain controls of the settings and moves string values in and out of popups. The
 * builders return widgets without a parent, so the caller has to place them; views given to
 * column() or checkboxWithDetails() become children of the widget returned. For popups, fill()
 * stores each value as row data, and select() and value() work on that data, not on the visible
 * title.
 */
#include "app/ui/SettingsLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tumbletoe::SettingsLayout {

QLabel* label(const QString& text, const QFont& font) {
    auto* result = new QLabel(text);
    // Markup characters in the text are shown as they are instead of being interpreted.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setWordWrap(true);
    result->setForegroundRole(QPalette::WindowText);
    result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return result;
}

QPushButton* button(const QString& title, QObject* context, std::function<void()> onClick) {
    auto* result = new QPushButton(title);
    // The connection ends when the context is destroyed, so an onClick that captures an object
    // should come with that object as context. Without one, the button itself serves.
    if (onClick) QObject::connect(result, &QPushButton::clicked, context ? context : result, std::move(onClick));
    return result;
}

QWidget* column(const std::vector<QWidget*>& views) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* view : views) {
        // A check box is also a QAbstractButton, but it is let through to the full width so that a
        // long title has room.
        const bool isButton = qobject_cast<QAbstractButton*>(view) && !qobject_cast<QCheckBox*>(view);
        if (isButton)
            layout->addWidget(view, 0, Qt::AlignLeading);
        else
            layout->addWidget(view);
    }
    return stack;
}

QWidget* checkboxWithDetails(QCheckBox* checkbox, const std::vector<QWidget*>& details) {
    auto* outer = new QWidget;
    auto* layout = new QVBoxLayout(outer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(checkbox);
    // The title's place within the checkbox at its fitting size: the widget itself has no geometry
    // yet, and its default one would put a right-to-left title far off to the left.
    QStyleOptionButton option;
    option.initFrom(checkbox);
    option.rect = QRect(QPoint(), checkbox->sizeHint());
    const QRect box = checkbox->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, checkbox);
    const bool rightToLeft = checkbox->layoutDirection() == Qt::RightToLeft;
    // QRect::right() is the last pixel inside, hence the extra 1: a width of 200 with the title
    // ending at 175 gives 200 - 175 - 1 = 24.
    const int indent = std::max(0, rightToLeft ? option.rect.width() - box.right() - 1 : box.left());
    auto* container = new QWidget;
    auto* inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(column(details));
    // Contents margins are not mirrored, so the indent goes on the side the title starts from.
    container->setContentsMargins(rightToLeft ? 0 : indent, 0, rightToLeft ? indent : 0, 0);
    layout->addWidget(container);
    return outer;
}

void fill(QComboBox& popup, const std::vector<std::pair<std::string, std::string>>& choices) {
    popup.clear();
    for (const auto& [value, title] : choices)
        popup.addItem(QString::fromStdString(title), QString::fromStdString(value));
}

void select(const std::string& value, QComboBox& popup) {
    const QString wanted = QString::fromStdString(value);
    for (int index = 0; index < popup.count(); ++index) {
        const QVariant data = popup.itemData(index);
        // The type is checked first, so that a row holding a number is not matched through its
        // conversion to text.
        if (data.typeId() == QMetaType::QString && data.toString() == wanted) {
            if (popup.currentIndex() != index) popup.setCurrentIndex(index);
            return;
        }
    }
}

// An empty popup, no selection, or a row whose data is not a string gives none.
std::optional<std::string> value(const QComboBox& popup) {
    const QVariant data = popup.currentData();
    if (popup.currentIndex() < 0 || data.typeId() != QMetaType::QString) return std::nullopt;
    return data.toString().toStdString();
}

} // namespace tumbletoe::SettingsLayout
