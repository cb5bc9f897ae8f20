#pragma once

#include "framework/foundation/VantryProduct.h"

#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;

// The program's About box: its icon, name, "Version <version> (<build>)" and a copyright line
// (the maker's default when none is given). Made hidden and kept by its owner; closing it only
// hides it. Main thread only.
class VantryAboutDialog : public QDialog {
public:
    // icon: none (a null icon) shows no picture.
    VantryAboutDialog(const VantryProduct& product, const QIcon& icon, const QString& copyright,
                      QWidget* parent = nullptr);

    // "Version 1.0 (42)": the version alone when the build number is empty.
    static QString versionLine(const VantryProduct& product);

    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* copyrightLabel() const { return copyright_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* copyright_ = nullptr;
    QPushButton* ok_ = nullptr;
};
