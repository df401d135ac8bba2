// TimeConv: reading the intermediate timetable text line by line into tables.
#include "timetable/TimeConv.h"

#include "common/HTMLibs.h"
#include "common/StrCsv.h"
#include "platform/Text.h"
#include "timetable/TimeTable.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Keywords in the order they are tried; index = TTextLine.
constexpr std::array<const char*, 10> kKeywords{
    "サイト,", "凡例,", "時刻,", "件名,", "メモ,", "地図,", "Mapion,", "Mapfan,", "到着,", "----",
};

// Appended before a line is split, so that missing fields read as empty.
constexpr const char* kFieldPad = ",,,,,";

struct ReaderWords {
    std::array<std::string, kKeywords.size()> keywords = [] {
        std::array<std::string, kKeywords.size()> k;
        for (size_t i = 0; i < k.size(); ++i) k[i] = platform::SJ(kKeywords[i]);
        return k;
    }();
    std::string unknownSite = platform::SJ("不明");
    std::string station = platform::SJ("駅");
    std::string localEntry = platform::SJ("#普通－普通");
    std::string wideParen = platform::SJ("（");
    std::string wideAngle = platform::SJ("＜");
};

const ReaderWords& Words()
{
    static const ReaderWords words;
    return words;
}

constexpr bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }

bool IsTimeRow(std::string_view line)
{
    if (line.empty() || !IsDigit(static_cast<unsigned char>(line[0]))) return false;
    for (char c : line) {
        if (c == ' ' || c == ',') return true;
        if (!IsDigit(static_cast<unsigned char>(c))) return false;
    }
    return false;
}

// The rest of a keyword line behind its keyword.
std::string Rest(std::string_view line, TTextLine kind)
{
    size_t n = Words().keywords[static_cast<size_t>(kind)].size();
    return std::string(line.substr(std::min(n, line.size())));
}

// The text before the first cut, after every wide form of it has become the cut.
std::string CutAt(std::string_view text, std::string_view wide, std::string_view cut)
{
    std::string s = timetext::ReplaceAll(text, wide, cut);
    size_t p = timetext::Find(s, cut);
    return p == timetext::npos ? s : s.substr(0, p);
}

// A map service's search link for a station: the name before any "(" or "<", EUC-JP
// percent-encoded in path mode.
std::string MapServiceUrl(std::string_view prefix, std::string_view name)
{
    const ReaderWords& w = Words();
    const std::string station = CutAt(CutAt(name, w.wideParen, "("), w.wideAngle, "<");
    return std::string(prefix) + EncodeURL(station, false, true);
}

class Reader {
public:
    Reader(TTimeTable& set, TReadReport& report) : set_(set), table_(set.ScratchItem()), report_(report) {}

    void Read(std::string_view text)
    {
        table_.Clear();
        rows_.Clear();
        site_ = Words().unknownSite;
        // The lines as TStringList::SetText splits them, each trimmed, read in place.
        size_t p = 0;
        while (p < text.size()) {
            size_t e = p;
            while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
            if (e == text.size()) e = std::string_view::npos;
            std::string_view line = text.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
            if (e == std::string_view::npos)
                p = text.size();
            else
                p = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
            line = TrimView(line);
            if (!line.empty()) ReadLine(line);
        }
        rows_.MoveTo(table_.Times); // the rows of a table left open stay with it
    }

private:
    static std::string_view TrimView(std::string_view s)
    {
        size_t b = 0, e = s.size();
        while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
        return s.substr(b, e - b);
    }

    void ReadLine(std::string_view line)
    {
        const TTextLine kind = ClassifyLine(line);
        if (kind == TTextLine::Other || kind == TTextLine::Separator) return;
        // A time row without a quote splits into the same fields with or without the
        // round through the padded field list below: it is read as it stands.
        if (kind == TTextLine::TimeRow && line.find('"') == std::string_view::npos) {
            rows_.ReadRow(line, table_.Times.CurrentMask);
            return;
        }
        ReadFieldLine(kind, std::string(line));
    }

    void ReadFieldLine(TTextLine kind, const std::string& line)
    {
        TStringCSV fields;
        fields.SetCommaText(line + kFieldPad);
        switch (kind) {
        case TTextLine::Site: site_ = fields.GetField(1); break;
        case TTextLine::Head: ReadHead(fields); break;
        case TTextLine::TimeRow: rows_.ReadRow(fields.GetCommaText(), table_.Times.CurrentMask); break;
        case TTextLine::Caption: table_.Caption = Rest(line, kind); break;
        case TTextLine::Memo: table_.Memo = timetext::Trim(table_.Memo + "\r\n" + Rest(line, kind)); break;
        case TTextLine::Map: {
            const std::string& url = fields.GetField(1);
            table_.MapUrl = IsHttpUrl(url) ? url : std::string();
            break;
        }
        case TTextLine::Mapion: table_.MapUrl = MapServiceUrl(set_.MapionPrefix, fields.GetField(1)); break;
        case TTextLine::Mapfan: table_.MapUrl = MapServiceUrl(set_.MapfanPrefix, fields.GetField(1)); break;
        case TTextLine::Arrival: table_.Arrivals.ParseArriveLine(line); break;
        case TTextLine::Legend: CloseTable(fields); break;
        default: break;
        }
    }

    void ReadHead(const TStringCSV& fields)
    {
        const std::string& station = fields.GetField(2);
        table_.Line = fields.GetField(1);
        table_.Station = timetext::ReplaceAll(station, Words().station, "");
        table_.Direction = fields.GetField(3);
        table_.Title = station + " " + fields.GetField(3);
        table_.Times.SetDayMask(fields.GetField(4));
        if (table_.Times.CurrentMask == 0) NoteUnreadDay(fields.GetField(4));
    }

    void NoteUnreadDay(const std::string& day)
    {
        std::vector<std::string>& days = report_.UnreadDays;
        if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
    }

    void CloseTable(TStringCSV& fields)
    {
        fields.Delete(0);
        if (fields.IndexOf(Words().localEntry) < 0) fields.Insert(0, Words().localEntry);
        table_.Marks.ParseLegend(fields.GetCommaText());
        table_.Arrivals.SortAll();
        ++report_.Tables;
        if (rows_.AnyOnDays()) ++report_.TablesOnDays;
        // Without marks the legend lacks, resolving does not depend on the order of the
        // departures: they come resolved and sorted, as the sort of the table when it is
        // added would leave them, which keeps departures of one time in the order read.
        const bool sorted = rows_.MoveResolved(table_.Times, table_.Marks);
        if (!sorted) table_.ResolveMarks(); // sorted by time by MoveResolved
        table_.SiteName = site_;
        set_.AddReadItem(table_, sorted); // its departures are unique through rows_
        table_.Clear();
        rows_.Clear();
    }

    TTimeTable& set_;
    TDataItem& table_;
    TRowGather rows_; // the departures of table_ until it is closed
    std::string site_;
    TReadReport& report_;
};

} // namespace

TTextLine ClassifyLine(std::string_view line)
{
    // No keyword begins with a digit, as a time row does.
    if (!line.empty() && IsDigit(static_cast<unsigned char>(line[0])))
        return IsTimeRow(line) ? TTextLine::TimeRow : TTextLine::Other;
    const auto& keywords = Words().keywords;
    for (size_t i = 0; i < keywords.size(); ++i)
        if (line.starts_with(keywords[i])) return static_cast<TTextLine>(i);
    return IsTimeRow(line) ? TTextLine::TimeRow : TTextLine::Other;
}

bool IsHttpUrl(std::string_view text)
{
    size_t sep = timetext::Find(text, "://");
    if (sep == timetext::npos) return false;
    const std::string scheme = timetext::Trim(text.substr(0, sep));
    size_t hostStart = sep + 3;
    size_t slash = timetext::Find(text, "/", hostStart);
    if (slash == timetext::npos) return false;
    if (timetext::Trim(text.substr(hostStart, slash - hostStart)).empty()) return false;
    return scheme == "http" || scheme == "https";
}

std::string SiteHeadedText(std::string_view site, std::string_view text)
{
    const std::string& keyword = Words().keywords[static_cast<size_t>(TTextLine::Site)];
    TStringCSV head;
    head.Add(keyword.substr(0, keyword.size() - 1)); // without its comma
    head.Add(std::string(site));
    return head.GetCommaText() + "\r\n" + std::string(text);
}

void ReadTimetableText(TTimeTable& set, std::string_view text, TReadReport& report) { Reader(set, report).Read(text); }

void ReadTimetableText(TTimeTable& set, std::string_view text)
{
    TReadReport report;
    ReadTimetableText(set, text, report);
}
