// ViewerText: legend, arrival section, transfer notes, day blocks and the comment header.
#include "timetable/ViewerText.h"

#include "common/StrCsv.h"
#include "platform/Text.h"
#include "timetable/ArriveList.h"
#include "timetable/MarkItem.h"
#include "timetable/TimeTable.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>

namespace {

constexpr const char* kCrLf = "\r\n";

// The texts go through platform::SJ because they are searched for in, and joined to, the Shift-JIS
// texts of the tables, where bytes have to agree.
struct ViewerWords {
    std::string siteHead = platform::SJ("; このデータは【");
    std::string siteTail = platform::SJ("】から作成したので取扱いには注意して下さい");
    std::string starLine = platform::SJ("; ★印は凡例に記載が無いので自動追加した行先です");
    std::string starMark = platform::SJ("★;");
    std::string local = platform::SJ("普通");
    std::string localType = platform::SJ("<普通>");
    std::string noMark = platform::SJ("無印");
    std::string noMarkType = platform::SJ("<無印>");
    std::string noDest = platform::SJ("無");
    std::string noDestMark = platform::SJ("{無}");
    std::string noMarkDest = platform::SJ("{無印}");
};

// Built on the first call rather than at program start, then shared by the writers below.
const ViewerWords& Words()
{
    static const ViewerWords words;
    return words;
}

// A non-empty sub that occurs in s.
bool Occurs(std::string_view s, std::string_view sub) { return !sub.empty() && timetext::Contains(s, sub); }

// The parts of s between "/"s, empty parts left out.
std::vector<std::string> SplitSlash(std::string_view s)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < s.size();) {
        size_t n = timetext::CharLen(s, i);
        if (n == 1 && s[i] == '/') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is emptied before the next part
            // is collected.
            part.clear();
        } else {
            part.append(s.substr(i, n));
        }
        i += n;
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// The direction part of a file name: between its first "-" and the next "." (or the end).
std::string DirectionOfFile(std::string_view file)
{
    // "A-B.txt" gives "B", and "A-B" does too; a name without "-" gives an empty text.
    size_t dash = timetext::Find(file, "-");
    if (dash == timetext::npos) return {};
    size_t dot = timetext::Find(file, ".", dash + 1);
    return std::string(file.substr(dash + 1, dot == timetext::npos ? timetext::npos : dot - dash - 1));
}

// The character a transfer line shows for a note: the first double-byte character of its
// direction part (the whole note when that is empty), else its first byte.
std::string NoteDirectionChar(std::string_view note)
{
    std::string part = DirectionOfFile(note);
    if (part.empty()) part = note;
    std::string c = timetext::FirstMbChar(part);
    // Without a double-byte character, one byte is a whole character, so cutting after the first
    // splits nothing.
    return c.empty() ? part.substr(0, 1) : c;
}

// Minutes to change at a station, from its station-list line and the configuration line.
int32_t TransferMinutes(const std::string& stationLine, std::string_view configLine, std::string_view ownLine)
{
    TStringCSV fields;
    fields.SetCommaText(stationLine);
    // Field 0 is the station itself with its general minutes; the fields after it hold exceptions
    // for lines or pairs of lines.
    int32_t minutes = fields.GetNumberAfterColon(0);
    for (int i = 1; i < fields.Count(); ++i) {
        const std::string& field = fields.GetField(i);
        size_t colon = timetext::Find(field, ":");
        if (colon == timetext::npos) continue;
        const std::string part = field.substr(0, colon);
        size_t dash = timetext::Find(part, "-");
        bool applies;
        if (dash == timetext::npos) {
            applies = Occurs(configLine, part);
        } else {
            const std::string a = part.substr(0, dash), b = part.substr(dash + 1);
            // A pair applies in both directions of the change: one name has to occur in the
            // table's own line and the other in the configuration line.
            applies = (Occurs(ownLine, a) && Occurs(configLine, b)) || (Occurs(ownLine, b) && Occurs(configLine, a));
        }
        // The loop goes on after a hit, so the last field that applies wins. With
        // "S:5,L1:3,L2-L3:8", a configuration line naming L1 gives 3; if it also names L3 and the
        // own line is L2, the result is 8.
        if (applies) minutes = fields.GetNumberAfterColon(i);
    }
    return minutes;
}

std::string TwoDigits(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

} // namespace

// Writes "letter:meanings;abbreviation" per mark, or "letter:meanings" under NoAbbrInLegend. The
// closing blank line is written even when there are no marks.
std::string WriteLegend(const TMarkItem& marks)
{
    const bool noAbbr = marks.GetOption(TListOption::NoAbbrInLegend);
    std::string out;
    for (int i = 0; i < marks.Count(); ++i) {
        const TMarkRec& m = marks[i];
        if (m.Letter == kNoLetter) continue; // past the last letter: not listed, not written
        out += m.Letter;
        out += ":" + m.Meanings;
        if (!noAbbr) out += ";" + m.Abbr;
        out += kCrLf;
    }
    return out + kCrLf;
}

// Writes one "$station: ..." line per arrival station, made of letter and mean minutes for what is
// reached and letter and "= " for what is not. Letters come from marks, so they have to be
// assigned before the call.
std::string WriteArrivals(TArriveList& arrivals, const TMarkItem& marks)
{
    const ViewerWords& w = Words();
    const bool addLocal = arrivals.GetOption(TListOption::AddLocalMark);
    const bool addNotes = arrivals.GetOption(TListOption::AddTransferNotes);

    std::vector<std::string> allTypes; // "<type>" of every entry with a mean, once each
    for (int i = 0; i < arrivals.Count(); ++i)
        for (const TArriveData& e : arrivals[i].Entries) {
            // A mean of 0 counts as no time known, here and in the station loop, so such a type
            // gets no "= " on account of this entry.
            if (e.MeanMinutes() == 0) continue;
            std::string t = "<" + e.TypeName + ">";
            if (std::find(allTypes.begin(), allTypes.end(), t) == allTypes.end()) allTypes.push_back(std::move(t));
        }

    std::string lines;
    for (int s = 0; s < arrivals.Count(); ++s) {
        TKindData& station = arrivals[s];
        // Used is working state for one station and is reset each time round; without this,
        // stations reached from an earlier one would lose their "= " here.
        for (int r = 0; r < arrivals.Count(); ++r) arrivals[r].Used = false;
        for (const TArriveData& e : station.Entries)
            if (TKindData* reached = arrivals.FindStation(e.TypeName)) reached->Used = true;

        std::string text;
        // Starts with all types and loses those this station has a time for. With types A and B
        // lettered a and b, and a mean of 12 for A only, the text becomes "a12 b= ".
        std::vector<std::string> missing = allTypes;
        for (const TArriveData& e : station.Entries) {
            const int32_t mean = e.MeanMinutes();
            if (mean == 0) continue;
            const std::string letter = marks.LetterOfMeaning(e.TypeName);
            if (letter.empty()) continue;
            // Without AddLocalMark, local trains are shown by their bare minutes, matching
            // departures that carry no local letter.
            if (!addLocal && timetext::Contains(e.TypeName, w.local))
                text += std::to_string(mean) + " ";
            else if (!timetext::Contains(text, letter))
                text += letter + std::to_string(mean) + " ";
            // Also done when the letter was already in the text, so a second entry sharing a
            // letter does not bring its type back as missing.
            std::erase(missing, "<" + e.TypeName + ">");
        }
        for (const std::string& type : missing) {
            const std::string letter = marks.LetterOfMeaning(type);
            if (letter.empty() || timetext::Contains(text, letter)) continue;
            text += (!addLocal && type == w.localType) ? std::string("= ") : letter + "= ";
        }
        for (int r = 0; r < arrivals.Count(); ++r) {
            // The station itself and those its entries name are left out; the others get "= " if
            // they have a letter not yet written.
            if (r == s || arrivals[r].Used) continue;
            const std::string letter = marks.LetterOfMeaning(arrivals[r].Name);
            if (!letter.empty() && !timetext::Contains(text, letter)) text += letter + "= ";
        }

        std::string line = "$" + station.Name + ": " + text;
        if (addNotes && !station.Notes.empty()) {
            TStringList notes;
            notes.SetText(station.Notes);
            std::string noteLines;
            for (const std::string& raw : notes.Items()) {
                const std::string note = timetext::Trim(raw);
                if (note.empty()) continue;
                // Each note gets its own full line, repeating the times, with the direction
                // character in brackets to tell the lines apart. These lines replace the plain
                // one.
                noteLines += "$" + station.Name + "(" + NoteDirectionChar(note) + "): " + text + note + kCrLf;
            }
            line = timetext::Trim(noteLines);
        }
        if (s > 0) lines += kCrLf;
        lines += line;
    }
    lines = timetext::Trim(lines);
    // With nothing to write, the result is empty rather than a lone blank line, so the day blocks
    // follow the legend directly.
    return lines.empty() ? lines : lines + kCrLf + kCrLf;
}

// Fills in or strips the marks for local trains and for a missing destination according to the
// options, on copies; the row itself stays as stored.
std::string DepartureMarks(const TTimeRec& row, const TMarkItem& marks)
{
    const ViewerWords& w = Words();
    std::string dests = row.Dests;
    // A departure without destination gets an explicit mark unless OmitNoMark is set. The name
    // used is the one the legend knows as a destination, falling back to "{無印}".
    if (dests.empty() && !marks.GetOption(TListOption::OmitNoMark))
        dests = marks.FindMark(TMarkKind::Dest, w.noDest) ? w.noDestMark : w.noMarkDest;

    std::string types = row.Types;
    if (!marks.GetOption(TListOption::AddLocalMark)) {
        std::string without = timetext::RemoveAllText(types, w.localType);
        // The no-mark tag is removed only when there was no local tag to remove.
        types = without != types ? without : timetext::RemoveAllText(types, w.noMarkType);
    } else if (!timetext::Contains(types, "<")) {
        // Reached with AddLocalMark set and no type tag on the row: it is given one, "<無印>" if the
        // legend has that type, else "<普通>".
        types += marks.FindMark(TMarkKind::Type, w.noMark) ? w.noMarkType : w.localType;
    }

    const bool useAbbr = marks.GetOption(TListOption::UseAbbreviations);
    const std::string t = marks.MarksToLetters(types, useAbbr);
    const std::string d = marks.MarksToLetters(dests, useAbbr);
    return marks.GetOption(TListOption::ReverseMarkOrder) ? d + t : t + d;
}

// Splits the days into disjoint groups whose departures are identical, so each group can be
// printed as one block. Masks 0x7F and 0x03 give bits 0 and 1 the signature {0x7F, 0x03} and bits
// 2 to 6 {0x7F}, hence the groups 0x7C and 0x03.
std::vector<TDayMask> DayGroups(const TTimeItem& times)
{
    // A day's signature is the set of masks that hold it; days of equal signature form
    // one group. For nested masks this is each mask less the masks inside it.
    std::array<std::bitset<256>, 8> signature{};
    for (int i = 0; i < times.Count(); ++i) {
        const TDayMask m = times[i].Mask;
        // The mask value itself is the position in the bitset; set throws for a position above
        // 255, so masks have to fit in eight bits.
        for (int bit = 0; bit < 8; ++bit)
            if (m & (1u << bit)) signature[static_cast<size_t>(bit)].set(m);
    }
    std::vector<TDayMask> groups;
    std::bitset<8> done;
    for (int bit = 0; bit < 8; ++bit) {
        // Skips days already grouped and days without a departure, which would otherwise form an
        // empty block.
        if (done[static_cast<size_t>(bit)] || signature[static_cast<size_t>(bit)].none()) continue;
        TDayMask group = 0;
        for (int other = bit; other < 8; ++other) {
            if (signature[static_cast<size_t>(other)] != signature[static_cast<size_t>(bit)]) continue;
            group |= static_cast<TDayMask>(1u << other);
            done.set(static_cast<size_t>(other));
        }
        groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end(), std::greater<>());
    return groups;
}

std::string WriteBody(TTimeItem& times, const TMarkItem& marks)
{
    // The hour headings below are written on a change of hour, so rows out of time order would
    // repeat them.
    times.SortRows();
    std::string out;
    for (const TDayMask group : DayGroups(times)) {
        out += DayMaskToTags(group) + kCrLf + "# " + times.Title + "(" + DayMaskToPhrase(group) + ")";
        int hour = -1;
        for (int i = 0; i < times.Count(); ++i) {
            const TTimeRec& row = times[i];
            // Days of a group share the same masks, so a row holds either the whole group or none
            // of it; no departure is lost by this test. A row whose mask spans several groups is
            // printed in each.
            if ((row.Mask & group) != group) continue;
            if (TimeHour(row.Time) != hour) {
                hour = TimeHour(row.Time);
                // Hours past midnight are shown from 0 again: 24 becomes "0:", 25 becomes "1:".
                // The comparison uses the unreduced hour.
                out += kCrLf + std::to_string(hour > 23 ? hour - 24 : hour) + ":";
            }
            out += " " + DepartureMarks(row, marks) + TwoDigits(TimeMinute(row.Time));
        }
        out += kCrLf;
        out += kCrLf;
    }
    return timetext::Trim(out);
}

void MakeTransferNotes(const TTimeTable& set, TDataItem& table)
{
    // Notes are built afresh on each call; without this they would pile up with repeated output.
    table.Arrivals.ClearNotes();
    const std::vector<std::string> ownLines = SplitSlash(table.Line);
    for (const std::string& raw : set.ViewerConfig.Items()) {
        const std::string line = timetext::Trim(raw);
        if (line.empty() || line.starts_with(';')) continue;
        TStringCSV fields;
        fields.SetCommaText(line);
        // A configuration line needs a file name and the lines served. For example,
        // "X-Y.txt,L1/L2" means station X, direction Y, lines L1 and L2.
        if (fields.Count() < 2) continue;

        const std::string& file = fields.GetField(0);
        size_t dash = timetext::Find(file, "-");
        if (dash == timetext::npos) continue;
        const std::string otherStation = file.substr(0, dash);
        const std::string otherDirection = DirectionOfFile(file);
        if (otherStation.empty() || otherDirection.empty()) continue;

        std::string served = fields.GetField(1);
        if (served.starts_with(':') || served.starts_with(';')) served.erase(0, 1);
        std::vector<std::string> others = SplitSlash(served);
        // Lines the table itself belongs to are no transfer. A table of L1 keeps L2 from "L1/L2";
        // if nothing is left, the entry is skipped.
        for (const std::string& own : ownLines)
            std::erase_if(others, [&](const std::string& o) { return platform::SameText(o, own); });

        // A direction that names this table's station leads back here, so it is skipped too.
        if (Occurs(otherDirection, table.Station) || others.empty()) continue;
        // Stations missing from StationList have no minutes to change and get no note.
        const int found = set.FindStationList(otherStation);
        if (found < 0) continue;
        const int32_t minutes = TransferMinutes(set.StationList.Get(found), line, table.Line);
        table.Arrivals.AddTransferNote(otherStation, file, minutes);
    }
}

// The order matters: notes come first because the arrival lines print them, then letters, which
// the legend, arrivals and departures all look up. The table is changed on the way, in its notes,
// letters and abbreviations.
std::string BuildOutput(TDataItem& table)
{
    if (table.Owner())
        MakeTransferNotes(*table.Owner(), table);
    else
        table.Arrivals.ClearNotes();
    table.Marks.AssignLetters();
    // Marks that got no letter are absent from the legend, so their abbreviation is blanked in the
    // table before anything is written.
    for (int i = 0; i < table.Marks.Count(); ++i)
        if (table.Marks[i].Letter == kNoLetter) table.Marks.SetMarkText(i, static_cast<int>(TMarkField::Abbr), "");
    std::string out = WriteLegend(table.Marks);
    out += WriteArrivals(table.Arrivals, table.Marks);
    out += table.WriteBody();
    return out;
}

// Takes the finished output because the line explaining the star is added only if "★;" occurs in
// it.
std::string OutputHeader(const TDataItem& table, std::string_view output)
{
    const ViewerWords& w = Words();
    std::string out = "; " + table.Caption + kCrLf + w.siteHead + table.SiteName + w.siteTail + kCrLf;
    // Each memo line has to start as a comment: "a" CRLF "b" becomes "; a" CRLF "; b".
    if (!table.Memo.empty()) out += "; " + timetext::ReplaceAll(table.Memo, kCrLf, "\r\n; ") + kCrLf;
    if (timetext::Contains(output, w.starMark)) out += w.starLine + kCrLf;
    return out + kCrLf;
}
