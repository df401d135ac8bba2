// The silent default UI services and the run's current services.
#include "platform/UIServices.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Holds the UI services in use for the run and a silent fallback for when none are installed. UI()
// looks at g_current on each call, so a change made by SetUI takes effect with the next call. The
// fallback refuses every question and leaves the caller's output arguments untouched.
class SilentUI final : public UIServices {
public:
    void ShowMessage(const std::string&) override {}
    DlgResult MessageDlg(const std::string&, DlgType, unsigned, const std::string&) override { return DlgResult::Cancel; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool OpenDialog(const std::string&, const std::string&, const std::string&, bool,
                    std::vector<std::string>&) override { return false; }
    bool SaveDialog(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override { return false; }
    bool FolderDialog(const std::string&, std::string&) override { return false; }
    bool ConfirmCommand(const std::string&, const std::vector<std::string>&) override { return false; }
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(const std::string&) override {}
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void Pump() override {}
    bool PumpDue() override { return false; }
    void PumpNow() override {}
    // Nothing to pump: the machine may run long stretches between the calls.
    unsigned PumpEvery() const override { return 4096; }
};

SilentUI g_silent;
// Not owned: the installed object must outlive its use here, or be replaced through SetUI first.
// There is no lock around it.
UIServices* g_current = nullptr;

} // namespace

UIServices& UI() { return g_current ? *g_current : g_silent; }

// Passing the returned pointer back restores the earlier state, including null for the silent
// default.
UIServices* SetUI(UIServices* services)
{
    UIServices* old = g_current;
    g_current = services;
    return old;
}

// Blocks the calling thread, so no Pump runs on it meanwhile.
void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace platform
