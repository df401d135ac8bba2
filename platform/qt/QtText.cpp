// CP932 <-> QString through the platform's UTF-8 conversion.
#include "platform/qt/QtText.h"

#include "platform/Text.h"

namespace platform::qt {

QString ToQ(std::string_view sjis)
{
    const std::string utf8 = SjisToUtf8(sjis);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQ(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToSjis(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace platform::qt
