// DataDefs: the item line of the URL database file and field access by number.
#include "app/DataDefs.h"

#include "common/StrCsv.h"
#include "common/StrLibs.h"

#include <array>

namespace {

// Field positions of an item line.
enum ItemField : int { fNodeId, fMark, fName, fKind, fDate, fURL, fImage, fParam, fParamText };

// The year, month and day that date 0 is written as. Read back, they mean no date.
constexpr std::array<int32_t, 3> kNoDate = {1899, 12, 30};

platform::TDateTime ReadDate(const TStringCSV& f, int index)
{
    std::array<int32_t, 3> n{};
    if (ParseDateNumbers(f.Get(index), "./", n) == 3 && n == kNoDate) return 0;
    return f.GetDate(index);
}

} // namespace

std::string DataInfoToLine(const TDataInfo& item)
{
    TStringCSV f;
    f.AddInt(item.NodeId);
    f.AddInt(item.Mark);
    f.Add(item.Name);
    f.AddInt(item.Kind);
    f.AddDate(item.Date);
    f.Add(item.URL);
    f.AddInt(item.ImageIndex);
    f.AddInt(item.Param);
    f.Add(item.ParamText);
    return std::string(datadefs::kItemPrefix) + f.GetCommaText();
}

TDataInfo LineToDataInfo(std::string_view text)
{
    TStringCSV f;
    f.SetCommaText(text);
    TDataInfo item;
    if (f.Count() < datadefs::kMinItemFields) return item;
    item.NodeId = f.GetNumberAfterColon(fNodeId);
    item.Mark = f.GetInt(fMark);
    item.Name = f.Get(fName);
    item.Kind = f.GetInt(fKind);
    item.Date = ReadDate(f, fDate);
    item.URL = f.Get(fURL);
    item.ImageIndex = f.GetInt(fImage);
    item.Param = f.GetInt(fParam);
    item.ParamText = f.Get(fParamText);
    return item;
}

void SetDataInfoField(int number, const TValue& value, TDataInfo& item)
{
    switch (static_cast<DataField>(number)) {
    case DataField::Date: item.Date = UnixToDateTime(static_cast<TUnixTime>(value.I)); break;
    case DataField::Name: item.Name = value.S.str(); break;
    case DataField::Kind: item.Kind = value.I; break;
    case DataField::URL: item.URL = value.S.str(); break;
    case DataField::ImageIndex: item.ImageIndex = value.I; break;
    case DataField::Param: item.Param = value.I; break;
    case DataField::ParamText: item.ParamText = value.S.str(); break;
    }
}

TValue GetDataInfoField(int number, const TDataInfo& item)
{
    TValue v;
    switch (static_cast<DataField>(number)) {
    case DataField::Date: MakeIntValue(v, static_cast<int32_t>(DateTimeToUnix(item.Date))); break;
    case DataField::Name: MakeStrValue(v, item.Name); break;
    case DataField::Kind: MakeIntValue(v, item.Kind); break;
    case DataField::URL: MakeStrValue(v, item.URL); break;
    case DataField::ImageIndex: MakeIntValue(v, item.ImageIndex); break;
    case DataField::Param: MakeIntValue(v, item.Param); break;
    case DataField::ParamText: MakeStrValue(v, item.ParamText); break;
    default: v = EmptyValue; break;
    }
    return v;
}
