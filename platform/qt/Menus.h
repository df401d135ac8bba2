// Menus and pop-up menus built at run time, with Shift-JIS captions.
#pragma once

#include "platform/qt/Actions.h"

#include <QMenu>

#include <functional>
#include <string_view>

namespace platform::qt {

// A sub-menu under a caption; the menu owns it.
QMenu& AddSubMenu(QMenu& menu, std::string_view sjisCaption);
// An item that carries out an action.
void AddItem(QMenu& menu, TAction& action);
// An item of its own; the menu owns it.
QAction& AddItem(QMenu& menu, std::string_view sjisCaption, const QKeySequence& shortcut,
                 std::function<void()> onClick);
void AddSeparator(QMenu& menu);
// Removes and frees every item (for menus refilled each time they open).
void ClearMenu(QMenu& menu);

} // namespace platform::qt
