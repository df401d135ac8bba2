// StrCsv: one record as a list of comma-text fields, with typed getters and adders,
// the backslash escaping of one field and the lenient number and date readers.
#pragma once

#include "common/StringList.h"
#include "platform/DateTime.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The fields of one record. A missing field reads as empty.
class TStringCSV : public TStringList {
public:
    const std::string& GetField(int index) const { return Get(index); }
    int32_t GetInt(int index) const;
    int32_t GetNumberAfterColon(int index) const;
    std::string GetTextBeforeColon(int index) const;
    // An optional one-letter hexadecimal prefix ("N0000001A"); EConvertError when malformed.
    int32_t GetHexOrInt(int index) const;
    bool GetBool(int index) const;
    // A whole-day value, 0 for no date; EConvertError for a day the month does not have.
    platform::TDateTime GetDate(int index) const;

    // What SetCommaTextRepaired mended or found in a damaged line.
    enum Flaw : unsigned {
        kNul = 1,       // NUL bytes, dropped (SetCommaText ends the line at the first)
        kGlued = 2,     // text glued behind a closing quote, kept in that field
        kUnclosed = 4,  // a quoted field without its closing quote (it runs to the end)
        kBareBreak = 8, // a CR or LF outside quotes (it separates fields like a blank)
    };
    // Splits like SetCommaText, but drops NUL bytes and keeps glued text in its field
    // instead of starting a field with it; returns the flaws (0 for a sound line).
    unsigned SetCommaTextRepaired(std::string_view line);

    int AddInt(int32_t value);
    int AddHex(uint32_t value, char letter);
    int AddDate(platform::TDateTime value);

    // Fields starting with "A"-"Z" sort as if "Z" stood in front; locale order, not stable.
    void Sort() override;
};

// One typed value of a ConstsToCSV list.
struct TCsvConst {
    enum class Kind {
        Integer,  // 32-bit, decimal
        Int64,    // decimal
        Boolean,  // "0" or "1"
        Char,     // the character
        Float,    // general number format, 15 significant digits
        Currency, // general number format of the value (stored scaled by 10000)
        String,   // escaped (short, long and variant strings)
        PChar,    // the text as it stands
        Object,   // the name of its class
        Class,    // its name
        None,     // pointer, wide character, wide text, interface: nothing
    };
    Kind kind = Kind::None;
    int64_t number = 0;
    double real = 0;
    std::string text;

    static TCsvConst Integer(int32_t v) { return {Kind::Integer, v, 0, {}}; }
    static TCsvConst Int64(int64_t v) { return {Kind::Int64, v, 0, {}}; }
    static TCsvConst Boolean(bool v) { return {Kind::Boolean, v ? 1 : 0, 0, {}}; }
    static TCsvConst Char(char c) { return {Kind::Char, 0, 0, std::string(1, c)}; }
    static TCsvConst Float(double v) { return {Kind::Float, 0, v, {}}; }
    static TCsvConst Currency(int64_t scaledBy10000) { return {Kind::Currency, scaledBy10000, 0, {}}; }
    static TCsvConst String(std::string_view s) { return {Kind::String, 0, 0, std::string(s)}; }
    static TCsvConst PChar(std::string_view s) { return {Kind::PChar, 0, 0, std::string(s)}; }
    static TCsvConst Object(std::string_view className) { return {Kind::Object, 0, 0, std::string(className)}; }
    static TCsvConst Class(std::string_view name) { return {Kind::Class, 0, 0, std::string(name)}; }
    static TCsvConst None() { return {}; }
};

// Each value's text followed by a comma (the last comma stays).
std::string ConstsToCSV(std::span<const TCsvConst> values);

// Backslash escaping of one field: TAB \t, LF \n, CR dropped, blank \s, quote \q, comma \c.
std::string EscapeCSV(std::string_view text);
std::string UnescapeCSV(std::string_view text);
// True when the number of double quotes is even.
bool QuotesBalanced(std::string_view text);

// Optional "-", then digits up to the first non-digit, wrapping in 32 bits; never fails.
int32_t StrToIntLoose(std::string_view text);
// Up to three numbers split by separators; returns how many were read.
int ParseDateNumbers(std::string_view text, std::string_view separators, std::array<int32_t, 3>& numbers);
// "Y/M/D" or "M/D" (current year), "." also a separator; 0 when no date.
platform::TDateTime StrToDateLoose(std::string_view text);
