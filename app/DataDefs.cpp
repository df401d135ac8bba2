// DataDefs: the item line of the URL database file and field access by number.
#include "app/DataDefs.h"

#include "common/StrCsv.h"
#include "common/StrLibs.h"
#include "platform/Text.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <unordered_map>

namespace {

// Field positions of an item line.
enum ItemField : int { fNodeId, fMark, fName, fKind, fDate, fURL, fImage, fParam, fParamText };

// The year, month and day that date 0 is written as. Read back, they mean no date.
constexpr std::array<int32_t, 3> kNoDate = {1899, 12, 30};

// The fields of one record; a missing field reads as empty.
class Fields {
public:
    explicit Fields(std::span<const std::string_view> fields) : f_(fields) {}
    int Count() const { return static_cast<int>(f_.size()); }
    std::string_view Get(int index) const { return index < Count() ? f_[static_cast<size_t>(index)] : std::string_view(); }
    int32_t GetInt(int index) const { return StrToIntLoose(Get(index)); }
    // The text before the first colon (0x3A is never a trail byte); none without one.
    std::optional<std::string_view> BeforeColon(int index) const
    {
        const std::string_view f = Get(index);
        const size_t colon = f.find(':');
        return colon == std::string_view::npos ? std::nullopt : std::optional(f.substr(0, colon));
    }
    int32_t GetNumberAfterColon(int index) const
    {
        const std::string_view f = Get(index);
        const size_t colon = f.find(':');
        return colon == std::string_view::npos ? 0 : StrToIntLoose(f.substr(colon + 1));
    }

private:
    std::span<const std::string_view> f_;
};

platform::TDateTime ReadDate(const Fields& f, int index)
{
    std::array<int32_t, 3> n{};
    if (ParseDateNumbers(f.Get(index), "./", n) == 3 && n == kNoDate) return 0;
    return StrToDateLoose(f.Get(index));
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

namespace {

// The Shift-JIS form of a fault text. The texts are few and a damaged file names them
// for each record: each is converted once.
const std::string& FaultText(std::string_view utf8Text)
{
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    constexpr size_t kMaxTexts = 64;
    thread_local std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> texts;
    if (auto it = texts.find(utf8Text); it != texts.end()) return it->second;
    if (texts.size() == kMaxTexts) texts.clear();
    return texts.emplace(utf8Text, platform::SJ(utf8Text)).first->second;
}

} // namespace

void TRecordCheck::Fault(std::string_view utf8Text) { Faults.push_back(FaultText(utf8Text)); }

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
TDataInfo ItemOfFields(const Fields& f, bool readDate)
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

std::vector<std::string_view> FieldViews(const TStringCSV& f)
{
    return std::vector<std::string_view>(f.Items().begin(), f.Items().end());
}

// ReadDataInfo over the fields of a record.
TDataInfo ReadItemFields(const Fields& f, TRecordCheck& check)
{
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
    const std::string_view id = f.Get(fNodeId);
    bool plain = f.BeforeColon(fNodeId) == "D" && IsPlainInt(id.substr(id.find(':') + 1));
    for (int number : {fMark, fKind, fImage, fParam})
        if (number < f.Count() && !IsPlainInt(f.Get(number))) plain = false;
    if (!plain) check.Fault(datadefs::fault::NotNumber);
    if (!isDate) check.Fault(kNoDateFault);
    return item;
}

} // namespace

bool SplitPlainFields(std::string_view text, std::array<std::string_view, datadefs::kItemFields>& fields, size_t& count)
{
    count = 0;
    if (text.find('\0') != std::string_view::npos) return false;
    const size_t n = text.size();
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t p = 0; p < n;) {
        if (count == fields.size()) return false;
        size_t start = p, end = p;
        if (text[p] == '"') {
            // Inside quotes a quote byte is always a quote: a lead byte takes no quote as its
            // trail. A doubled quote fails below, like a closing quote with text glued behind.
            start = p + 1;
            end = text.find('"', start);
            if (end == std::string_view::npos) return false;
            p = end + 1;
        } else {
            // A trail byte is never a blank, a control byte or a comma.
            while (p < n && byte(p) > ' ' && text[p] != ',') ++p;
            end = p;
        }
        if (p < n && text[p] != ',') return false;
        fields[count++] = text.substr(start, end - start);
        if (p < n) ++p; // the comma
    }
    return true;
}

TDataInfo LineToDataInfo(std::string_view text)
{
    TStringCSV f;
    f.SetCommaText(text);
    if (f.Count() < datadefs::kMinItemFields) return TDataInfo();
    const std::vector<std::string_view> views = FieldViews(f);
    return ItemOfFields(Fields(views), true);
}

TDataInfo ReadDataInfo(std::string_view text, TRecordCheck& check)
{
    std::array<std::string_view, datadefs::kItemFields> plain;
    size_t count = 0;
    if (SplitPlainFields(text, plain, count)) return ReadItemFields(Fields(std::span(plain).first(count)), check);
    TStringCSV f;
    check.AddFlaws(f.SetCommaTextRepaired(text));
    const std::vector<std::string_view> views = FieldViews(f);
    return ReadItemFields(Fields(views), check);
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
