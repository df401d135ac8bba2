// SParser: the scanner. The language's fixed vocabulary stands in the tables below.
//
//   blanks      space TAB CR LF (each LF counts a line)
//   comments    "//" to the line end; "(*" to "*)" (quoted text inside skipped);
//               "#" not starting a directive, to the line end
//   names       letter { letter | digit }, letters "@" "A-Z" "_" "a-z" and lead
//               bytes; blanks after a name are skipped, then "(" or "[" decides
//   numbers     digits, or a digit, "x" and hexadecimal digits (text "$hex")
//   strings     '...' or "..." (a doubled quote is one; \" in "..." is a quote)
//   $ forms     $n $# $% (arguments), $[ $( , $ and a system-variable character
//   %name%      one name token whose text keeps both percent signs
#include "script/SParser.h"

#include "platform/Text.h"

#include <array>
#include <unordered_map>

namespace {

// Text holds the spelling as the lookups compare it, in upper case, because the source word is
// folded before the comparison.
struct TWord {
    std::string_view Text;
    TToken Token;
};

// The list is loaded into a hash map, so its order has no effect. Some words share a token with an
// operator: DIV gives the same Token as "/", SHL the same as "<<" and SHR the same as ">>", so a
// parser rule that switches on Token handles both spellings.
constexpr std::array<TWord, 43> kKeywords = {{
    {"AND", TToken::And},         {"BEGIN", TToken::Begin},     {"BOOLEAN", TToken::Boolean},
    {"BREAK", TToken::Break},     {"CASE", TToken::Case},       {"CONST", TToken::Const},
    {"DIV", TToken::Slash},       {"DO", TToken::Do},           {"DOWNTO", TToken::DownTo},
    {"ELSE", TToken::Else},       {"ELSIF", TToken::Elsif},     {"END", TToken::End},
    {"EXIT", TToken::Exit},       {"EXPORT", TToken::Export},   {"FOREACH", TToken::ForEach},
    {"FOR", TToken::For},         {"FUNCTION", TToken::Function}, {"HALT", TToken::Halt},
    {"IF", TToken::If},           {"IMPORT", TToken::Import},   {"INCLUDE", TToken::Include},
    {"IN", TToken::In},           {"INTEGER", TToken::Integer}, {"MOD", TToken::Mod},
    {"NEXT", TToken::Next},       {"NOT", TToken::Not},         {"OF", TToken::Of},
    {"OR", TToken::Or},           {"PROCEDURE", TToken::Procedure}, {"REPEAT", TToken::Repeat},
    {"RETURN", TToken::Return},   {"SCRIPT", TToken::Script},   {"SHL", TToken::Shl},
    {"SHR", TToken::Shr},         {"STEP", TToken::Step},       {"STRING", TToken::String},
    {"THEN", TToken::Then},       {"TO", TToken::To},           {"TYPE", TToken::Type},
    {"UNTIL", TToken::Until},     {"VAR", TToken::Var},         {"WHILE", TToken::While},
    {"XOR", TToken::Xor},
}};

// The "#" is part of the text and the whole word must match. "#ifdef" is found after folding,
// while "# ifdef" and "#IFDEFX" match no row and are skipped as comments to the line end.
constexpr std::array<TWord, 5> kDirectives = {{
    {"#IFDEF", TToken::IfDef}, {"#IFNDEF", TToken::IfNDef}, {"#ELSE", TToken::DirElse},
    {"#ENDIF", TToken::EndIf}, {"#DEFINE", TToken::Define},
}};

// Tried in this order before any single character.
constexpr std::array<TWord, 8> kOperators2 = {{
    {">=", TToken::Ge}, {"<=", TToken::Le}, {"<>", TToken::Ne}, {"<<", TToken::Shl},
    {">>", TToken::Shr}, {":=", TToken::Assign}, {"!=", TToken::Ne}, {"..", TToken::DotDot},
}};

// ":", "$", "%", the quotes and "^" have their own rules; their entries stand unused.
constexpr std::array<std::pair<char, uint8_t>, 23> kSingleChars = {{
    {'=', 38}, {',', 23}, {'+', 44}, {'-', 45}, {'*', 46}, {'/', 47}, {';', 24}, {'{', 25},
    {'}', 26}, {'(', 27}, {')', 28}, {'[', 29}, {']', 30}, {':', 21}, {'$', 31}, {'%', 32},
    {'\'', 33}, {'"', 34}, {'<', 41}, {'>', 40}, {'.', 35}, {'^', 0}, {'?', 57},
}};
// Each character here needs a row in kSingleChars; without one, NextToken would consume the
// character but leave Token at Eof.
constexpr std::string_view kPlainSingles = "=,+-*/;{}()[]<>.?";

constexpr bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(unsigned char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// A multi-byte lead byte counts as a letter, which lets names hold non-ASCII characters. The trail
// byte is not tested here, so a loop over a name must step by whole characters, as NameEnd does.
constexpr bool IsLetter(unsigned char c)
{
    return c == '@' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || platform::IsMbLead(c);
}
constexpr bool IsNameChar(unsigned char c) { return IsLetter(c) || IsDigit(c); }

// Upper case of an ASCII word into out; false when it holds any other byte (no
// keyword or built-in name has one).
bool AsciiUpper(std::string_view word, std::string& out)
{
    // Callers reuse one buffer from token to token, so the old word has to go first.
    out.clear();
    for (char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        // On this exit the output holds just the part before the byte, so a caller must not use it
        // after a false result.
        if (c >= 0x80)
            return false;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : ch;
    }
    return true;
}

const std::unordered_map<std::string_view, TToken>& KeywordMap()
{
    // Built on the first call and kept for the rest of the run. The keys are views of string
    // literals, which stay valid that long.
    static const auto map = [] {
        std::unordered_map<std::string_view, TToken> m;
        for (const auto& w : kKeywords) m.emplace(w.Text, w.Token);
        return m;
    }();
    return map;
}

const std::unordered_map<std::string_view, TBuiltinId>& BuiltinMap()
{
    static const auto map = [] {
        std::unordered_map<std::string_view, TBuiltinId> m;
        // Rows with the id None are left out, so None coming back from a lookup means the name was
        // not found.
        for (const auto& row : BuiltinTable())
            if (row.Id != TBuiltinId::None) m.emplace(row.Name, row.Id);
        return m;
    }();
    return map;
}

// The name must already be in upper case; FindBuiltin and ScanName fold it before calling.
TBuiltinId FindUpperBuiltin(std::string_view upper)
{
    const auto& map = BuiltinMap();
    const auto it = map.find(upper);
    return it == map.end() ? TBuiltinId::None : it->second;
}

} // namespace

// Resets the scanner but reads no token: Token stays Eof until the first NextToken call. Both
// pointers may be null, since NextToken and Error test them before use.
void TParser::BeginScan(std::string_view source, TCodeBuffer* code, TSymManager* symbols)
{
    Source = source;
    Code = code;
    Symbols = symbols;
    Cursor = 0;
    TokenStart = 0;
    Line = 1;
    TokenLine = 0;
    NoLine = false;
    Token = TToken::Eof;
    TokenText.clear();
    BuiltinId = TBuiltinId::None;
}

TBuiltinId TParser::FindBuiltin(std::string_view name)
{
    std::string upper;
    if (!AsciiUpper(name, upper))
        return TBuiltinId::None;
    return FindUpperBuiltin(upper);
}

// Returns the position of the prefix character in kTypePrefixChars, plus 10 if a caret stands
// before it: the third character gives 2, and with a caret 12. Text after that character is
// ignored. An empty text, a lone caret or an unlisted character gives -1.
int TParser::BuiltinTypePrefix(std::string_view text)
{
    const bool caret = !text.empty() && text[0] == '^';
    const size_t i = caret ? 1 : 0;
    if (i >= text.size())
        return -1;
    const size_t pos = kTypePrefixChars.find(text[i]);
    if (pos == std::string_view::npos)
        return -1;
    return static_cast<int>(pos) + (caret ? 10 : 0);
}

void TParser::SkipBlanks()
{
    while (!AtEnd(Cursor) && IsBlank(At(Cursor))) {
        // Counting LF alone makes a CR LF pair one line.
        if (At(Cursor) == '\n')
            ++Line;
        ++Cursor;
    }
}

// Returns i itself when no name character stands there. A digit is accepted in first place too, so
// a caller that needs a leading letter tests for it beforehand.
size_t TParser::NameEnd(size_t i) const
{
    while (!AtEnd(i) && IsNameChar(At(i)))
        i += platform::MbCharLen(Source, i);
    return i;
}

// True means a directive was found and the token fields are already filled in. False means the
// cursor stands on the start of an ordinary token or at the end of the source.
bool TParser::SkipSpace()
{
    for (;;) {
        SkipBlanks();
        if (AtEnd(Cursor))
            return false;
        const unsigned char c = At(Cursor);
        if (c == '#') {
            const size_t end = NameEnd(Cursor + 1);
            if (AsciiUpper(Source.substr(Cursor, end - Cursor), upper_)) {
                for (const auto& d : kDirectives) {
                    if (upper_ == d.Text) {
                        TokenStart = Cursor;
                        Token = d.Token;
                        TokenText = std::string(Source.substr(Cursor, end - Cursor));
                        Cursor = end;
                        return true;
                    }
                }
            }
            // Stops in front of the line end, so that SkipBlanks counts the LF on the next round.
            while (!AtEnd(Cursor) && At(Cursor) != '\r' && At(Cursor) != '\n')
                Cursor += platform::MbCharLen(Source, Cursor);
        } else if (c == '(' && At(Cursor + 1) == '*') {
            // Both characters are passed at once, so the star in "(*)" cannot also serve as the
            // start of the closing "*)".
            Cursor += 2;
            while (!AtEnd(Cursor)) {
                const unsigned char d = At(Cursor);
                if (d == '*' && At(Cursor + 1) == ')') {
                    Cursor += 2;
                    break;
                }
                // A "*)" between quotes does not close the comment. This also means that a single
                // apostrophe in a comment hides everything up to the next one. Comments do not
                // nest, and one left open runs to the end of the source without an error.
                if (d == '\'' || d == '"') {
                    ++Cursor;
                    while (!AtEnd(Cursor) && At(Cursor) != d) {
                        if (At(Cursor) == '\n')
                            ++Line;
                        Cursor += platform::MbCharLen(Source, Cursor);
                    }
                    if (!AtEnd(Cursor))
                        ++Cursor;
                    continue;
                }
                if (d == '\n')
                    ++Line;
                Cursor += platform::MbCharLen(Source, Cursor);
            }
        } else if (c == '/' && At(Cursor + 1) == '/') {
            while (!AtEnd(Cursor) && At(Cursor) != '\r' && At(Cursor) != '\n')
                Cursor += platform::MbCharLen(Source, Cursor);
        } else {
            return false;
        }
    }
}

// Loads the next token into Token, TokenText, BuiltinId, TokenStart and TokenLine. Token starts as
// Eof and stays so if no branch sets it.
void TParser::NextToken()
{
    Token = TToken::Eof;
    TokenText.clear();
    BuiltinId = TBuiltinId::None;
    TokenStart = Cursor;

    const bool directive = SkipSpace();
    if (!directive)
        TokenStart = Cursor;
    // CompileLine receives the line of the token just used up, because code is emitted for that
    // one and not for the one being read. On the first call this is 0. While NoLine is set, both
    // line values stay frozen.
    if (!NoLine) {
        if (Code)
            Code->CompileLine = TokenLine;
        TokenLine = Line;
    }
    if (directive || AtEnd(Cursor))
        return;

    const std::string_view rest = Source.substr(Cursor);
    for (const auto& op : kOperators2) {
        if (rest.starts_with(op.Text)) {
            Token = op.Token;
            // TokenText stays empty for these operators, so Token alone identifies them.
            Cursor += 2;
            return;
        }
    }

    const unsigned char c = At(Cursor);
    if (kPlainSingles.find(static_cast<char>(c)) != std::string_view::npos) {
        for (const auto& [ch, code] : kSingleChars)
            if (ch == static_cast<char>(c)) {
                // The table's numbers are cast straight to the enum, so they must be kept in step
                // with the values of TToken.
                Token = static_cast<TToken>(code);
                break;
            }
        TokenText.assign(1, static_cast<char>(c));
        ++Cursor;
        return;
    }
    switch (c) {
    case ':':
        // ":=" has already been taken by the operator table, so what remains is "::" or a plain
        // colon.
        if (At(Cursor + 1) == ':') {
            Token = TToken::DoubleColon;
            Cursor += 2;
        } else {
            Token = TToken::Colon;
            TokenText = ":";
            ++Cursor;
        }
        return;
    case '^':
        // A caret, a listed prefix character and a colon give a string token holding the first two
        // characters; the colon is left as the next token. Any other caret shares the Colon token
        // with ":", and TokenText tells the two apart.
        if (!AtEnd(Cursor + 1) && kTypePrefixChars.find(static_cast<char>(At(Cursor + 1))) != std::string_view::npos &&
            At(Cursor + 2) == ':') {
            Token = TToken::SQString;
            TokenText = std::string(Source.substr(Cursor, 2));
            Cursor += 2;
        } else {
            Token = TToken::Colon;
            TokenText = "^";
            ++Cursor;
        }
        return;
    case '$': ScanDollar(); return;
    case '%': ScanPercent(); return;
    case '\'':
    case '"': ScanString(c); return;
    default: break;
    }
    if (IsDigit(c)) {
        ScanNumber();
    } else if (IsLetter(c)) {
        ScanName();
    } else {
        // An unknown character leaves Token at Eof but puts the character in TokenText, whereas at
        // the real end of the source TokenText is empty. A lone "$" or "%" is reported the same
        // way.
        TokenText.assign(1, static_cast<char>(c));
        ++Cursor;
    }
}

// "$12" gives ArgRef with the text "12", without the dollar sign. For "$[" and "$(" the cursor
// moves past the dollar alone, so the bracket comes back as the following token.
void TParser::ScanDollar()
{
    const unsigned char n = At(Cursor + 1);
    if (AtEnd(Cursor + 1)) {
        TokenText = "$";
        ++Cursor;
    } else if (IsDigit(n)) {
        size_t end = Cursor + 1;
        while (!AtEnd(end) && IsDigit(At(end))) ++end;
        Token = TToken::ArgRef;
        TokenText = std::string(Source.substr(Cursor + 1, end - Cursor - 1));
        Cursor = end;
    } else if (n == '#' || n == '%') {
        Token = TToken::ArgRef;
        TokenText.assign(1, static_cast<char>(n));
        Cursor += 2;
    } else if (n == '[') {
        Token = TToken::NameBracket;
        TokenText = "$[";
        ++Cursor;
    } else if (n == '(') {
        Token = TToken::CaptureParen;
        TokenText = "$(";
        ++Cursor;
    } else if (kSystemVarChars.find(static_cast<char>(n)) != std::string_view::npos) {
        Token = TToken::Name;
        TokenText.assign(1, static_cast<char>(n));
        Cursor += 2;
    } else {
        TokenText = "$";
        ++Cursor;
    }
}

void TParser::ScanPercent()
{
    if (!AtEnd(Cursor + 1) && IsLetter(At(Cursor + 1))) {
        const size_t start = Cursor + 1;
        const size_t end = NameEnd(start);
        // The closing percent sign may turn out to be missing after blanks were skipped. Cursor
        // and Line are then put back together, or the line ends in those blanks would be counted
        // twice.
        const size_t savedCursor = Cursor;
        const int savedLine = Line;
        Cursor = end;
        SkipBlanks();
        if (!AtEnd(Cursor) && At(Cursor) == '%') {
            Token = TToken::Name;
            TokenText = "%";
            TokenText += Source.substr(start, end - start);
            TokenText += '%';
            ++Cursor;
            return;
        }
        Cursor = savedCursor;
        Line = savedLine;
    }
    TokenText = "%";
    ++Cursor;
}

void TParser::ScanString(unsigned char quote)
{
    Token = quote == '\'' ? TToken::SQString : TToken::DQString;
    ++Cursor;
    while (!AtEnd(Cursor)) {
        const unsigned char c = At(Cursor);
        // Lead bytes are tested first because the second byte of a Shift_JIS character can equal a
        // backslash, which must not be taken for an escape.
        if (platform::IsMbLead(c)) {
            const size_t n = platform::MbCharLen(Source, Cursor);
            TokenText += Source.substr(Cursor, n);
            // In a double-quoted string \" adds a quote and the string goes on; a backslash before
            // anything else is kept as it is.
            Cursor += n;
        } else if (quote == '"' && c == '\\' && At(Cursor + 1) == '"' && !AtEnd(Cursor + 1)) {
            TokenText += '"';
            Cursor += 2;
        } else if (c == quote) {
            // A doubled quote adds one and continues: 'it''s' yields it's, and '' alone yields an
            // empty string. If the closing quote is missing, the token takes the rest of the
            // source and no error is raised here.
            if (!AtEnd(Cursor + 1) && At(Cursor + 1) == quote) {
                TokenText += static_cast<char>(quote);
                Cursor += 2;
            } else {
                ++Cursor;
                return;
            }
        } else {
            if (c == '\n')
                ++Line;
            TokenText += static_cast<char>(c);
            ++Cursor;
        }
    }
}

// Collects text and does no conversion or range check. Signs and decimal points are not part of a
// number, so "1..5" scans as 1, DotDot, 5.
void TParser::ScanNumber()
{
    Token = TToken::Number;
    // The digit before the "x" is dropped whatever it is: "0x1F" becomes "$1F". The "x" must be
    // lower case and directly after the first digit, so "12x5" scans as the number 12 and the name
    // x5.
    if (At(Cursor + 1) == 'x' && !AtEnd(Cursor + 1)) {
        size_t end = Cursor + 2;
        while (!AtEnd(end) && IsHexDigit(At(end))) ++end;
        TokenText = "$";
        TokenText += Source.substr(Cursor + 2, end - Cursor - 2);
        Cursor = end;
        return;
    }
    size_t end = Cursor;
    while (!AtEnd(end) && IsDigit(At(end))) ++end;
    TokenText = std::string(Source.substr(Cursor, end - Cursor));
    Cursor = end;
}

void TParser::ScanName()
{
    const size_t end = NameEnd(Cursor);
    TokenText = std::string(Source.substr(Cursor, end - Cursor));
    Cursor = end;
    // Lets "foo (" count as a name with a parenthesis. The cursor ends up past the blanks, so Line
    // may already be ahead of TokenLine and the length given by Error includes them.
    SkipBlanks();

    if (AsciiUpper(TokenText, upper_)) {
        const auto& keywords = KeywordMap();
        // Keywords win over built-ins, and both are settled before the bracket test, so "IF(" is
        // still If. TokenText keeps the spelling of the source.
        if (const auto it = keywords.find(upper_); it != keywords.end()) {
            Token = it->second;
            return;
        }
        BuiltinId = FindUpperBuiltin(upper_);
        if (BuiltinId != TBuiltinId::None) {
            Token = TToken::Builtin;
            return;
        }
    }
    const unsigned char n = At(Cursor);
    if (!AtEnd(Cursor) && n == '(')
        Token = TToken::NameParen;
    else if (!AtEnd(Cursor) && n == '[')
        Token = TToken::NameBracket;
    else
        Token = TToken::Name;
}

// Puts the script name on the first line, then the line number and message on the second. The
// fixed parts are converted by platform::SJ once and kept.
std::string TSyntaxError::DialogText() const
{
    static const std::string kHead = platform::SJ("構文エラー: ");
    static const std::string kLine = platform::SJ("行目:");
    return kHead + ScriptName + "\r\n" + std::to_string(Line) + kLine + Text;
}

// Does not return: it throws ESyntaxError with the position of the current token. Start and Length
// are byte offsets into the source. With NoLine set, the line is the frozen one while Start still
// follows the real token.
void TParser::Error(std::string_view message)
{
    TSyntaxError error;
    error.Text = message;
    if (Symbols)
        error.ScriptName = Symbols->GetScriptName();
    error.Line = TokenLine;
    error.Start = static_cast<int>(TokenStart);
    error.Length = static_cast<int>(Cursor - TokenStart);
    throw ESyntaxError(std::move(error));
}

// Checks the current token and then moves on, so a caller that needs its TokenText must read it
// before the call. On a mismatch nothing is consumed and the error points at the unexpected token.
void TParser::Expect(TToken token, std::string_view message)
{
    if (Token != token)
        Error(message);
    NextToken();
}
