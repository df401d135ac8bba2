// Rectangles between the settings and Qt. A stored rectangle's right and bottom edges
// are exclusive (width = Right - Left); QRect's right() is inclusive, so conversions
// go through the size, never through right() or bottom().
#pragma once

#include "app/IniParam.h"

#include <QRect>

namespace app::forms {

inline QRect ToQRect(const TRect& r) { return QRect(QPoint(r.Left, r.Top), QSize(r.Width(), r.Height())); }

inline TRect FromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

} // namespace app::forms
