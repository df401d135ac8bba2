// Scripted UI services for tests: records what was shown, answers from queues.
#pragma once

#include "platform/UIServices.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class FakeUI : public platform::UIServices {
public:
    FakeUI() : previous_(platform::SetUI(this)) {}
    ~FakeUI() override { platform::SetUI(previous_); }
    FakeUI(const FakeUI&) = delete;
    FakeUI& operator=(const FakeUI&) = delete;

    // What was shown, in order ("message:", "dialog:", "input:" ... then the text).
    std::vector<std::string> shown;
    std::vector<std::string> messages;          // ShowMessage texts
    std::deque<platform::DlgResult> dlgAnswers; // MessageDlg answers; empty: Cancel
    std::deque<std::pair<bool, std::string>> inputAnswers;  // InputQuery
    std::deque<std::pair<bool, std::vector<std::string>>> openAnswers;
    std::deque<std::pair<bool, std::string>> saveAnswers;
    std::deque<std::pair<bool, std::string>> folderAnswers;
    std::deque<bool> commandAnswers;            // ConfirmCommand; empty: not run
    std::vector<std::vector<std::string>> commandsAsked; // argv of each ConfirmCommand
    std::string clipboard;
    int busyDepth = 0;
    long pumps = 0;
    unsigned pumpEvery = 1;                     // PumpEvery: the machine pumps after every n-th instruction
    std::function<void()> onPump;               // called on every Pump, and PumpNow without onPumpNow
    std::function<void()> onPumpNow;            // called on every PumpNow when set
    long pumpsAsked = 0;                        // PumpDue calls
    std::function<bool()> onPumpDue;            // answers PumpDue when set; else every pump is due

    void ShowMessage(const std::string& text) override;
    platform::DlgResult MessageDlg(const std::string& text, platform::DlgType type, unsigned buttons,
                                   const std::string& caption) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool OpenDialog(const std::string& title, const std::string& filter, const std::string& folder, bool multi,
                    std::vector<std::string>& paths) override;
    bool SaveDialog(const std::string& title, const std::string& filter, const std::string& folder,
                    const std::string& fileName, std::string& path) override;
    bool FolderDialog(const std::string& caption, std::string& folder) override;
    bool ConfirmCommand(const std::string& script, const std::vector<std::string>& argv) override;
    std::string ClipboardText() override { return clipboard; }
    void SetClipboardText(const std::string& text) override { clipboard = text; }
    void BeginBusyCursor() override { ++busyDepth; }
    void EndBusyCursor() override { --busyDepth; }
    void Pump() override;
    bool PumpDue() override
    {
        ++pumpsAsked;
        return !onPumpDue || onPumpDue();
    }
    unsigned PumpEvery() const override { return pumpEvery; }
    void PumpNow() override;

private:
    platform::UIServices* previous_;
};

} // namespace testsupport
