// ExecHttp: the HTTP built-ins (instruction HTTP) over the script's own client and
// HTML parser. Arguments come in A, B, IX and the operand; results go to A and the
// system variables "_" (page), "@" (response headers), "$" (cookies) and "^"
// (downloaded file).
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"
#include "common/HTTP3.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "script/SExec.h"
#include "script/StateViews.h"

#include <exception>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kStatusExists = 999; // DLD mode 0: the file is there already
constexpr int32_t kNoLink = -1;        // LNK@: no link matched; DLD: unknown mode
constexpr int32_t kNoAnswer = -1;      // GET, DLD: the answer broke off (as the client's status without one)
// The program's files and folders in the data folder.
constexpr std::string_view kOwnDataFiles[] = {"Morva5.eki", "Morva5.eki.bak", "Morva5.fav", "Morva5.lst",
                                              "AutoMerge.lst", "cache"};

enum class TDownloadMode : int32_t { Keep = 0, Replace = 1, NewName = 2 };

// Start of the last path component (after the last "\" or "/"), stepping over
// double-byte characters.
size_t NameStart(std::string_view path)
{
    size_t start = 0;
    for (size_t i = 0; i < path.size(); i += platform::MbCharLen(path, i))
        if (path[i] == '\\' || path[i] == '/') start = i + 1;
    return start;
}

// Position of the extension's "." in the last component; npos when it has none.
size_t ExtensionDot(std::string_view path)
{
    size_t dot = std::string_view::npos;
    for (size_t i = NameStart(path); i < path.size(); i += platform::MbCharLen(path, i))
        if (path[i] == '.') dot = i;
    return dot;
}

std::string FileExt(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const size_t dot = ExtensionDot(path);
    return std::string(path.substr(0, dot)) + std::string(ext);
}

// The download's file name: its last component, control bytes (and DEL) dropped; "." and ".."
// are no name.
std::string DownloadName(std::string_view url)
{
    const std::string name = ExtractURLFileName(url);
    std::string out;
    for (size_t i = NameStart(name); i < name.size();) {
        const size_t n = platform::MbCharLen(name, i);
        const auto b = static_cast<unsigned char>(name[i]);
        if (n > 1 || (b >= 0x20 && b != 0x7F)) out.append(name, i, n);
        i += n;
    }
    if (out == "." || out == "..") out.clear();
    // The program's own files in the data folder are never a download's target.
    for (std::string_view own : kOwnDataFiles)
        if (platform::SameText(out, own)) out.clear();
    return out;
}

// A failed request had an answer (its status line arrived), so the body is what failed.
bool Answered(const TIEHTTP& http) { return http.Status >= 0; }

// A free file name: "file.txt", then "file0.txt", "file1.txt", ...
std::string FreeFileName(const std::string& keep)
{
    std::string path = keep;
    for (int n = 0; platform::FileExists(path); ++n)
        path = ChangeFileExt(keep, std::to_string(n) + FileExt(path));
    return path;
}

} // namespace

void TExecManager::ExecHttp(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode)
{
    TIEHTTP& http = *http_;
    // Neither the status texts nor the URLs the client reports show a password.
    http.Secrets = ViewSecrets(*this);
    // Headers, cookies and the status into "@", "$" and A (whose text stays).
    const auto responseResults = [&] {
        std::string headers;
        http.GetResponseHeaders(headers);
        Slot(static_cast<int>(TSysVar::Headers)) = StrValue(std::move(headers));
        Slot(static_cast<int>(TSysVar::Cookies)) = StrValue(http.Cookies.GetText());
        A.I = http.Status;
        A.VType = TValueKind::Int;
    };

    switch (static_cast<THttpOp>(sub)) {
    case THttpOp::GET: {
        TValue& page = Slot(static_cast<int>(TSysVar::Text));
        std::string text;
        bool brokeOff = false;
        try {
            http.GetPage(EncodeURL(A.S.view(), false, false), B.I != 0, text);
            page.S = std::move(text);
        } catch (const std::exception&) {
            // Without an answer the page text stays as it was; an answer that broke
            // off leaves no page. The status tells what happened.
            brokeOff = Answered(http);
            if (brokeOff) page.S = std::string();
        }
        URL = StripURLQuery(http.URL);
        page.VType = TValueKind::Str;
        responseResults();
        if (brokeOff) A.I = kNoAnswer;
        html_->SetPage(URL, page.S.str());
        return;
    }
    case THttpOp::SUBM: {
        TValue html = Operand(modeByte, operand, incMode);
        ConvertValue(TValueKind::Str, html);
        if (!html_->FindForm(URL, B.S.view(), html.S.view())) {
            Slot(static_cast<int>(TSysVar::Text)) = StrValue({});
            Slot(static_cast<int>(TSysVar::Headers)) = StrValue({});
            Slot(static_cast<int>(TSysVar::Cookies)) = StrValue({});
            MakeIntValue(A, 0);
            return;
        }
        const std::string query = html_->BuildFormQuery(A.S.view());
        std::string text;
        if (html_->FormMethod == 1)
            http.Post(html_->FormActionURL(""), query, text);
        else
            http.GetPage(html_->FormActionURL("?" + query), false, text);
        Slot(static_cast<int>(TSysVar::Text)) = StrValue(std::move(text));
        URL = StripURLQuery(html_->FormAction);
        responseResults();
        return;
    }
    case THttpOp::HEAD: {
        std::string text;
        http.Head(EncodeURL(A.S.view(), false, false), text);
        Slot(static_cast<int>(TSysVar::Headers)) = StrValue(std::move(text));
        A.I = http.Status;
        A.VType = TValueKind::Int;
        return;
    }
    case THttpOp::LNKA: {
        const std::string url = FindLinkURL(URL, A.S.view(), B.S.view());
        if (url.empty()) {
            Slot(static_cast<int>(TSysVar::Text)) = StrValue({});
            Slot(static_cast<int>(TSysVar::Headers)) = StrValue({});
            A.I = kNoLink;
            A.VType = TValueKind::Int;
        } else {
            std::string text;
            http.GetPage(EncodeURL(url, false, false), IX != 0, text);
            Slot(static_cast<int>(TSysVar::Text)) = StrValue(std::move(text));
            responseResults();
        }
        URL = StripURLQuery(url);
        return;
    }
    case THttpOp::BOPN: http.Browse(A.S.view()); return;
    case THttpOp::DLD: {
        MakeIntValue(Slot(static_cast<int>(TSysVar::Text)), 0);
        Slot(static_cast<int>(TSysVar::Headers)) = StrValue({});
        Slot(static_cast<int>(TSysVar::Cookies)) = StrValue({});
        Slot(static_cast<int>(TSysVar::Download)) = StrValue({});
        const std::string name = DownloadName(A.S.view());
        if (name.empty()) {
            A.I = 0;
            A.VType = TValueKind::Int;
            return;
        }
        std::string path = HostFolder(THostFolder::Data);
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        path += name;
        A.I = B.I;
        switch (static_cast<TDownloadMode>(B.I)) {
        case TDownloadMode::Keep:
            if (platform::FileExists(path)) A.I = kStatusExists;
            break;
        case TDownloadMode::Replace: break; // replaced only by a download that succeeds
        case TDownloadMode::NewName: path = FreeFileName(path); break;
        default: A.I = kNoLink; break;
        }
        if (A.I >= 0 && A.I <= 2) {
            // The target passes the one check of every file a script writes (a link
            // in the data folder may lead elsewhere).
            FilePath(path, TFileUse::Write);
            int32_t result = 0;
            bool brokeOff = false;
            try {
                result = http.Download(EncodeURL(A.S.view(), false, false), path);
                // A cancel or a status other than 2xx wrote no file.
                if (result != 0 || http.Status < 200 || http.Status >= 300) path.clear();
            } catch (const std::exception&) {
                result = http.ResultCode;
                brokeOff = Answered(http);
                path.clear();
            }
            Slot(static_cast<int>(TSysVar::Text)).I = result;
            responseResults();
            if (brokeOff) A.I = kNoAnswer;
        }
        Slot(static_cast<int>(TSysVar::Download)) = StrValue(std::move(path));
        A.VType = TValueKind::Int;
        return;
    }
    // Status texts never show a password.
    case THttpOp::MSG1:
        ConvertValue(TValueKind::Str, A);
        ConvertValue(TValueKind::Str, B);
        http.DoStatus(MaskSecrets(A.S.view(), http.Secrets), MaskSecrets(B.S.view(), http.Secrets));
        return;
    case THttpOp::MSG2:
        ConvertValue(TValueKind::Str, A);
        http.DoInfoURL(MaskSecrets(A.S.view(), http.Secrets));
        return;
    case THttpOp::INFO:
        ConvertValue(TValueKind::Str, A);
        http.DoInfoText(MaskSecrets(A.S.view(), http.Secrets));
        return;
    case THttpOp::CACH:
        ConvertValue(TValueKind::Int, A);
        http.RemoveCache(A.I);
        return;
    case THttpOp::LGIN:
        if (IX == 0) {
            http.User = A.S.str();
            http.Password = B.S.str();
        } else {
            http.ProxyUser = A.S.str();
            http.ProxyPassword = B.S.str();
        }
        return;
    case THttpOp::POST: {
        const std::string params = RemoveDuplicateParams(B.S.view());
        std::string text;
        http.Post(A.S.view(), params, text);
        Slot(static_cast<int>(TSysVar::Text)) = StrValue(std::move(text));
        URL = A.S.str();
        responseResults();
        return;
    }
    case THttpOp::FORM:
        if (html_->FindForm(URL, B.S.view(), A.S.view())) {
            MakeStrValue(A, TRefText(html_->FormAction));
            MakeIntValue(B, html_->FormMethod);
            MakeStrValue(C, TRefText(html_->FormQuery));
        } else {
            MakeStrValue(A, TRefText(std::string()));
            MakeIntValue(B, 0);
            MakeStrValue(C, TRefText(std::string()));
        }
        return;
    }
}
