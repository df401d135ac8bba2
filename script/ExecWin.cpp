// ExecWin: the dialog built-ins (instruction WIN) through the UI services.
#include "common/StringList.h"
#include "platform/UIServices.h"
#include "script/SExec.h"

// Shows the dialogs a script asks for and puts the user's answer back into A or the operand. The
// texts and switches come from A, B, C and IX, and files chosen in the open and save dialogs are
// also reported to the owner's file access. Only a confirmed choice is reported, so a cancelled
// dialog grants nothing.
void TExecManager::ExecWin(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode)
{
    auto& ui = platform::UI();
    // A file the user chose may be read and written for the rest of the run.
    const auto picked = [this](const std::vector<std::string>& paths) {
        // Without an owner or its file access there is nothing to record, and the choice is still
        // returned to the script.
        if (TFileAccess* access = owner_ ? owner_->FileAccess() : nullptr)
            for (const std::string& p : paths) access->AddPicked(p);
    };
    switch (static_cast<TWinOp>(sub)) {
    case TWinOp::MSG:
        ConvertValue(TValueKind::Str, A);
        ui.ShowMessage(A.S.str());
        if (operand == 1) {
            // EXITMESSAGE: the run ends through the fixed code at 0, leaving no result.
            A = EmptyValue;
            PC = kAddrHostReturn;
        }
        return;
    case TWinOp::SHOW:
        ConvertValue(TValueKind::Int, A);
        if (owner_ && owner_->OnWindowCtrl) owner_->OnWindowCtrl(A.I);
        return;
    case TWinOp::INP: {
        ConvertValue(TValueKind::Str, A);
        ConvertValue(TValueKind::Str, B);
        TValue v = FetchOperand(modeByte, TRegister::A, operand, incMode);
        ConvertValue(TValueKind::Str, v);
        // The operand's text is the first content of the input field, and the same string receives
        // the answer.
        std::string answer = v.S.str();
        const bool ok = ui.InputQuery(A.S.str(), B.S.str(), answer);
        MakeIntValue(A, ok ? 1 : 0);
        if (ok) v.S = std::move(answer);
        // The operand is written back after a cancel too, then with its earlier value as text.
        StoreOperand(modeByte, TRegister::A, v, operand, 0);
        return;
    }
    case TWinOp::OPDLG: {
        std::vector<std::string> paths;
        const bool ok = ui.OpenDialog(A.S.str(), B.S.str(), C.S.str(), IX != 0, paths);
        if (ok) picked(paths);
        if (!ok || paths.empty()) {
            A.S.clear();
        } else if (IX != 0) {
            // With IX set the result is comma text even for one file, so a script can always read
            // it as a list.
            TStringList list;
            for (auto& p : paths) list.Add(p);
            A.S = list.GetCommaText();
        } else {
            A.S = paths.front();
        }
        return;
    }
    case TWinOp::SVDLG: {
        std::string path;
        const bool ok = ui.SaveDialog(A.S.str(), B.S.str(), C.S.str(), std::string(), path);
        if (ok) picked({path});
        A.S = ok ? path : std::string();
        return;
    }
    case TWinOp::CNFM: {
        ConvertValue(TValueKind::Str, A);
        // Only the low byte counts: 257 gives kind 1, while -1 gives 255, which is above 4 and
        // becomes Custom.
        const int kind = B.I & 0xFF;
        const auto type = kind <= 4 ? static_cast<platform::DlgType>(kind) : platform::DlgType::Custom;
        const auto r = ui.MessageDlg(A.S.str(), type, static_cast<unsigned>(IX) & 0xFFu);
        MakeIntValue(A, static_cast<int32_t>(r));
        return;
    }
    default: return;
    }
}
