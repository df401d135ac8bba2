// IniParam: the settings object of the whole run (TInitParam) and the line list of the
// settings file it reads and writes (TInitFile).
//
// The file: one "KEY=value" line per key, no sections, CR LF, sorted ignoring case when
// written, keys matched ignoring case, unknown lines kept. Passwords live in the desktop
// secret store; INTERNET keeps the user names and the cache days.
#pragma once

#include "app/SecretStore.h"
#include "common/StringList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class TWindowState : int32_t { Normal = 0, Minimized = 1, Maximized = 2 };

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TWindowInfo {
    TRect Bounds;
    TWindowState State = TWindowState::Normal;
    bool operator==(const TWindowInfo&) const = default;
};

// A debugger view's layout: a size, a switch and a rectangle.
struct TViewLayout {
    int32_t Size = 0;
    bool Flag = false;
    TRect Rect;
    bool operator==(const TViewLayout&) const = default;
};

struct TInternetValues {
    std::string User, Pass, ProxyUser, ProxyPass;
    int32_t CacheDays = 7; // 0: the cache never expires
    bool operator==(const TInternetValues&) const = default;
};

class TInitFile : public TStringList {
public:
    std::string FileName;
    bool Modified = false;

    // Loads the file when it exists.
    explicit TInitFile(std::string fileName);
    // Saves when a file name is set and the list was modified.
    ~TInitFile() override;
    TInitFile(const TInitFile&) = delete;
    TInitFile& operator=(const TInitFile&) = delete;

    // Index of the first line whose name (the text before its first "=") equals name
    // ignoring case; -1 when none.
    int IndexOfName(std::string_view name) const;
    std::string ReadString(std::string_view name, std::string_view def) const;
    // An empty value removes the line. Each line break in the value (CR LF, LF or CR)
    // is stored as a blank, so that a value never runs into lines of its own.
    void WriteString(std::string_view name, std::string_view value);
    // A value that is not a decimal integer reads as the default.
    int32_t ReadInteger(std::string_view name, int32_t def) const;
    void WriteInteger(std::string_view name, int32_t value);
    bool ReadBool(std::string_view name, bool def) const;
    void WriteBool(std::string_view name, bool value);
    TWindowInfo ReadWindowInfo(std::string_view name, const TWindowInfo& def) const;
    void WriteWindowInfo(std::string_view name, const TWindowInfo& info);

    // Written atomically, readable by the owner only; false when it failed (errno set).
    bool Save();

private:
    void DropRepeatedNames();
};

class TInitParam {
public:
    // The access codes compared with SORBEL2 and DEBUGMENU are read from these keys.
    static constexpr std::string_view kSorbel2CodeKey = "SORBEL2CODE";
    static constexpr std::string_view kDebugMenuCodeKey = "DEBUGMENUCODE";

    std::string FileName;

    TWindowInfo WindowInfo;
    std::string OpenDir, SaveDir, LastNode;
    bool Cache = false, LocalMark = false, Reverse = false, NoMark = false, WordWrap = false;
    std::string FindHist;
    int32_t ListStyle = 0;
    bool MakeCfg = false, MkSymbol = false, OptionBar = false, ReMark = false, NoStmbol = false;
    bool EditNote = false, VarWrap = false;
    std::string Mapion, Mapfan, Ignores;
    bool AutoStation = false, NoCfgHoliday = false, NameToPis = false;
    std::string VelmCfg;
    bool Norikae = false, AutoMerge = false;
    std::array<bool, 2> AddLineInfo{};
    std::string DelString;
    TViewLayout CodeView, SymbolView;
    TRect VarForm, DebugForm, HttpForm;
    TInternetValues Internet;
    std::string UserAgent;
    bool Sorbel2 = false;   // the SORBEL2 value equals its access code
    bool DebugMenu = false; // the DEBUGMENU value equals its access code

    // Every value zero or empty. secrets: where the passwords go; none gives the
    // desktop secret store for the settings file named at Load.
    explicit TInitParam(std::unique_ptr<TSecretStore> secrets = nullptr);
    // Writes the file when no save was asked for since Load; a failure goes to the UI
    // services' message. The main window saves with SaveChecked instead, to show it.
    ~TInitParam();
    TInitParam(const TInitParam&) = delete;
    TInitParam& operator=(const TInitParam&) = delete;

    void Load(const std::string& fileName);
    // Writes every key. Nothing is written before Load named a file. False when the file
    // could not be written.
    bool Save();
    // Save, throwing platform::EFileError with the message to show ("設定を保存できません!",
    // CR LF, the file and the cause) when the file could not be written or no file was named.
    void SaveChecked();

    // The state and bounds a form with the given bounds gets on a screen of that size.
    TWindowInfo ApplyWindowInfo(const TRect& formBounds, int32_t screenWidth, int32_t screenHeight) const;
    // Keeps the state, and the bounds unless the form is maximized.
    void StoreWindowInfo(TWindowState state, const TRect& formBounds);

private:
    // Writes the file; the error message, or empty when it was written.
    std::string WriteFile();
    void LoadPasswords(const TInternetValues& fromFile);
    void SavePasswords();
    void TellNoSecretStore();

    std::unique_ptr<TSecretStore> secrets_;
    std::string storedPass_, storedProxyPass_; // what the secret store holds, as far as known
    // What the file holds: passwords of an older file stay there until the secret store
    // takes them.
    std::string filePass_, fileProxyPass_;
    bool saveAsked_ = false; // Save or SaveChecked ran since Load
    bool toldNoSecretStore_ = false;
};
