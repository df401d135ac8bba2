// The UI services: the window system's dialogs, clipboard and message pump, as the
// engine and the windows need them. Qt implements them (platform/qt); tests install
// a scripted fake (tests/support/FakeUI). All texts are Shift-JIS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Message dialog kinds and buttons, as a script's CONFIRM numbers them.
enum class DlgType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };
namespace DlgButton {
constexpr unsigned Yes = 1u << 0, No = 1u << 1, OK = 1u << 2, Cancel = 1u << 3, Abort = 1u << 4,
                   Retry = 1u << 5, Ignore = 1u << 6, All = 1u << 7;
}
// What a message dialog returns: the button chosen, 0 when closed otherwise.
enum class DlgResult { None = 0, OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8 };

class UIServices {
public:
    virtual ~UIServices() = default;

    // A plain message box: text under the application title, one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // A message dialog of a kind with a set of DlgButton bits; the caption is the
    // kind's ("確認", "警告", ...) unless one is given.
    virtual DlgResult MessageDlg(const std::string& text, DlgType type, unsigned buttons,
                                 const std::string& caption = {}) = 0;
    // An input box; true when confirmed, with value holding the answer. Cancelled
    // leaves value as it was.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // File dialogs. filter is the class library's "desc|mask|desc|mask" form.
    // folder may end in a file name: the dialog starts in its folder on that name.
    // Confirmed: true and the chosen paths (several only when multi is set).
    virtual bool OpenDialog(const std::string& title, const std::string& filter, const std::string& folder,
                            bool multi, std::vector<std::string>& paths) = 0;
    virtual bool SaveDialog(const std::string& title, const std::string& filter, const std::string& folder,
                            const std::string& fileName, std::string& path) = 0;
    virtual bool FolderDialog(const std::string& caption, std::string& folder) = 0;
    // Asks before a script starts a program: the script's name, the program (argv[0])
    // and every argument shown; true only when the user chose to run it. Not running
    // it is the default answer.
    virtual bool ConfirmCommand(const std::string& script, const std::vector<std::string>& argv) = 0;

    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;

    // The arrow-and-hourglass cursor while a long operation runs; nests.
    virtual void BeginBusyCursor() = 0;
    virtual void EndBusyCursor() = 0;

    // Let the message loop run. The machine calls it after every PumpEvery()-th
    // instruction; an implementation may look at the clock and return.
    virtual void Pump() = 0;
    // Whether a Pump now would do anything. The machine asks once for each of its
    // pump points (perhaps a few instructions before it) and, when the answer is
    // false, leaves that point's Pump out; a point it asked about may then not be
    // reached. Pump must still do the right thing when called without asking.
    virtual bool PumpDue() { return true; }
    // How many instructions the machine runs between two calls of Pump; 1 (the
    // default) is after every instruction.
    virtual unsigned PumpEvery() const { return 1; }
    // Let the message loop run now, whatever the time slice says.
    virtual void PumpNow() = 0;
};

// The services in use for the whole run. Until one is installed, a silent default
// answers every dialog with Cancel and pumps nothing.
UIServices& UI();
// Installs services (not owned); nullptr returns to the silent default. Returns the
// previous ones so a test can restore them.
UIServices* SetUI(UIServices* services);

// The arrow-and-hourglass cursor for a scope, restored however the scope ends.
class BusyCursor {
public:
    BusyCursor() { UI().BeginBusyCursor(); }
    ~BusyCursor() { UI().EndBusyCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Waits without handling messages.
void SleepMs(uint32_t ms);

} // namespace platform
