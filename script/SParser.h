// SParser: the compiler's scanner: tokens of the script language, comments, line
// counting, built-in names, and the syntax error, which is data: the compiler
// raises it and whoever owns a window decides whether to show it.
//
// Source text is Shift-JIS; wherever the scanner copies or skips text, a lead
// byte takes its trail byte along, so a trail byte is never a quote, a bracket or
// a letter.
#pragma once

#include "platform/Errors.h"
#include "script/CodeDefs.h"
#include "script/SymMgr.h"

#include <cstdint>
#include <string>
#include <string_view>

// Token codes; keywords and directives carry theirs in the tables of SParser.cpp.
enum class TToken : uint8_t {
    Eof = 0,           // end of text, or an unknown character
    Script = 1, Procedure = 2, Function = 3, Type = 4, Const = 5, Var = 6,
    Name = 7,          // also a system variable after "$" and a %name% reference
    Number = 8,        // decimal digits, or "$" and hexadecimal digits
    SQString = 9,      // string in single quotes; also a type prefix "^9" ...
    DQString = 10,     // string in double quotes
    ArgRef = 11,       // $n, $#, $%
    NameBracket = 12,  // name followed by "[", and "$["
    CaptureParen = 13, // "$("
    NameParen = 14,    // name followed by "("
    Builtin = 15,      // built-in name (BuiltinId holds its id)
    Integer = 16, String = 17, Boolean = 18,
    Colon = 21,        // ":" and a lone "^"
    DoubleColon = 22,  // "::"
    Comma = 23, Semicolon = 24, LBrace = 25, RBrace = 26, LParen = 27, RParen = 28,
    LBracket = 29, RBracket = 30,
    Dollar = 31, Percent = 32, // never produced
    Dot = 35, DotDot = 36, Assign = 37, Eq = 38,
    Ne = 39,           // "<>" and "!="
    Gt = 40, Lt = 41, Ge = 42, Le = 43, Plus = 44, Minus = 45, Star = 46,
    Slash = 47,        // "/" and DIV
    Mod = 48, And = 49, Or = 50, Xor = 51, Not = 52,
    Shl = 53,          // SHL and "<<"
    Shr = 54,          // SHR and ">>"
    Begin = 55, End = 56,
    If = 57,           // IF and "?"
    Then = 58, Else = 59, Elsif = 60, Halt = 61, Include = 62, Import = 63, Export = 64,
    IfDef = 65, DirElse = 66, EndIf = 67, Define = 68, IfNDef = 69,
    Exit = 70, For = 71, To = 72, DownTo = 73, Step = 74, ForEach = 75, Case = 76, Of = 77,
    Repeat = 78, Until = 79, While = 80, Do = 81, In = 82, Next = 83, Break = 84, Return = 85,
};

// The type-prefix characters, in the order of their numbers.
constexpr std::string_view kTypePrefixChars = "9K@a$*";

// A syntax error: the message, the script's name (as its symbol table keeps it),
// the line it is reported at, and the offending token's place in the source: its
// offset from the start of the source and its length in bytes (the blanks after a
// name included).
struct TSyntaxError {
    std::string Text;
    std::string ScriptName;
    int Line = 0;
    int Start = 0;
    int Length = 0;

    // What the error dialog shows: "構文エラー: " name CR LF line "行目:" text.
    std::string DialogText() const;
};

// Raised by TParser::Error; nothing is shown. Its message is the dialog text.
class ESyntaxError : public platform::Exception, public TSyntaxError {
public:
    explicit ESyntaxError(TSyntaxError error)
        : platform::Exception(error.DialogText()), TSyntaxError(std::move(error))
    {
    }
};

class TParser {
public:
    // Points the scanner at a script's text: cursor at its start, line counter 1,
    // no-line flag clear. code and symbols belong to the executor being compiled.
    void BeginScan(std::string_view source, TCodeBuffer* code, TSymManager* symbols);

    // Reads the next token into Token, TokenText and BuiltinId.
    void NextToken();
    // Raises ESyntaxError with the message at the current token and its line.
    [[noreturn]] void Error(std::string_view message);
    // The current token must be the given one: reads the next, or fails with the
    // message.
    void Expect(TToken token, std::string_view message);

    // The built-in id of a name (any case); None when it is none.
    static TBuiltinId FindBuiltin(std::string_view name);
    // 0-5 for the prefixes "9K@a$*", 10-15 with a leading "^"; -1 for none.
    static int BuiltinTypePrefix(std::string_view text);

    // ---- Scanner state.
    TCodeBuffer* Code = nullptr;    // its CompileLine follows the tokens
    TSymManager* Symbols = nullptr; // gives the script's name for errors
    int Line = 1;                   // line counter
    size_t Cursor = 0;              // next unread character of Source
    std::string_view Source;        // the text being scanned (script or INCLUDE file)
    size_t TokenStart = 0;
    TToken Token = TToken::Eof;
    std::string TokenText;
    TBuiltinId BuiltinId = TBuiltinId::None;
    bool NoLine = false;            // set while an INCLUDE file is scanned
    int TokenLine = 0;

private:
    unsigned char At(size_t i) const { return i < Source.size() ? static_cast<unsigned char>(Source[i]) : 0; }
    bool AtEnd(size_t i) const { return i >= Source.size(); }
    void SkipBlanks();
    // Skips comments and blanks; true when a directive was read instead.
    bool SkipSpace();
    void ScanString(unsigned char quote);
    void ScanNumber();
    void ScanName();
    void ScanDollar();
    void ScanPercent();
    size_t NameEnd(size_t i) const;

    std::string upper_; // the current word in upper case
};
