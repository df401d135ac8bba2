// DataDefs: one URL database item, its line in the database file and its field
// access by number for the script engine's data instructions.
#pragma once

#include "platform/DateTime.h"
#include "script/TypeDefs.h"

#include <cstdint>
#include <string>
#include <string_view>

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

// Field numbers of the engine's data instructions.
enum class DataField : int { Date = 0, Name, Kind, URL, ImageIndex, Param, ParamText };
// Stores the value's text or number, unconverted, into field number; other numbers store nothing.
void SetDataInfoField(int number, const TValue& value, TDataInfo& item);
// The field as an Int (Date as Unix seconds) or Str value; the empty value for other numbers.
TValue GetDataInfoField(int number, const TDataInfo& item);
