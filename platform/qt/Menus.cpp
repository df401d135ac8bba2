// Run-time menu building.
#include "platform/qt/Menus.h"

#include "platform/qt/QtText.h"

namespace platform::qt {

// Builds menus at run time from CP932 captions; Qt owns the submenus and the items made from a
// caption, while a TAction stays with its owner.
QMenu& AddSubMenu(QMenu& menu, std::string_view sjisCaption) { return *menu.addMenu(ToQ(sjisCaption)); }

void AddItem(QMenu& menu, TAction& action) { menu.addAction(&action); }

QAction& AddItem(QMenu& menu, std::string_view sjisCaption, const QKeySequence& shortcut,
                 std::function<void()> onClick)
{
    QAction* item = menu.addAction(ToQ(sjisCaption));
    item->setShortcut(shortcut);
    // An empty function would throw when called, so it is not connected. With item as context the
    // connection ends with it.
    if (onClick)
        QObject::connect(item, &QAction::triggered, item, [fn = std::move(onClick)] { fn(); });
    return *item;
}

void AddSeparator(QMenu& menu) { menu.addSeparator(); }

void ClearMenu(QMenu& menu) { menu.clear(); }

} // namespace platform::qt
