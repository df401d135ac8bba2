// DataDefs: one URL database item, its line in the database file and its field
// access by number for the script engine's data instructions.
#pragma once

#include "platform/DateTime.h"
#include "script/TypeDefs.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One item of the URL database: a page under a node of the site tree.
struct TDataInfo {
    int32_t NodeId = 0;
    int32_t Mark = 0;            // 2 favourite
    platform::TDateTime Date = 0; // 0 none; only the date part is stored
    std::string Name;
    std::string URL;
    int32_t Kind = 0;            // 0 page of links, 1 timetable page
    int32_t ImageIndex = 0;
    bool Hit = false;            // set by the search, never stored
    int32_t Param = 0;           // not 0: keeps items of equal URL apart
    std::string ParamText;

    bool operator==(const TDataInfo&) const = default;
};

namespace datadefs {
constexpr std::string_view kItemPrefix = "D:";
constexpr int kItemFields = 9;
constexpr int kMinItemFields = 7; // shorter item lines are dropped
constexpr int32_t kFirstNodeId = 256; // ids below never name a node
constexpr int32_t kMarkFavorite = 2;
enum class ItemKind : int32_t { Links = 0, Timetable = 1 };
} // namespace datadefs

// "D:" and the comma text of the nine fields.
std::string DataInfoToLine(const TDataInfo& item);
// The item of one gathered record; the empty item when it has fewer than seven fields.
// A date the month does not have raises EConvertError.
TDataInfo LineToDataInfo(std::string_view text);

// Faults the database reader reports, in the words of its report (UTF-8).
namespace datadefs::fault {
constexpr std::string_view FewFields = "項目が足りません";
constexpr std::string_view LowNodeId = "ノードの番号が 256 未満です";
constexpr std::string_view ExtraFields = "余分な項目を読み捨てました";
constexpr std::string_view NotNumber = "数値でない項目を数値として読みました";
} // namespace datadefs::fault

// What reading one record of the database file found: what was wrong with it (Shift-JIS
// texts, in the order found) and whether it was dropped or read with those mended.
struct TRecordCheck {
    bool Dropped = false;
    std::vector<std::string> Faults;

    // As the program writes it: nothing to mend.
    bool Sound() const { return !Dropped && Faults.empty(); }
    void Fault(std::string_view utf8Text);
    void Drop(std::string_view utf8Text);
    // The faults of TStringCSV::SetCommaTextRepaired's flaws.
    void AddFlaws(unsigned flaws);
};
// "-" and decimal digits that fit in 32 bits, as the writer writes a number.
bool IsPlainInt(std::string_view text);
// The item of one gathered record, read leniently like LineToDataInfo but never failing:
// a line with fewer than seven fields or a node id below 256 is dropped; NUL bytes and
// text glued behind a quote are mended; a date that is no date reads as no date; numbers
// that are not plain, extra fields and unclosed quotes are read as they stand. Each goes to check.
TDataInfo ReadDataInfo(std::string_view text, TRecordCheck& check);
// The fields of a record as the writer writes one, as views into text: split by commas
// alone, each bare or wholly in quotes with no quote doubled, no blank or control byte
// outside quotes, no NUL, at most nine. False for any other record (the fields are then
// left undefined): SetCommaTextRepaired reads those. Where it is true, the fields are
// those SetCommaTextRepaired gives, with no flaw.
bool SplitPlainFields(std::string_view text, std::array<std::string_view, datadefs::kItemFields>& fields, size_t& count);

// Field numbers of the engine's data instructions.
enum class DataField : int { Date = 0, Name, Kind, URL, ImageIndex, Param, ParamText };
// Stores the value's text or number, unconverted, into field number; other numbers store nothing.
void SetDataInfoField(int number, const TValue& value, TDataInfo& item);
// The field as an Int (Date as Unix seconds) or Str value; the empty value for other numbers.
TValue GetDataInfoField(int number, const TDataInfo& item);
