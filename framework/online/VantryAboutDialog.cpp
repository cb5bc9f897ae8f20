#include "framework/online/VantryAboutDialog.h"

#include "framework/foundation/windows/VantryWindowKit.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSize = 64;
constexpr int textWidth = 260;

QLabel* centredLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFixedWidth(textWidth);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

VantryAboutDialog::VantryAboutDialog(const VantryProduct& product, const QIcon& icon, const QString& copyright,
                                     QWidget* parent)
    : QDialog(parent) {
    const QString name = QString::fromStdString(product.displayName());
    setWindowTitle(QStringLiteral("About ") + name);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);

    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignHCenter);
    if (!icon.isNull()) icon_->setPixmap(icon.pixmap(iconSize, iconSize));
    // A hidden widget takes no room in the layout, so without an icon the name moves up to the
    // top.
    icon_->setVisible(!icon.isNull());
    layout->addWidget(icon_, 0, Qt::AlignHCenter);

    name_ = centredLabel(name, vantrySystemFont(16, true), this);
    version_ = centredLabel(versionLine(product), vantrySystemFont(11), this);
    copyright_ = centredLabel(copyright, vantrySystemFont(10), this);
    layout->addWidget(name_, 0, Qt::AlignHCenter);
    layout->addWidget(version_, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(copyright_, 0, Qt::AlignHCenter);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // Enter presses the default button, so the box can be closed from the keyboard.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    layout->addSpacing(4);
    layout->addWidget(ok_, 0, Qt::AlignRight);
    // Ties the dialog's size to the layout's size hint, so the user cannot resize it and it
    // follows its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString VantryAboutDialog::versionLine(const VantryProduct& product) {
    QString line = QStringLiteral("Version ") + QString::fromStdString(product.version());
    if (!product.buildNumber().empty())
        line += QStringLiteral(" (") + QString::fromStdString(product.buildNumber()) + ')';
    return line;
}
