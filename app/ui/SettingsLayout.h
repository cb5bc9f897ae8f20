#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFont;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace tumbletoe {

// The small builders the panes, menus and windows make their controls with.
namespace SettingsLayout {

// A wrapping label of plain text in `font` and the label colour, without a line limit.
QLabel* label(const QString& text, const QFont& font);
// A push button; `onClick`, when given, runs on each click.
QPushButton* button(const QString& title, QObject* context = nullptr, std::function<void()> onClick = {});
// The views one above the other, 8 apart, aligned on the leading edge; hidden views take no room.
// Every view that is not a button takes the column's width.
QWidget* column(const std::vector<QWidget*>& views);
// A check box with detail lines under it, indented to the start of its title.
QWidget* checkboxWithDetails(QCheckBox* checkbox, const std::vector<QWidget*>& details);
// Replaces a popup's rows by one per (value, title), the value kept as the row's data.
void fill(QComboBox& popup, const std::vector<std::pair<std::string, std::string>>& choices);
// Selects the first row whose value is `value` (nothing changes when none is).
void select(const std::string& value, QComboBox& popup);
// The selected row's value, or none.
std::optional<std::string> value(const QComboBox& popup);

} // namespace SettingsLayout

} // namespace tumbletoe
