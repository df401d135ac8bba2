// One TApplication for the whole test run, made before the first test.
#include "QtEnv.h"

#include "platform/qt/QtUI.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace qttest {
namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        app_ = std::make_unique<platform::qt::TApplication>(argc_, argv_);
        QFont font(JapaneseFont());
        font.setPixelSize(13);
        QApplication::setFont(font);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[9] = "qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<platform::qt::TApplication> app_;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(std::make_unique<QtEnvironment>().release());

} // namespace

QString JapaneseFont()
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Noto Sans CJK JP")))
        return QStringLiteral("Noto Sans CJK JP");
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

} // namespace qttest
