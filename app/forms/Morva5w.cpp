// Morva5w: the program entry. The settings object, the colour names and the shell
// launcher exist before the windows; the main window is made (its start-up runs then)
// and the message loop runs until it has closed. No command line is read.
#include "app/IniParam.h"
#include "app/MainCore.h"
#include "app/forms/NaviMain.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"

#include <QFont>
#include <QFontDatabase>

namespace {

// The program file as a program path (Shift-JIS), from the running executable.
std::string ProgramFile()
{
    const std::string folder = platform::ProgramFolder();
    return folder + platform::Utf8ToSjis(QCoreApplication::applicationFilePath().section(u'/', -1).toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    TInitParam settings; // one for the whole run; the main window loads and saves it
    platform::qt::TApplication app(argc, argv);
    const auto qtTexts = platform::qt::InstallQtTranslations(); // the standard dialogs in Japanese
    const std::string title(mainwin::kAppTitle);
    QApplication::setApplicationName(platform::qt::ToQ(title));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::qt::QtUIServices ui;
    ui.SetTitle(title);
    platform::SetUI(&ui);

    int result = 0;
    {
        app::forms::TMainForm form(settings, ProgramFile());
        // The options dialog and the script debugger window are made here, hidden,
        // once they exist.
        form.OnClosed = [] { QCoreApplication::quit(); };
        form.show();
        result = QApplication::exec();
    }
    platform::SetUI(nullptr);
    return result;
}
