// The UI services over Qt Widgets, and the application object that shows the
// message of an exception escaping an event handler.
#pragma once

#include "platform/UIServices.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTranslator>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace platform::qt {

// "desc|mask|desc|mask" (masks joined by ";") -> Qt's "desc (m1 m2);;..." form.
QString ConvertFilter(std::string_view sjisFilter);
// The caption a message dialog of a kind gets when none is given.
std::string DlgCaption(DlgType type, const std::string& appTitle);
// The caption of a dialog button (one DlgButton bit).
std::string DlgButtonCaption(unsigned button);
// The buttons of the command confirmation (UTF-8).
inline constexpr const char* kRunCommand = "実行する";
inline constexpr const char* kDontRunCommand = "実行しない";

// Answers a modal dialog as cancelled: a message box with its Cancel or No button
// where it has one, else with its only button unless that says Yes, else closed
// without a button; any other dialog is rejected.
void CancelDialog(QDialog& dialog);
// Cancels every open modal dialog and popup menu, the innermost first; true when
// there was one.
bool CancelOpenDialogs();

class QtUIServices final : public UIServices {
public:
    QtUIServices();

    // The application title that plain message boxes carry (Shift-JIS).
    void SetTitle(const std::string& sjisTitle) { title_ = sjisTitle; }
    const std::string& Title() const { return title_; }
    // Tests: run the event loop on every Pump call instead of every time slice.
    void SetPumpEveryCall(bool on) { pumpEveryCall_ = on; }

    void ShowMessage(const std::string& text) override;
    DlgResult MessageDlg(const std::string& text, DlgType type, unsigned buttons,
                         const std::string& caption = {}) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool OpenDialog(const std::string& title, const std::string& filter, const std::string& folder, bool multi,
                    std::vector<std::string>& paths) override;
    bool SaveDialog(const std::string& title, const std::string& filter, const std::string& folder,
                    const std::string& fileName, std::string& path) override;
    bool FolderDialog(const std::string& caption, std::string& folder) override;
    bool ConfirmCommand(const std::string& script, const std::vector<std::string>& argv) override;
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& text) override;
    void BeginBusyCursor() override;
    void EndBusyCursor() override;
    void Pump() override;
    bool PumpDue() override { return pumpEveryCall_ || CoarseNow() - lastPump_ >= kPumpSlice; }
    unsigned PumpEvery() const override { return pumpEveryCall_ ? 1 : kPumpCheckEvery; }
    void PumpNow() override;

    // The session is ending: the dialogs open now are answered as cancelled, and every
    // dialog asked for from now on answers so at once, unshown.
    void EndSession();

private:
    // Runs a dialog of these services, kept in the list of open ones meanwhile.
    int Exec(QDialog& dialog);

    // Instructions the machine runs between two calls of Pump (each looks at the
    // coarse clock, which costs a few nanoseconds), and the slice the event loop
    // waits for.
    static constexpr unsigned kPumpCheckEvery = 512;
    static constexpr std::chrono::milliseconds kPumpSlice{10};
    // The monotonic clock at the resolution of the system tick.
    static std::chrono::nanoseconds CoarseNow();

    std::string title_;
    bool pumpEveryCall_ = false;
    bool ending_ = false;
    std::vector<QPointer<QDialog>> open_; // the innermost last
    int busyDepth_ = 0;
    std::chrono::nanoseconds lastPump_;
};

// The application object: an exception that escapes an event handler is caught
// here and its message shown, and the loop goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's own texts (the standard dialogs' labels and buttons) in Japanese, from Qt's
// translations folder, for as long as the returned translator lives; none when Qt's
// catalogue is not installed.
std::unique_ptr<QTranslator> InstallQtTranslations();

// Shows the message of a failure in an error box under the application title.
void ShowException(const std::exception& error);

} // namespace platform::qt
