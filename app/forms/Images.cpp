// Icons from the style's standard pictures, and the favourite mark.
#include "app/forms/Images.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <map>

namespace app::forms {
namespace {

// Maps icon numbers to the application style's standard pictures and paints a gold star for
// favourites. ListImage answers from a cache that ListPicture fills, while CommandImage picks its
// own picture for two numbers and hands the rest to ListImage. Both star painters draw the outline
// that Star computes.
QIcon Standard(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

// A five-pointed star filling a square of the size.
QPainterPath Star(double size)
{
    QPainterPath path;
    const double c = size / 2, outer = size / 2, inner = size / 5;
    // Ten corners, 36 degrees apart, alternate between the outer and inner radius. The start at
    // -90 degrees is the top, since y grows downwards: for size 15 the first corner is (7.5, 0).
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c + r * std::cos(a), c + r * std::sin(a));
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

QIcon StarPicture()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 110, 0), 1));
    p.setBrush(QColor(255, 200, 0));
    p.drawPath(Star(15));
    return QIcon(pm);
}

QIcon ListPicture(int index)
{
    // 0 the tree's root and the favourites, 1 the search results; pairs of closed and
    // open pictures after them; 14 a saved file.
    switch (index) {
    case 0: return Standard(QStyle::SP_DriveNetIcon);
    case 1: return Standard(QStyle::SP_FileDialogContentsView);
    case 4:
    case 5: return Standard(QStyle::SP_FileIcon);
    case 6: return Standard(QStyle::SP_DirLinkIcon);
    case 14: return Standard(QStyle::SP_FileDialogDetailedView);
    default: break;
    }
    if (index < 0) return {};
    // Remaining numbers pair up by parity: 7 gives the open folder, 8 the closed one.
    return Standard(index % 2 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
}

} // namespace

QIcon ListImage(int index)
{
    // Kept for the whole run, so a number's picture is not looked up again after a style change.
    static std::map<int, QIcon> made;
    auto it = made.find(index);
    if (it == made.end()) it = made.emplace(index, ListPicture(index)).first;
    return it->second;
}

QIcon WithFavoriteMark(const QIcon& icon, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) icon.paint(&p, QRect(0, 0, size, size));
    // The mark takes half the icon but at least 8 pixels, in the lower left corner: size 32 gives
    // a 16 pixel mark moved down by 16. The star is one pixel smaller to leave room for its
    // outline.
    const int mark = std::max(8, size / 2);
    p.translate(0, size - mark);
    p.setPen(QPen(QColor(160, 110, 0), 1));
    p.setBrush(QColor(255, 200, 0));
    p.drawPath(Star(mark - 1));
    return QIcon(pm);
}

QIcon CommandImage(int index)
{
    switch (index) {
    case 1: return Standard(QStyle::SP_DirLinkIcon);
    case 4: return Standard(QStyle::SP_ArrowDown);
    default: return ListImage(index);
    }
}

QIcon FavoriteIcon() { return StarPicture(); }

} // namespace app::forms
