// The image lists of the main window: the icons the site tree, the item list and the
// command buttons show by number, and the favourite mark.
#pragma once

#include <QIcon>

namespace app::forms {

// A site or list icon by its number (the numbers scripts give); none for a negative one.
QIcon ListImage(int index);
// The favourite mark drawn over an item's icon.
QIcon WithFavoriteMark(const QIcon& icon, int size);
// Command button icons by number (MakeTable shows 1 for a page of links, 4 for a timetable).
QIcon CommandImage(int index);
// The favourite mark on its own (the favourites button).
QIcon FavoriteIcon();

} // namespace app::forms
