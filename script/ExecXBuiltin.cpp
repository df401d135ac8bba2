// ExecXBuiltin: the extended built-ins (instruction XBLT): files, clipboard, URL
// coding, comma-separated lists, tag clipping and the command runner.
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"
#include "common/StringList.h"
#include "platform/Files.h"
#include "platform/ProcessStarter.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "script/SExec.h"
#include "script/NkfCall.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Carries out the extended built-ins on the registers: waiting, URL coding, comma text lists, file
// changes and running a program. ExecXBuiltin passes the call to XBuiltinOp, which leaves its
// result in A, and then has the result text checked. Names of files to change go through FilePath
// first, and the path it returns is the one used. List operations parse A into a temporary list
// and write it back as comma text. ExecCommand splits and resolves a command, asks the user, then
// starts the program and waits for it.
extern char** environ;

namespace {

// The longest sleep between two turns of the message loop while a script waits.
constexpr int32_t kWaitSliceMs = 100;

// Waits ms milliseconds in slices, letting the message loop run after each, so the
// window stays live and a stop or skip (stopped() true) ends the wait early.
template <class Stopped>
void WaitStoppable(int32_t ms, Stopped stopped)
{
    using Clock = std::chrono::steady_clock;
    // A fixed end on the steady clock keeps the total right, however long the message loop takes
    // and even if the system time is changed.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopped()) {
        // Rounding up keeps a last fraction of a millisecond from counting as zero and ending the
        // wait early. A wait of 250 ms sleeps about 100, 100 and 50.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return;
        platform::SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, kWaitSliceMs)));
        platform::UI().PumpNow();
    }
}

// The program and its arguments from a command text: blanks separate, double
// quotes group (a quote inside a group is written twice).
std::vector<std::string> SplitCommand(std::string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        // Blanks at the end of the text must not add an empty word.
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        while (i < text.size()) {
            const size_t n = platform::MbCharLen(text, i);
            const char c = text[i];
            if (n == 2) {
                // A double-byte character is copied whole, so its second byte is never looked at
                // as a quote or blank.
                word.append(text.substr(i, 2));
                i += 2;
            } else if (c == '"') {
                // Only inside a group do two quotes stand for one: "a ""b""" in quotes gives the
                // word a "b". Outside, a pair opens and closes a group, so "" alone gives an empty
                // argument. A group left open runs to the end of the text.
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') word += '"', i += 2;
                else quoted = !quoted, ++i;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                word += c;
                ++i;
            }
        }
        out.push_back(std::move(word));
    }
    return out;
}

bool HasSeparator(std::string_view s)
{
    // Stepping by character matters, because the second byte of a Shift-JIS character can have the
    // code of a backslash.
    for (size_t i = 0; i < s.size(); i += platform::MbCharLen(s, i))
        if (s[i] == '\\' || s[i] == '/') return true;
    return false;
}

TStringList CsvList(const TValue& v)
{
    TStringList list;
    list.SetCommaText(v.S.view());
    return list;
}

} // namespace

// Every path a script operation here uses passes through this check, and callers must go on with
// the returned path, not with the name. Without an owner or its file access the name comes back
// unchanged.
std::string TExecManager::FilePath(std::string_view name, TFileUse use) const
{
    if (TFileAccess* access = owner_ ? owner_->FileAccess() : nullptr) return access->Check(name, use);
    return std::string(name);
}

// Returns true only when the program ran and ended with code 0; a refusal by the user gives false
// as well. A program that cannot be found, started or waited for throws with the system's error
// number.
bool ExecCommand(std::string_view script, std::string_view command, std::string_view argument)
{
    std::vector<std::string> words = SplitCommand(command);
    if (words.empty()) throw platform::Exception("Exec Error " + std::to_string(ENOENT));
    // A name with a separator is taken as a path and converted; a bare name is only recoded, and
    // FindProgram looks it up.
    const std::string named = HasSeparator(words[0]) ? platform::ToLocalPath(words[0]) : platform::SjisToUtf8(words[0]);
    const std::string program = platform::FindProgram(named);
    if (program.empty()) {
        // Tells a file that exists but cannot be run (EACCES) from one that is missing (ENOENT).
        const bool there = named.find('/') != std::string::npos && ::access(named.c_str(), F_OK) == 0;
        throw platform::Exception("Exec Error " + std::to_string(there ? EACCES : ENOENT));
    }
    // The resolved path replaces the typed name before the question, so the user confirms the
    // program that will really start.
    words[0] = platform::Utf8ToSjis(program);
    words.emplace_back(argument); // one argument, whatever it holds
    // The user sees the program found and every argument, and says whether it runs.
    if (!platform::UI().ConfirmCommand(std::string(script), words)) return false;
    std::vector<std::string> argv{program};
    // The arguments are taken from the confirmed words and recoded to UTF-8. No shell is involved,
    // so wildcards and pipes in them stay plain text.
    for (size_t i = 1; i < words.size(); ++i) argv.push_back(platform::SjisToUtf8(words[i]));
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must not change or grow until the
    // program is started. The null entry ends the list.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number directly and does not report it through errno.
    const int err = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ);
    if (err != 0) throw platform::Exception("Exec Error " + std::to_string(err));
    int status = 0;
    // A signal can interrupt the wait, so EINTR only repeats it. The script stands still here
    // until the program ends.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw platform::Exception("Exec Error " + std::to_string(errno));
    // A program ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TExecManager::ExecXBuiltin(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode)
{
    XBuiltinOp(sub, modeByte, operand, incMode);
    CheckResultText();
}

void TExecManager::XBuiltinOp(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode)
{
    auto negativeIndex = [&](int32_t i) {
        if (i < 0) throw EExecError(platform::SJ("リストの添字が負です: ") + std::to_string(i));
    };
    auto stopped = [this] { return RunState == TRunState::rsEnded || RunState == TRunState::rsStopped; };
    switch (static_cast<TXBltOp>(sub)) {
    case TXBltOp::SLEP:
        // Any other type, zero or a negative number means no wait; A is not converted here.
        if (A.VType == TValueKind::Int && A.I > 0) WaitStoppable(A.I, stopped);
        return;
    case TXBltOp::IMG:
    case TXBltOp::FRM: {
        TValue html = Operand(modeByte, operand, incMode);
        ConvertValue(TValueKind::Str, html);
        ConvertValue(TValueKind::Str, A);
        ConvertValue(TValueKind::Str, B);
        const std::string_view tag = static_cast<TXBltOp>(sub) == TXBltOp::IMG ? "IMG" : "FRAME";
        A.S = FindSrc(tag, A.S.view(), B.S.view(), html.S.view());
        return;
    }
    case TXBltOp::DECD:
        ConvertValue(TValueKind::Str, A);
        A.S = DecodeURL(A.S.view());
        return;
    case TXBltOp::ENCD:
        ConvertValue(TValueKind::Str, A);
        ConvertValue(TValueKind::Int, B);
        A.S = EncodeURL(A.S.view(), B.I != 0, IX != 0);
        return;
    case TXBltOp::CLIP:
        ConvertValue(TValueKind::Int, A);
        ConvertValue(TValueKind::Str, B);
        platform::UI().SetClipboardText(B.S.str());
        // The text is on the clipboard before the wait, so a stop during the wait does not take it
        // back.
        if (A.I > 0) WaitStoppable(A.I, stopped);
        return;
    case TXBltOp::CSVSORT: {
        TStringList list = CsvList(A);
        auto& items = list.Items();
        // The stable sort keeps entries that compare equal in their first order; the reversal
        // below turns that order round too.
        std::stable_sort(items.begin(), items.end(), [](const std::string& x, const std::string& y) {
            return platform::CompareLocaleText(x, y) < 0;
        });
        if (B.I != 0) std::reverse(items.begin(), items.end());
        A.S = list.GetCommaText();
        A.VType = TValueKind::Str;
        return;
    }
    case TXBltOp::CSVCNT: MakeIntValue(A, CsvList(A).Count()); return;
    case TXBltOp::DELCSV: {
        negativeIndex(B.I);
        TStringList list = CsvList(A);
        // An index past the end deletes nothing, but A is still rewritten as comma text.
        if (B.I < list.Count()) list.Delete(B.I);
        A.S = list.GetCommaText();
        A.VType = TValueKind::Str;
        return;
    }
    case TXBltOp::RMCSV: {
        TStringList list = CsvList(A);
        auto& items = list.Items();
        const std::string drop = B.S.str();
        std::erase_if(items, [&](const std::string& f) { return platform::SameText(f, drop); });
        A.S = list.GetCommaText();
        A.VType = TValueKind::Str;
        return;
    }
    case TXBltOp::FNDCSV: {
        const TStringList list = CsvList(A);
        int32_t at = -1;
        // The loop ends at the first match, so duplicates give the lowest index, counted from 0;
        // without a match A is -1.
        for (int i = 0; i < list.Count() && at < 0; ++i)
            if (platform::SameText(list.Get(i), B.S.view())) at = i;
        MakeIntValue(A, at);
        return;
    }
    case TXBltOp::TRMCVS: {
        negativeIndex(B.I);
        TStringList list = CsvList(A);
        // B is the number of entries kept: "a,b,c" with 1 leaves "a", and 0 leaves an empty list.
        if (B.I < list.Count()) list.Items().resize(static_cast<size_t>(B.I));
        A.S = list.GetCommaText();
        A.VType = TValueKind::Str;
        return;
    }
    case TXBltOp::MKDR: {
        ConvertValue(TValueKind::Str, A);
        const std::string path = FilePath(A.S.view(), TFileUse::Write);
        if (!platform::ForceDirectories(path)) throw platform::EFileError(platform::SJ("フォルダを作れません: ") + path);
        return;
    }
    case TXBltOp::DELF: {
        ConvertValue(TValueKind::Str, A);
        const std::string path = FilePath(A.S.view(), TFileUse::Remove);
        // A file that is not there is passed over without an error.
        if (platform::FileExists(path)) platform::DeleteFile(path);
        return;
    }
    case TXBltOp::RENF: {
        ConvertValue(TValueKind::Str, A);
        ConvertValue(TValueKind::Str, B);
        if (A.S.empty() || B.S.empty()) return;
        // The old name disappears, so it is checked for removal, and the new one is checked for
        // writing.
        const std::string oldName = FilePath(A.S.view(), TFileUse::Remove);
        const std::string newName = FilePath(B.S.view(), TFileUse::Write);
        // Never over an existing file or folder, whatever the switch says.
        if (platform::FileExists(newName) || platform::DirectoryExists(newName)) return;
        const std::string from = platform::ToLocalPath(oldName), to = platform::ToLocalPath(newName);
        // The check above can be out of date by now; RENAME_NOREPLACE makes the system itself
        // refuse a target that has appeared since.
        const bool ok = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
        MakeIntValue(A, ok ? -1 : 0);
        return;
    }
    case TXBltOp::NKF: {
        // Without the character-code library the text stays as it is.
        TNKFClass* nkf = owner_ ? owner_->Converter() : nullptr;
        if (!nkf) {
            A.S = B.S;
            return;
        }
        std::string out;
        nkf->Convert(A.S.view(), B.S.view(), out);
        MakeStrValue(A, TRefText(out));
        return;
    }
    case TXBltOp::TAGWRP:
        // The tag name is put in upper case before the search, so a script may write it either
        // way.
        A.S = html_->ClipTag(platform::UpperCase(A.S.view()), B.S.view(), IX != 0);
        A.VType = TValueKind::Str;
        return;
    case TXBltOp::EXEC: {
        const std::string file = ScriptFileName();
        const std::string script = Symbols().GetScriptName() + (file.empty() ? "" : " (" + file + ")");
        const bool ok = ExecCommand(script, A.S.view(), B.S.view());
        // A is cleared only after the call, because the command text was read through a view into
        // A.S.
        A = EmptyValue;
        A.VType = TValueKind::Bool;
        A.B = ok;
        A.I = ok ? 1 : 0;
        return;
    }
    default: return; // PUT, GET, DEL, LOGRM, LOGSORT, TAG, TAGOPT: nothing
    }
}
