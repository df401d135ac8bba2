// The application object for the Qt tests, input helpers and saving a widget's picture.
#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace qttest {

// Renders a widget offscreen to qt-shots/<name>.png in the working folder; the
// picture is kept for people to look at, never compared.
void SaveShot(QWidget& widget, const QString& name);
// The folder Qt keeps the user's settings in during the tests (its file dialogs'
// column widths): a temporary one, never the real home folder.
QString SettingsFolder();
// Points Qt's user settings at a folder.
void SetSettingsFolder(const QString& folder);
// The application's font family for Japanese text.
QString JapaneseFont();
// Types characters into a widget as key presses ('\b' is backspace).
void Type(QWidget& widget, const QString& text);
// Sends one key press (and release) with no text.
void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
// Mouse events at a point of the widget.
void MousePress(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
void MouseMove(QWidget& widget, QPoint at, Qt::MouseButtons held = Qt::LeftButton);
void MouseRelease(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);

} // namespace qttest
