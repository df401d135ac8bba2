// AutoMerge: the merge rules applied to the timetable set, and the merge commands.
#include "app/AutoMerge.h"

#include "app/Conversion.h"
#include "app/MainCore.h"
#include "common/RegExpr.h"
#include "common/StrCsv.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "timetable/TimeTable.h"
#include "timetable/TimeText.h"

namespace mainwin {

using platform::SJ;

namespace {

// A substring test stepping over double-byte characters; an empty text occurs nowhere.
bool Occurs(std::string_view text, std::string_view part) { return !part.empty() && timetext::Contains(text, part); }

std::string ItemText(TTimeTable& t, int i, TItemText kind) { return t.GetItemText(i, static_cast<int>(kind)); }

} // namespace

TMergeField SplitMergeField(std::string_view field)
{
    std::string line(field);
    for (size_t i = 0; i < line.size(); i += platform::MbCharLen(line, i))
        if (line[i] == '-') {
            line[i] = ',';
            break;
        }
    TStringCSV parts;
    parts.SetCommaText(line);
    TMergeField out;
    if (parts.Count() == 1) {
        out.Valid = true;
        out.Target = parts.Get(0);
    } else if (parts.Count() == 2) {
        out.Valid = true;
        out.Condition = parts.Get(0);
        out.Target = parts.Get(1);
    }
    return out;
}

bool RuleFieldContains(const TStringList& fields, std::string_view direction)
{
    for (const std::string& f : fields.Items())
        if (Occurs(f, direction)) return true;
    return false;
}

void AutoMergeTables(TTimeTable& tables, const TStringList& rules, std::array<bool, 2> addLineInfo,
                     const std::function<void(const std::string& pattern)>& badPattern)
{
    tables.Sort();
    tables.AddLineOnMerge = addLineInfo[0];
    tables.AddLineToKinds = addLineInfo[1];
    for (int i = 0; i < tables.Count(); ++i) {
        const std::string station = ItemText(tables, i, TItemText::Station);
        const std::string direction = ItemText(tables, i, TItemText::PlainDirection);
        const int ruleCount = rules.Count();
        for (int r = 0; r < ruleCount; ++r) {
            TStringCSV fields;
            fields.SetCommaText(rules.Get(r) + ",,");
            const std::string pattern = fields.Get(0);
            fields.Delete(0);
            bool matches = false;
            try {
                matches = RegMatch(station, pattern);
            } catch (const ERegExprError&) {
                // A pattern past the matcher's bounds matches nothing.
                if (badPattern) badPattern(pattern);
            }
            if (!matches || !RuleFieldContains(fields, direction)) continue;
            for (const std::string& field : fields.Items()) {
                const TMergeField m = SplitMergeField(field);
                if (!m.Valid) continue;
                for (int j = i + 1; j < tables.Count();) {
                    if (ItemText(tables, j, TItemText::Station) == station &&
                        (m.Condition.empty() || Occurs(ItemText(tables, j, TItemText::Line), m.Condition)) &&
                        Occurs(ItemText(tables, j, TItemText::Direction), m.Target))
                        tables.Merge(i, j); // the next table moves into place j
                    else
                        ++j;
                }
            }
        }
    }
}

// ---- The commands

void TAutoMerge::AutoMergeTables()
{
    ::mainwin::AutoMergeTables(main_.Tables, main_.MergeRules, main_.Settings().AddLineInfo,
                               [this](const std::string& pattern) {
                                   if (!toldPatterns_.insert(pattern).second) return;
                                   platform::UI().ShowMessage(SJ("自動結合の駅名パターンが複雑すぎるため無視します: ") +
                                                              pattern);
                               });
}

void TAutoMerge::N_MergeClick()
{
    AutoMergeTables();
    main_.Conversion().RebuildTableTabs();
}

void TAutoMerge::N_ReMergeClick()
{
    // Whatever the rebuild throws, the tabs show what the model holds.
    try {
        main_.Tables.Rebuild();
        AutoMergeTables();
    } catch (...) {
        main_.Conversion().RebuildTableTabs();
        throw;
    }
    main_.Conversion().RebuildTableTabs();
}

void TAutoMerge::MergeActionChanged(bool on)
{
    if (on) N_MergeClick();
}

bool TAutoMerge::Execute(TCmd id)
{
    switch (id) {
    case TCmd::N_Merge: N_MergeClick(); return true;
    case TCmd::N_ReMerge: N_ReMergeClick(); return true;
    default: return false;
    }
}

} // namespace mainwin
