// One TApplication for the whole test run, made before the first test.
#include "QtEnv.h"

#include "platform/qt/QtUI.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace qttest {
namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Comes before the application is made, since QSettings::setPath has no effect on settings
        // objects that already exist.
        SetSettingsFolder(SettingsFolder());
        // Qt picks its platform plugin when the application is constructed, so this must be set by
        // then. A platform given from outside, such as xcb, is kept; an empty value counts as
        // none.
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        app_ = std::make_unique<platform::qt::TApplication>(argc_, argv_);
        QFont font(JapaneseFont());
        // A size in pixels keeps text the same height whatever the screen's resolution.
        font.setPixelSize(13);
        QApplication::setFont(font);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps referring to argc and argv for its whole life, so they are members,
    // declared before app_ and therefore destroyed after it.
    int argc_ = 1;
    char name_[9] = "qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<platform::qt::TApplication> app_;
};

QTemporaryDir& TheSettingsFolder()
{
    // Made on first use, which avoids depending on the order of static initialisation, and removed
    // with its contents at exit.
    static QTemporaryDir folder;
    return folder;
}

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, hence the release().
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(std::make_unique<QtEnvironment>().release());

} // namespace

QString SettingsFolder() { return TheSettingsFolder().path(); }

void SetSettingsFolder(const QString& folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString JapaneseFont()
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Noto Sans CJK JP")))
        return QStringLiteral("Noto Sans CJK JP");
    // Any other family with "CJK JP" in its name will do; failing that, the preferred name is
    // returned and Qt substitutes a font.
    for (const QString& family : families)
        if (family.contains(QStringLiteral("CJK JP")))
            return family;
    return QStringLiteral("Noto Sans CJK JP");
}

void SaveShot(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral("qt-shots"));
    widget.grab().save(QStringLiteral("qt-shots/") + name + QStringLiteral(".png"));
}

void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&widget, &release);
}

void Type(QWidget& widget, const QString& text)
{
    for (QChar c : text) {
        // Qt's codes for Latin letters are those of the capitals: 'a' is sent as Key_A, while the
        // event's text stays "a".
        int key = c.toUpper().unicode();
        if (c == u'\b')
            key = Qt::Key_Backspace;
        else if (c == u'\r')
            key = Qt::Key_Return;
        else if (c == u' ')
            key = Qt::Key_Space;
        Key(widget, key, Qt::NoModifier, QString(c));
    }
}

namespace {
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}
} // namespace

void MousePress(QWidget& widget, QPoint at, Qt::MouseButton button)
{
    // The held buttons describe the state after the event, so a press includes its own button and
    // a release passes none.
    SendMouse(widget, QEvent::MouseButtonPress, at, button, button);
}

void MouseMove(QWidget& widget, QPoint at, Qt::MouseButtons held)
{
    SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, held);
}

void MouseRelease(QWidget& widget, QPoint at, Qt::MouseButton button)
{
    SendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

} // namespace qttest
