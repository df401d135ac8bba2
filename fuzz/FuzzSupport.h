// What the fuzz targets share: silent UI services that can stop a run after a bounded
// number of pumps, and an empty folder for the files a target must name.
#pragma once

#include "platform/Errors.h"
#include "platform/UIServices.h"

#include <functional>
#include <string>
#include <vector>

namespace fuzzsupport {

// Installed while it lives: shows nothing, cancels every dialog, and calls onLimit once
// when Pump has been called more than limit times (0: never).
class Silence final : public platform::UIServices {
public:
    Silence() : previous_(platform::SetUI(this)) {}
    ~Silence() override { platform::SetUI(previous_); }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

    void ShowMessage(const std::string&) override {}
    platform::DlgResult MessageDlg(const std::string&, platform::DlgType, unsigned, const std::string&) override
    {
        return platform::DlgResult::Cancel;
    }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool OpenDialog(const std::string&, const std::string&, const std::string&, bool,
                    std::vector<std::string>&) override
    {
        return false;
    }
    bool SaveDialog(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override
    {
        return false;
    }
    bool FolderDialog(const std::string&, std::string&) override { return false; }
    bool ConfirmCommand(const std::string&, const std::vector<std::string>&) override { return false; }
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(const std::string&) override {}
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void Pump() override
    {
        if (limit != 0 && ++pumps_ == limit && onLimit)
            onLimit();
    }
    void PumpNow() override { Pump(); }
    unsigned PumpEvery() const override { return every; }
    // Counts the pumps from zero again.
    void Restart() { pumps_ = 0; }

    long limit = 0;
    unsigned every = 1; // the machine pumps after every every-th instruction
    std::function<void()> onLimit;

private:
    long pumps_ = 0;
    platform::UIServices* previous_;
};

// A folder made once for the process, holding nothing.
const std::string& EmptyFolder();

} // namespace fuzzsupport
