// The application object for the Qt tests, and saving a widget's picture.
#pragma once

#include <QString>

class QWidget;

namespace qttest {

// Renders a widget offscreen to qt-shots/<name>.png in the working folder; the
// picture is kept for people to look at, never compared.
void SaveShot(QWidget& widget, const QString& name);
// The application's font family for Japanese text.
QString JapaneseFont();

} // namespace qttest
