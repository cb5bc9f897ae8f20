#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tumbletoe {

// A row of a menu that is a view of its own (the care score, the care meters). The presenter asks
// it for a fresh widget each time it makes the menu; the row itself stays a value tests can read.
class MenuCustomRow {
public:
    virtual ~MenuCustomRow() = default;
    // A new widget for the row, parented by the presenter. Clicks on it choose nothing.
    virtual QWidget* makeWidget() const = 0;
};

// The modifiers of a key equivalent; "command" is Ctrl on this desktop.
struct MenuKey {
    std::string key; // one character, e.g. "," or "q"; empty: no key equivalent
    bool command = true;
    bool shift = false;
    bool option = false;
    bool operator==(const MenuKey&) const = default;
};

struct MenuModel;

// One row of a menu model.
struct MenuItem {
    enum class Kind { command, information, separator, submenu, custom };
    enum class State { off, on, mixed };

    Kind kind = Kind::command;
    std::string title;  // shown literally
    std::string symbol; // a symbol name for NativeMenuBuilder; empty: no image
    bool enabled = true;
    State state = State::off;
    MenuKey key;
    std::string toolTip;
    // What choosing the row does, in the terms of the menu's owner (e.g. its command enum); empty
    // for information rows, separators and submenu titles.
    std::any command;
    // A submenu's rows, and the grey badge after its title ("Enabled"); none: no badge.
    std::shared_ptr<MenuModel> submenu;
    std::optional<std::string> badge;
    std::shared_ptr<const MenuCustomRow> custom;

    // The accessibility label: the title, and for a badged submenu " · " and the badge.
    std::string accessibleName() const { return badge ? title + " · " + *badge : title; }

    template <class Command> const Command* commandAs() const { return std::any_cast<Command>(&command); }
};

// A menu as a plain value: its title and rows in order.
struct MenuModel {
    std::string title;
    std::vector<MenuItem> items;

    MenuItem& addCommand(std::string title, std::any command, std::string symbol = {}) {
        MenuItem item;
        item.title = std::move(title);
        item.command = std::move(command);
        item.symbol = std::move(symbol);
        items.push_back(std::move(item));
        return items.back();
    }
    MenuItem& addInformation(std::string title, std::string symbol = {}) {
        MenuItem item;
        item.kind = MenuItem::Kind::information;
        item.enabled = false;
        item.title = std::move(title);
        item.symbol = std::move(symbol);
        items.push_back(std::move(item));
        return items.back();
    }
    void addSeparator() {
        MenuItem item;
        item.kind = MenuItem::Kind::separator;
        item.enabled = false;
        items.push_back(std::move(item));
    }
    // A submenu row; `badge`, when given, follows the title as a grey label.
    MenuItem& addSubmenu(std::string title, MenuModel child, std::string symbol = {},
                         std::optional<std::string> badge = std::nullopt) {
        MenuItem item;
        item.kind = MenuItem::Kind::submenu;
        item.title = std::move(title);
        item.symbol = std::move(symbol);
        item.submenu = std::make_shared<MenuModel>(std::move(child));
        item.badge = std::move(badge);
        items.push_back(std::move(item));
        return items.back();
    }
    MenuItem& addCustom(std::shared_ptr<const MenuCustomRow> row) {
        MenuItem item;
        item.kind = MenuItem::Kind::custom;
        item.enabled = false;
        item.custom = std::move(row);
        items.push_back(std::move(item));
        return items.back();
    }

    // The first row with that title, at any depth (submenus searched after the rows before them).
    const MenuItem* find(const std::string& title) const;
};

} // namespace tumbletoe
