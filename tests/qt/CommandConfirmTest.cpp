// The real dialogs of the Qt UI services: the confirmation before a script's command
// starts (a marker file made by the command, or not), and the answers every open dialog
// gets once the session is ending.
#include "QtEnv.h"

#include "platform/ProcessStarter.h"
#include "platform/Text.h"
#include "platform/qt/QtUI.h"
#include "script/SExec.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using platform::SJ;

// Calls f with the first modal dialog that opens (from the message loop of its exec);
// the watch ends with it, or when the returned timer is deleted.
QTimer* WhenModal(std::function<void(QWidget&)> f)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        QWidget* d = QApplication::activeModalWidget();
        if (!d) return;
        timer->stop();
        timer->deleteLater();
        f(*d);
    });
    timer->start(10);
    return timer;
}

QPushButton* ButtonOf(QWidget& dialog, const char* utf8Caption)
{
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (!box) return nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QString::fromUtf8(utf8Caption)) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

struct Services {
    platform::qt::QtUIServices ui;
    platform::UIServices* previous = platform::SetUI(&ui);
    ~Services() { platform::SetUI(previous); }
};

struct ConfirmRow {
    const char* name;
    std::function<void(QWidget&)> answer;
    bool ran;
};

TEST(CommandConfirm, OnlyItsRunButtonStartsTheCommand)
{
    const ConfirmRow rows[] = {
        {"run", [](QWidget& d) { ButtonOf(d, platform::qt::kRunCommand)->click(); }, true},
        {"do not run", [](QWidget& d) { ButtonOf(d, platform::qt::kDontRunCommand)->click(); }, false},
        // Enter presses the default button, Escape the escape button.
        {"enter", [](QWidget& d) { qttest::Key(d, Qt::Key_Return); }, false},
        {"escape", [](QWidget& d) { qttest::Key(d, Qt::Key_Escape); }, false},
        {"session end", [](QWidget&) { static_cast<platform::qt::QtUIServices&>(platform::UI()).EndSession(); }, false},
    };
    for (const ConfirmRow& r : rows) {
        Services s;
        testsupport::TempDir dir;
        const std::string marker = dir.Path() + "ran.txt";
        QString text;
        QPushButton* defaultButton = nullptr;
        WhenModal([&](QWidget& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                text = box->text();
                defaultButton = box->defaultButton();
                EXPECT_EQ(defaultButton, ButtonOf(d, platform::qt::kDontRunCommand)) << r.name;
                if (std::string(r.name) == "run") qttest::SaveShot(d, QStringLiteral("command-confirm"));
            }
            r.answer(d);
        });
        const bool ok = ExecCommand(SJ("鉄道 (rail.pss)"), "touch", SJ(marker));
        EXPECT_EQ(ok, r.ran) << r.name;
        EXPECT_EQ(std::filesystem::exists(marker), r.ran) << r.name;
        // The dialog names the script, the program found and the whole argument.
        EXPECT_TRUE(text.contains(QString::fromUtf8("鉄道 (rail.pss)"))) << r.name;
        EXPECT_TRUE(text.contains(QString::fromStdString(platform::FindProgram("touch")))) << r.name;
        EXPECT_TRUE(text.contains(QString::fromUtf8("「") + QString::fromStdString(marker) + QString::fromUtf8("」")))
            << r.name;
    }
}

TEST(CommandConfirm, ArgumentsShowOneALine)
{
    Services s;
    QString text;
    WhenModal([&](QWidget& d) {
        text = qobject_cast<QMessageBox*>(&d)->text();
        ButtonOf(d, platform::qt::kDontRunCommand)->click();
    });
    EXPECT_FALSE(s.ui.ConfirmCommand("S", {"/bin/echo", "a b", "x\n  2: <b>safe</b>"}));
    EXPECT_TRUE(text.contains(QString::fromUtf8("  1: 「a b」\n"))) << text.toStdString();
    // A line break inside an argument shows as its symbol: no argument looks like two.
    EXPECT_TRUE(text.contains(QString::fromUtf8("  2: 「x␊  2: <b>safe</b>」\n"))) << text.toStdString();
}

struct EndRow {
    unsigned buttons;
    platform::DlgResult want;
};

// Each open message dialog gets Cancel or No where it has them, else its only button
// unless that is Yes; one asked for afterwards gets the same at once, unshown.
TEST(SessionEndAnswers, MessageDialogsGetTheirCancellingButton)
{
    using platform::DlgButton::All;
    using platform::DlgButton::Cancel;
    using platform::DlgButton::No;
    using platform::DlgButton::OK;
    using platform::DlgButton::Retry;
    using platform::DlgButton::Yes;
    using R = platform::DlgResult;
    const EndRow rows[] = {
        {Yes | No | Cancel, R::Cancel}, {Yes | No, R::No}, {OK | Cancel, R::Cancel}, {OK, R::OK},
        {0, R::OK},                     {Yes, R::None},    {Yes | All, R::None},      {OK | Retry, R::None},
    };
    for (const EndRow& r : rows) {
        Services s;
        WhenModal([&](QWidget&) { s.ui.EndSession(); });
        EXPECT_EQ(s.ui.MessageDlg("?", platform::DlgType::Confirmation, r.buttons), r.want) << r.buttons;
        bool shown = false;
        QTimer* watch = WhenModal([&](QWidget& d) {
            shown = true;
            qobject_cast<QDialog*>(&d)->reject();
        });
        EXPECT_EQ(s.ui.MessageDlg("?", platform::DlgType::Confirmation, r.buttons), r.want) << r.buttons;
        EXPECT_FALSE(shown) << r.buttons;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        delete watch;
    }
}

TEST(SessionEndAnswers, InputAndFileDialogsAreCancelled)
{
    Services s;
    const std::function<bool()> asks[] = {
        [&] {
            std::string v = "kept";
            const bool ok = s.ui.InputQuery("c", "p", v);
            return ok || v != "kept";
        },
        [&] {
            std::vector<std::string> paths;
            return s.ui.OpenDialog("t", "x|*.txt", "", false, paths);
        },
        [&] {
            std::string path;
            return s.ui.SaveDialog("t", "x|*.txt", "", "", path);
        },
        [&] {
            std::string folder;
            return s.ui.FolderDialog("t", folder);
        },
    };
    bool ended = false;
    for (const auto& ask : asks) {
        if (!ended) WhenModal([&](QWidget&) {
            ended = true;
            s.ui.EndSession();
        });
        EXPECT_FALSE(ask());
        EXPECT_TRUE(ended);
    }
}

} // namespace
