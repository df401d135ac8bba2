/*
 * Stands in for the user interface in tests: a dialog call adds a tagged line to shown, then takes
 * the front answer from its own queue, which the test fills beforehand. An empty queue answers
 * with a refusal, Cancel or false, so an unplanned dialog neither blocks nor proceeds. Pumps are
 * counted and passed to the test's callbacks.
 */
#include "support/FakeUI.h"

namespace testsupport {

// An answer is used up even when its flag is false; out is written only on true, so after a
// refusal the caller keeps its old value.
template <class T>
static bool TakeAnswer(std::deque<std::pair<bool, T>>& q, T& out)
{
    if (q.empty())
        return false;
    auto [ok, v] = q.front();
    q.pop_front();
    if (ok)
        out = v;
    return ok;
}

void FakeUI::ShowMessage(const std::string& text)
{
    messages.push_back(text);
    shown.push_back("message:" + text);
}

platform::DlgResult FakeUI::MessageDlg(const std::string& text, platform::DlgType, unsigned, const std::string&)
{
    shown.push_back("dialog:" + text);
    if (dlgAnswers.empty())
        return platform::DlgResult::Cancel;
    auto r = dlgAnswers.front();
    dlgAnswers.pop_front();
    return r;
}

bool FakeUI::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    shown.push_back("input:" + caption + "|" + prompt);
    return TakeAnswer(inputAnswers, value);
}

bool FakeUI::OpenDialog(const std::string& title, const std::string&, const std::string&, bool,
                        std::vector<std::string>& paths)
{
    shown.push_back("open:" + title);
    return TakeAnswer(openAnswers, paths);
}

bool FakeUI::SaveDialog(const std::string& title, const std::string&, const std::string&, const std::string&,
                        std::string& path)
{
    shown.push_back("save:" + title);
    return TakeAnswer(saveAnswers, path);
}

bool FakeUI::FolderDialog(const std::string& caption, std::string& folder)
{
    shown.push_back("folder:" + caption);
    return TakeAnswer(folderAnswers, folder);
}

bool FakeUI::ConfirmCommand(const std::string& script, const std::vector<std::string>& argv)
{
    // Script s with argv {ls, -l} is shown as "command:s|ls|-l"; commandsAsked keeps the arguments
    // apart.
    std::string text = "command:" + script;
    for (const std::string& a : argv)
        text += "|" + a;
    shown.push_back(text);
    commandsAsked.push_back(argv);
    if (commandAnswers.empty())
        return false;
    const bool run = commandAnswers.front();
    commandAnswers.pop_front();
    return run;
}

void FakeUI::Pump()
{
    ++pumps;
    if (onPump)
        onPump();
}

void FakeUI::PumpNow()
{
    // Pump does its own counting, so either path adds one to pumps.
    if (!onPumpNow)
        return Pump();
    ++pumps;
    onPumpNow();
}

} // namespace testsupport
