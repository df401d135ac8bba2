// DataDefs: the item line of the URL database file and field access by number.
#include "app/DataDefs.h"

#include "common/StrCsv.h"
#include "common/StrLibs.h"
#include "platform/Text.h"

#include <array>
#include <charconv>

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

// The years a date can have; others are raised or lowered by the date reader.
constexpr int32_t kFirstYear = 1900, kLastYear = 2100;
constexpr size_t kMaxDateDigits = 4;

// True when the field is no date at all (empty), or a date that the reader takes as it
// stands: year/month/day or month/day of this year ("." also a separator), each a real day.
bool IsDateText(std::string_view text)
{
    if (text.empty()) return true;
    std::array<int32_t, 3> n{};
    size_t groups = 0, digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (groups == n.size() || ++digits > kMaxDateDigits) return false;
            n[groups] = n[groups] * 10 + (c - '0');
        } else if ((c == '/' || c == '.') && digits > 0 && groups + 1 < n.size()) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || groups == 0) return false;
    if (groups == 1) n = {platform::DecodeDate(platform::Now()).year, n[0], n[1]};
    else if (n == kNoDate) return true;
    return n[0] >= kFirstYear && n[0] <= kLastYear && n[2] >= 1 && n[2] <= platform::DaysInMonth(n[0], n[1]);
}

// Further faults of the database reader.
constexpr std::string_view kNoDateFault = "日付として読めないので日付なしにしました";
constexpr std::string_view kNulFault = "NUL 文字を取り除きました";
constexpr std::string_view kGluedFault = "閉じる引用符の後ろの文字を同じ項目に入れました";
constexpr std::string_view kUnclosedFault = "引用符が閉じていません";
constexpr std::string_view kBareBreakFault = "引用符の外に改行があります";

} // namespace

void TRecordCheck::Fault(std::string_view utf8Text) { Faults.push_back(platform::SJ(utf8Text)); }

void TRecordCheck::Drop(std::string_view utf8Text)
{
    Dropped = true;
    Fault(utf8Text);
}

void TRecordCheck::AddFlaws(unsigned flaws)
{
    if (flaws & TStringCSV::kNul) Fault(kNulFault);
    if (flaws & TStringCSV::kGlued) Fault(kGluedFault);
    if (flaws & TStringCSV::kUnclosed) Fault(kUnclosedFault);
    if (flaws & TStringCSV::kBareBreak) Fault(kBareBreakFault);
}

bool IsPlainInt(std::string_view text)
{
    int32_t v = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, v);
    return ec == std::errc() && at == end && !text.empty() && text[0] != '+';
}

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

namespace {

// The item of an item line's fields; with readDate false the date is left as none.
TDataInfo ItemOfFields(const TStringCSV& f, bool readDate)
{
    TDataInfo item;
    item.NodeId = f.GetNumberAfterColon(fNodeId);
    item.Mark = f.GetInt(fMark);
    item.Name = f.Get(fName);
    item.Kind = f.GetInt(fKind);
    if (readDate) item.Date = ReadDate(f, fDate);
    item.URL = f.Get(fURL);
    item.ImageIndex = f.GetInt(fImage);
    item.Param = f.GetInt(fParam);
    item.ParamText = f.Get(fParamText);
    return item;
}

} // namespace

TDataInfo LineToDataInfo(std::string_view text)
{
    TStringCSV f;
    f.SetCommaText(text);
    if (f.Count() < datadefs::kMinItemFields) return TDataInfo();
    return ItemOfFields(f, true);
}

TDataInfo ReadDataInfo(std::string_view text, TRecordCheck& check)
{
    TStringCSV f;
    check.AddFlaws(f.SetCommaTextRepaired(text));
    if (f.Count() < datadefs::kMinItemFields) {
        check.Drop(datadefs::fault::FewFields);
        return TDataInfo();
    }
    const bool isDate = IsDateText(f.Get(fDate));
    TDataInfo item = ItemOfFields(f, isDate);
    if (item.NodeId < datadefs::kFirstNodeId) {
        check.Drop(datadefs::fault::LowNodeId);
        return item;
    }
    if (f.Count() > datadefs::kItemFields) check.Fault(datadefs::fault::ExtraFields);
    const std::string& id = f.Get(fNodeId);
    bool plain = f.GetTextBeforeColon(fNodeId) == "D" && IsPlainInt(std::string_view(id).substr(id.find(':') + 1));
    for (int number : {fMark, fKind, fImage, fParam})
        if (number < f.Count() && !IsPlainInt(f.Get(number))) plain = false;
    if (!plain) check.Fault(datadefs::fault::NotNumber);
    if (!isDate) check.Fault(kNoDateFault);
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
