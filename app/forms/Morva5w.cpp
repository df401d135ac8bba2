// Morva5w: the program entry. The settings object, the colour names and the shell
// launcher exist before the windows; the main window is made (its start-up runs then)
// and the message loop runs until it has closed. No command line is read.
// A session end (SIGTERM, SIGHUP, SIGINT) closes the main window as its close button
// does: the handler only writes a byte to a pipe, and the message loop, the main one
// or that of an open dialog, reads it. Then every open dialog is answered as
// cancelled (and every later one at once), the running script is stopped, and the
// window closes once the run has unwound, saving what its close saves.
#include "app/forms/Morva5w.h"

#include "app/IniParam.h"
#include "app/MainCore.h"
#include "app/forms/NaviMain.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"

#include <QFont>
#include <QFontDatabase>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array kSessionEndSignals{SIGTERM, SIGHUP, SIGINT};
// How often, once the session is ending, a dialog opened meanwhile is cancelled.
constexpr std::chrono::milliseconds kCancelEvery{20};

// The program file as a program path (Shift-JIS), from the running executable.
std::string ProgramFile()
{
    const std::string folder = platform::ProgramFolder();
    return folder + platform::Utf8ToSjis(QCoreApplication::applicationFilePath().section(u'/', -1).toStdString());
}

// The write end of the pipe, for the handler (which may use nothing else).
volatile sig_atomic_t signalFd = -1;

void OnSessionEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a byte: the close is on its way.
    if (signalFd >= 0 && ::write(signalFd, &byte, 1) < 0) errno = saved;
    errno = saved;
}

// The self-pipe: the handlers are installed from construction on, so a signal that
// comes during start-up waits in the pipe until the message loop runs.
class TSessionEnd {
public:
    TSessionEnd()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_.data()) != 0) return;
        signalFd = fds_[1];
        struct sigaction sa {};
        sa.sa_handler = OnSessionEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : kSessionEndSignals) ::sigaction(sig, &sa, nullptr);
    }
    // The handlers stay: a signal while the program ends changes nothing.
    ~TSessionEnd()
    {
        notifier_.reset();
        signalFd = -1;
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    TSessionEnd(const TSessionEnd&) = delete;
    TSessionEnd& operator=(const TSessionEnd&) = delete;

    // The notifier goes before the application object; a later signal waits unread.
    void StopListening() { notifier_.reset(); }
    // From now on each signal calls onSignal from the message loop.
    void Listen(std::function<void()> onSignal)
    {
        if (fds_[0] < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, onSignal = std::move(onSignal)] {
            char bytes[16];
            while (::read(fds_[0], bytes, sizeof bytes) > 0) {
            }
            onSignal();
        });
    }

private:
    std::array<int, 2> fds_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

namespace app::forms {

int RunProgram(int argc, char** argv, const TProgramHooks& hooks)
{
    TSessionEnd sessionEnd;
    TInitParam settings; // one for the whole run; the main window loads and saves it
    platform::qt::TApplication app(argc, argv);
    const auto qtTexts = platform::qt::InstallQtTranslations(); // the standard dialogs in Japanese
    const std::string title(mainwin::kAppTitle);
    QApplication::setApplicationName(platform::qt::ToQ(title));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::qt::QtUIServices ui;
    ui.SetTitle(title);
    platform::SetUI(&ui);
    if (hooks.applicationMade) hooks.applicationMade();

    // A dialog a window opens while the close is on its way is cancelled as well.
    QTimer canceller;
    canceller.setInterval(kCancelEvery);
    QObject::connect(&canceller, &QTimer::timeout, [] { platform::qt::CancelOpenDialogs(); });
    TMainForm* mainForm = nullptr; // once made
    bool ending = false, closed = false;
    const auto closeMain = [&mainForm, &closed] {
        if (mainForm && !closed) mainForm->close();
    };
    // From the start: a dialog of the window's making (a script's syntax error) is open
    // before the window is.
    sessionEnd.Listen([&ui, &canceller, &ending, &closeMain] {
        if (ending) return; // the close is on its way; a second signal changes nothing
        ending = true;
        ui.EndSession();
        canceller.start();
        // A run goes on until it is stopped: the close then comes once it has unwound.
        closeMain();
    });

    int result = 0;
    {
        TMainForm form(settings, ProgramFile());
        // The options dialog and the script debugger window are made here, hidden,
        // once they exist.
        mainForm = &form;
        form.OnClosed = [&closed] {
            closed = true;
            QCoreApplication::quit();
        };
        if (ending) {
            closeMain();
        } else {
            form.show();
            if (hooks.shown) hooks.shown(form);
        }
        result = QApplication::exec();
        sessionEnd.StopListening();
        mainForm = nullptr;
    }
    platform::SetUI(nullptr);
    return result;
}

} // namespace app::forms
