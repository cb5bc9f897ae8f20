/*
 * Looks up a row by title, depth first: a submenu's rows are searched before the row that follows
 * it.
 */
#include "app/ui/MenuModel.h"

namespace tumbletoe {

const MenuItem* MenuModel::find(const std::string& wanted) const {
    for (const MenuItem& item : items) {
        if (item.kind != MenuItem::Kind::separator && item.title == wanted) return &item;
        if (item.submenu) {
            if (const MenuItem* inner = item.submenu->find(wanted)) return inner;
        }
    }
    return nullptr;
}

} // namespace tumbletoe
