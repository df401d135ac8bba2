// Text crossing into and out of Qt: Shift-JIS inside, QString in the widgets.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform::qt {

// CP932 -> QString.
QString ToQ(std::string_view sjis);
// QString -> CP932; a character with no CP932 form becomes "?".
std::string FromQ(const QString& text);

} // namespace platform::qt
