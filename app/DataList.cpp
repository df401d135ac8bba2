// DataList: node list, item list with its duplicate rules, and the database file.
#include "app/DataList.h"

#include "common/StrCsv.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_set>

namespace {

constexpr std::string_view kReadError = "データが読込めません!";
constexpr std::string_view kWriteError = "データが書込めません!";
constexpr std::string_view kBackupSuffix = ".bak";
constexpr std::string_view kCrLf = "\r\n";

// Node line fields.
enum NodeField : int { nId, nParentId, nName, nImage, nAttached, nKind, nURL };
// Site answer fields.
enum SiteField : int { sImage, sName, sKind, sURL };

// Sorting compares collation keys of platform::CompareLocale's collator, so that
// many items compare bytes instead of collating each pair again.
UCollator* SortCollator() { return platform::LocaleCollator(); }

// Name ":" URL appended in the form the collator reads.
void AppendCollationText(const TDataInfo& it, std::u16string& text)
{
    platform::AppendSjisToUtf16(it.Name, text);
    text += u':';
    platform::AppendSjisToUtf16(it.URL, text);
}

// Appends the collation key of a collation text to arena (without its closing zero);
// without a collator, the text's own bytes. scratch is reused from call to call.
void AppendCollationKey(UCollator* c, std::u16string_view text, std::vector<uint8_t>& scratch, std::string& arena)
{
    if (!c) {
        arena.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        return;
    }
    auto* src = reinterpret_cast<const UChar*>(text.data());
    auto len = static_cast<int32_t>(text.size());
    int32_t need = ucol_getSortKey(c, src, len, scratch.data(), static_cast<int32_t>(scratch.size()));
    if (need > static_cast<int32_t>(scratch.size())) {
        scratch.resize(static_cast<size_t>(need));
        need = ucol_getSortKey(c, src, len, scratch.data(), need);
    }
    if (need > 1) arena.append(reinterpret_cast<const char*>(scratch.data()), static_cast<size_t>(need) - 1);
}

// Name ":" URL of two items by their bytes: the order of texts the collator cannot
// tell apart (CompareLocale's tie-break).
int CompareTextBytes(const TDataInfo& a, const TDataInfo& b)
{
    return (a.Name + ":" + a.URL).compare(b.Name + ":" + b.URL);
}

// -1, 0 or 1 as a comes before, ties with or comes after b among items whose collation
// texts the collator cannot tell apart: by the bytes, then by the day.
int TieBreak(const TDataInfo& a, const TDataInfo& b)
{
    if (int bytes = CompareTextBytes(a, b)) return bytes < 0 ? -1 : 1;
    const double da = std::trunc(a.Date), db = std::trunc(b.Date);
    return da < db ? -1 : db < da ? 1 : 0;
}

// Within a node SortItems orders items by the collation key of Name ":" URL, then by
// TieBreak. An item's rank is its place in that order among the items of its node,
// items that tie sharing the first place of their run, so that comparing ranks answers
// every comparison as the full order does.

// -1, 0 or 1 as item a (collation text ta) comes before, ties with or comes after b.
int CompareInNode(UCollator* c, const TDataInfo& a, std::u16string_view ta, const TDataInfo& b, std::u16string_view tb)
{
    const UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(ta.data()), static_cast<int32_t>(ta.size()),
                                            reinterpret_cast<const UChar*>(tb.data()), static_cast<int32_t>(tb.size()));
    if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    return TieBreak(a, b);
}

// Ranks the items of one node (group, in list order) by their collation keys.
void RankByKeys(UCollator* c, const std::vector<std::unique_ptr<TDataInfo>>& items, std::span<const uint32_t> group,
                std::vector<uint32_t>& rank)
{
    struct Keyed {
        uint32_t index, at, length; // the item; its key in the arena
    };
    std::string arena;
    std::u16string text;
    std::vector<uint8_t> scratch(1024);
    std::vector<Keyed> order;
    order.reserve(group.size());
    for (uint32_t i : group) {
        text.clear();
        AppendCollationText(*items[i], text);
        const auto at = static_cast<uint32_t>(arena.size());
        AppendCollationKey(c, text, scratch, arena);
        order.push_back({i, at, static_cast<uint32_t>(arena.size() - at)});
    }
    const std::string_view all(arena);
    auto compare = [&](const Keyed& a, const Keyed& b) {
        if (int r = all.substr(a.at, a.length).compare(all.substr(b.at, b.length))) return r < 0 ? -1 : 1;
        return TieBreak(*items[a.index], *items[b.index]);
    };
    std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) { return compare(a, b) < 0; });
    for (size_t p = 0; p < order.size(); ++p)
        rank[order[p].index] =
            p > 0 && compare(order[p - 1], order[p]) == 0 ? rank[order[p - 1].index] : static_cast<uint32_t>(p);
}

// Position of sub in s at a character boundary (case-sensitive); empty sub is never found.
bool ContainsMB(std::string_view s, std::string_view sub)
{
    if (sub.empty() || sub.size() > s.size()) return false;
    for (size_t i = 0; i + sub.size() <= s.size(); i += platform::MbCharLen(s, i))
        if (s.compare(i, sub.size(), sub) == 0) return true;
    return false;
}

uint64_t FoldHash(int32_t nodeId, std::string_view text)
{
    thread_local std::string folded;
    platform::UpperCaseTo(text, folded);
    uint64_t h = std::hash<std::string_view>{}(folded);
    return h ^ (static_cast<uint64_t>(static_cast<uint32_t>(nodeId)) * 0x9E3779B97F4A7C15ull);
}

std::string HexSuffix(uint32_t index)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, " (%X)", index);
    return buf;
}

// One physical line of the file, without its end.
struct PhysicalLine {
    std::string_view text;
    bool loneCr = false; // ended by a CR alone (kept when the line joins the next)
};

// The file's physical lines: each ends at CR LF, LF or a lone CR.
std::vector<PhysicalLine> SplitLines(std::string_view text)
{
    std::vector<PhysicalLine> lines;
    const size_t n = text.size();
    size_t lf = std::min(text.find('\n'), n); // the next LF at or after p, or n
    for (size_t p = 0; p < n;) {
        if (lf < p) lf = std::min(text.find('\n', p), n);
        // A CR before the LF ends the line there; one right before it belongs to it.
        const size_t cr = std::min(text.substr(p, lf - p).find('\r'), lf - p) + p;
        if (cr + 1 < lf || (cr < lf && lf == n)) {
            lines.push_back({text.substr(p, cr - p), true});
            p = cr + 1;
            continue;
        }
        lines.push_back({text.substr(p, cr - p), false});
        p = lf + 1;
    }
    return lines;
}

// True when the line starts like a record of the file: "D:" and a digit, or a node id.
bool StartsLikeRecord(std::string_view line)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [&](char c) { return digit(c) || (c >= 'A' && c <= 'F'); };
    while (!line.empty() && static_cast<unsigned char>(line[0]) <= ' ') line.remove_prefix(1);
    if (line.size() >= 3 && line.starts_with(datadefs::kItemPrefix) && digit(line[2])) return true;
    constexpr size_t kIdDigits = 8;
    if (line.size() < kIdDigits + 2 || line[0] != nodeinfo::kIdLetter || line[kIdDigits + 1] != ',') return false;
    return std::all_of(line.begin() + 1, line.begin() + 1 + kIdDigits, hex);
}

// The report of records skipped or mended while the file is read: one message.
class ReadReport {
public:
    enum class Action { Skipped, Mended, Kept };
    static constexpr size_t kMaxEntries = 20;
    static constexpr size_t kExcerptBytes = 60;

    // The record at 0-based line, what was wrong and what became of it.
    void Add(size_t line, const std::vector<std::string>& faults, Action action, std::string_view text)
    {
        if (entries_.size() == kMaxEntries) {
            ++more_;
            return;
        }
        std::string e = std::to_string(line + 1) + platform::SJ("行目: ");
        for (size_t i = 0; i < faults.size(); ++i) e += (i ? platform::SJ("、") : std::string()) + faults[i];
        e += platform::SJ(action == Action::Skipped  ? "。読み飛ばしました: "
                          : action == Action::Mended ? "。直して読みました: "
                                                     : "。そのまま読みました: ");
        e += Excerpt(text);
        entries_.push_back(std::move(e));
    }
    void Add(size_t line, std::string_view utf8Fault, Action action, std::string_view text)
    {
        Add(line, std::vector<std::string>{platform::SJ(utf8Fault)}, action, text);
    }
    void AddText(std::string text) { entries_.push_back(std::move(text)); }
    bool Empty() const { return entries_.empty(); }
    std::string Text(std::string_view backup) const
    {
        std::string out;
        for (const std::string& e : entries_) out += e + std::string(kCrLf);
        if (more_) out += platform::SJ("ほかに ") + std::to_string(more_) + platform::SJ(" 件あります。") + std::string(kCrLf);
        out += platform::SJ("元のファイルは次の保存のときに \"") + std::string(backup) + platform::SJ("\" として残します。");
        return out;
    }

private:
    // The first bytes of a record, whole characters, control bytes as blanks.
    static std::string Excerpt(std::string_view text)
    {
        std::string out;
        size_t i = 0;
        while (i < text.size() && i < kExcerptBytes) {
            size_t len = platform::MbCharLen(text, i);
            if (len == 1 && static_cast<unsigned char>(text[i]) < ' ') out += ' ';
            else out.append(text.substr(i, len));
            i += len;
        }
        if (i < text.size()) out += "...";
        return out;
    }

    std::vector<std::string> entries_;
    size_t more_ = 0;
};

std::string_view TrimCtl(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string FileErrorText(const char* what, std::string_view sjisPath, int err)
{
    std::string text = std::string(what) + " \"" + std::string(sjisPath) + "\"";
    if (err) text += std::string(". ") + std::strerror(err);
    return text;
}

// Where the record that starts at each line ends: the first line e >= s after which
// the number of quotes is even again; kNoEnd when they never close.
constexpr size_t kNoEnd = SIZE_MAX;
std::vector<size_t> RecordEnds(const std::vector<PhysicalLine>& lines)
{
    // parity[i]: an odd number of quotes in the lines before i.
    std::vector<uint8_t> parity(lines.size() + 1, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = lines[i].text;
        parity[i + 1] = parity[i] ^ static_cast<uint8_t>(std::count(t.begin(), t.end(), '"') & 1);
    }
    std::vector<size_t> ends(lines.size(), kNoEnd);
    std::array<size_t, 2> seen = {kNoEnd, kNoEnd};
    for (size_t s = lines.size(); s-- > 0;) {
        seen[parity[s + 1]] = s;
        ends[s] = seen[parity[s]];
    }
    return ends;
}

// Lines first to last joined: a lone CR stays a CR, other line ends become CR LF.
void JoinLines(const std::vector<PhysicalLine>& lines, size_t first, size_t last, std::string& out)
{
    out.assign(lines[first].text);
    for (size_t k = first + 1; k <= last; ++k) {
        out += lines[k - 1].loneCr ? std::string_view("\r") : kCrLf;
        out += lines[k].text;
    }
}

// One record of the file, read with what was wrong with it.
struct Record {
    bool isItem = false, isNode = false;
    TDataInfo item;
    TNodeInfo node;
    TRecordCheck check;
};

Record ReadRecord(std::string_view text, const TNodeList& nodes)
{
    Record r;
    r.isItem = text[0] == 'D';
    r.isNode = text[0] == nodeinfo::kIdLetter;
    if (r.isItem) {
        r.item = ReadDataInfo(text, r.check);
    } else if (r.isNode) {
        r.node = TNodeList::ReadNode(text, r.check);
        if (!r.check.Dropped && nodes.FindById(r.node.Id)) r.check.Drop("同じ番号のノードがすでにあります");
    } else {
        r.check.Drop("ノードの行でも項目の行でもありません");
    }
    return r;
}

// Adds every record of the file's bytes that can be read; the others go to the report.
void ReadRecords(std::string_view bytes, TDataList& db, ReadReport& report)
{
    using Action = ReadReport::Action;
    constexpr std::string_view kUnclosed = "引用符が閉じていません";
    const std::vector<PhysicalLine> lines = SplitLines(bytes);
    const std::vector<size_t> ends = RecordEnds(lines);
    // Room for the item lines, within a bound, so that a flood of bad lines reserves little.
    constexpr size_t kMaxReserved = size_t{1} << 20;
    db.Reserve(std::min(kMaxReserved, static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const PhysicalLine& l) {
                                          return l.text.starts_with(datadefs::kItemPrefix);
                                      }))));
    std::string joined;
    for (size_t s = 0; s < lines.size();) {
        const size_t e = ends[s];
        const std::string_view first = lines[s].text;
        if (e == kNoEnd) {
            // Its quotes never close (a record cut short): only this line is lost.
            report.Add(s, kUnclosed, Action::Skipped, first);
            ++s;
            continue;
        }
        std::string_view text = first;
        if (e > s) {
            JoinLines(lines, s, e, joined);
            text = joined;
        }
        text = TrimCtl(text);
        if (text.empty()) {
            s = e + 1;
            continue;
        }
        Record r = ReadRecord(text, db.Nodes());
        if (e > s) {
            // A record over several lines stands only as the program writes one;
            // otherwise two stray quotes would swallow every record between them.
            if (!r.check.Sound()) {
                report.Add(s, kUnclosed, Action::Skipped, first);
                ++s;
                continue;
            }
            if (std::any_of(lines.begin() + static_cast<ptrdiff_t>(s) + 1, lines.begin() + static_cast<ptrdiff_t>(e) + 1,
                            [](const PhysicalLine& l) { return StartsLikeRecord(l.text); }))
                report.Add(s, "何行にもわたり、中に記録の始まりに見える行があります", Action::Kept, first);
        } else if (!r.check.Sound()) {
            report.Add(s, r.check.Faults, r.check.Dropped ? Action::Skipped : Action::Mended, text);
        }
        if (r.isItem && !r.check.Dropped) db.AddItem(std::move(r.item));
        if (r.isNode && !r.check.Dropped) db.Nodes().Add(r.node);
        s = e + 1;
    }
}

} // namespace

// ---- TNodeList

TNodeInfo* TNodeList::Node(int index) const
{
    if (index < 0 || index >= Count()) return nullptr;
    return nodes_[static_cast<size_t>(index)].get();
}

int32_t TNodeList::NewId() const
{
    int32_t id = freeHint_;
    while (byId_.contains(id)) ++id;
    freeHint_ = id;
    return id;
}

TNodeInfo* TNodeList::FindById(int32_t id) const
{
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

const TNodeInfo& TNodeList::RootOf(const TNodeInfo* node) const
{
    static const TNodeInfo kNone{.ParentId = 0, .Id = 0, .Parent = nullptr, .Name = {}, .ImageIndex = 0,
                                 .Attached = 0, .Kind = 0, .SiteIndex = 0, .Script = {}, .URL = {}};
    if (!node) return kNone;
    while (node->Parent) node = node->Parent;
    return *node;
}

std::string TNodeList::RootScript(const TNodeInfo* node) const { return node ? RootOf(node).Script : std::string(); }

int32_t TNodeList::GetSiteIndex(const TNodeInfo* node) const
{
    if (!node) return 0;
    while (node->SiteIndex < 0 && node->Parent) node = node->Parent;
    return node->SiteIndex;
}

std::string TNodeList::NodePath(int32_t id) const
{
    const TNodeInfo* node = FindById(id);
    if (!node) return {};
    std::vector<const std::string*> names;
    for (; node; node = node->Parent) names.push_back(&node->Name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty() || it != names.rbegin()) path += '\\';
        path += **it;
    }
    return path;
}

std::string TNodeList::NodeToLine(int index) const
{
    const TNodeInfo* n = Node(index);
    if (!n) return {};
    TStringCSV f;
    f.AddHex(static_cast<uint32_t>(n->Id), nodeinfo::kIdLetter);
    // A negative parent id came from a hex field; as digits after "-" it would not read back.
    if (n->ParentId < 0) f.AddHex(static_cast<uint32_t>(n->ParentId), nodeinfo::kIdLetter);
    else f.AddInt(n->ParentId);
    f.Add(n->Name);
    f.AddInt(n->ImageIndex);
    f.Add(n->Attached ? "1" : "0");
    if (!n->Attached) {
        f.AddInt(n->Kind);
        f.Add(n->URL);
    }
    return f.GetCommaText();
}

namespace {

// The node of a node line's fields; EConvertError for a bad id.
TNodeInfo NodeOfFields(const TStringCSV& f)
{
    TNodeInfo n;
    n.Id = f.GetHexOrInt(nId);
    n.ParentId = f.GetHexOrInt(nParentId);
    n.Name = f.Get(nName);
    n.ImageIndex = f.GetInt(nImage);
    n.Attached = f.GetInt(nAttached);
    n.Kind = f.GetInt(nKind);
    n.URL = f.Get(nURL);
    return n;
}

} // namespace

TNodeInfo TNodeList::LineToNode(std::string_view text)
{
    TStringCSV f;
    f.SetCommaText(text);
    return NodeOfFields(f);
}

TNodeInfo TNodeList::ReadNode(std::string_view text, TRecordCheck& check)
{
    constexpr int kAttachedFields = 5, kNodeFields = 7;
    TStringCSV f;
    check.AddFlaws(f.SetCommaTextRepaired(text));
    TNodeInfo n;
    try {
        n = NodeOfFields(f);
    } catch (const platform::EConvertError& e) {
        check.Dropped = true;
        check.Faults.push_back(e.Message());
        return n;
    }
    if (n.Id < datadefs::kFirstNodeId) {
        check.Drop(datadefs::fault::LowNodeId);
        return n;
    }
    if (f.Count() < kAttachedFields) check.Fault(datadefs::fault::FewFields);
    if (f.Count() > kNodeFields) check.Fault(datadefs::fault::ExtraFields);
    for (int number : {nImage, nAttached, nKind}) {
        if (number < f.Count() && !IsPlainInt(f.Get(number))) {
            check.Fault(datadefs::fault::NotNumber);
            break;
        }
    }
    return n;
}

int TNodeList::AddFromLine(std::string_view text) { return Add(LineToNode(text)); }

int TNodeList::Add(const TNodeInfo& record)
{
    auto node = std::make_unique<TNodeInfo>(record);
    node->Parent = FindById(record.ParentId);
    byId_.emplace(node->Id, node.get());
    nodes_.push_back(std::move(node));
    int index = Count() - 1;
    if (OnAdd) OnAdd(record.Id);
    return index;
}

TNodeInfo* TNodeList::NewChild(int32_t parentId, const std::string& name)
{
    TNodeInfo n;
    n.ParentId = parentId;
    n.Id = NewId();
    n.Name = name;
    return Node(Add(n));
}

TNodeInfo* TNodeList::FindOrAddChild(int32_t parentId, const std::string& name)
{
    for (const auto& n : nodes_)
        if (n->ParentId == parentId && n->Name == name) return n.get();
    return NewChild(parentId, name);
}

int32_t TNodeList::AttachSite(int32_t parentId, const std::string& scriptName, std::string_view answer,
                              int32_t siteIndex)
{
    TStringCSV f;
    f.SetCommaText(answer);
    TNodeInfo* n = FindOrAddChild(parentId, f.Get(sName));
    n->ImageIndex = f.GetInt(sImage);
    n->Attached = 1;
    n->Kind = f.GetInt(sKind);
    n->URL = f.Get(sURL);
    n->Script = scriptName;
    n->SiteIndex = siteIndex;
    return n->Id;
}

void TNodeList::SortNodes()
{
    std::stable_sort(nodes_.begin(), nodes_.end(), [](const auto& a, const auto& b) {
        if (a->ParentId != b->ParentId) return a->ParentId < b->ParentId;
        return a->Id < b->Id;
    });
    Reindex();
}

void TNodeList::Reindex()
{
    byId_.clear();
    byId_.reserve(nodes_.size());
    for (const auto& n : nodes_) byId_.emplace(n->Id, n.get());
}

void TNodeList::RemoveNodes(const std::vector<TNodeInfo*>& doomed)
{
    if (doomed.empty()) return;
    std::unordered_set<const TNodeInfo*> gone(doomed.begin(), doomed.end());
    for (const TNodeInfo* n : doomed) freeHint_ = std::min(freeHint_, std::max(n->Id, datadefs::kFirstNodeId));
    std::erase_if(nodes_, [&](const auto& n) { return gone.contains(n.get()); });
    Reindex();
}

void TNodeList::DeleteNode(TTreeNode* treeNode, bool deleteSelf)
{
    if (!treeNode || !treeNode->Data()) return;
    TNodeInfo* node = treeNode->Data();
    if (OnDelete) OnDelete(node->Id);
    // Descendants through Parent, the links the tree was built from.
    std::unordered_map<const TNodeInfo*, std::vector<TNodeInfo*>> children;
    for (const auto& n : nodes_)
        if (n->Parent) children[n->Parent].push_back(n.get());
    std::vector<TNodeInfo*> doomed;
    std::unordered_set<const TNodeInfo*> seen{node};
    std::vector<const TNodeInfo*> pending{node};
    while (!pending.empty()) {
        const TNodeInfo* n = pending.back();
        pending.pop_back();
        auto it = children.find(n);
        if (it == children.end()) continue;
        for (TNodeInfo* c : it->second) {
            if (!seen.insert(c).second) continue;
            doomed.push_back(c);
            pending.push_back(c);
        }
    }
    for (TNodeInfo* d : doomed)
        if (OnDelete) OnDelete(d->Id);
    treeNode->DeleteChildren();
    if (deleteSelf) doomed.push_back(node);
    RemoveNodes(doomed);
    if (deleteSelf) treeNode->Delete();
}

void TNodeList::Clear()
{
    nodes_.clear();
    byId_.clear();
    freeHint_ = datadefs::kFirstNodeId;
    if (OnAdd) OnAdd(0);
}

void TNodeList::ResolveParents()
{
    // State per node: 0 not seen, 1 on the walk, 2 leads to a top-level node, 3 runs into a loop.
    std::unordered_map<const TNodeInfo*, int> state;
    state.reserve(nodes_.size());
    std::vector<const TNodeInfo*> walk;
    for (const auto& start : nodes_) {
        walk.clear();
        const TNodeInfo* n = start.get();
        int result = 0;
        while (true) {
            int& s = state[n];
            if (s == 2 || s == 3) { result = s; break; }
            if (s == 1) { result = 3; break; }
            s = 1;
            walk.push_back(n);
            const TNodeInfo* p = FindById(n->ParentId);
            if (!p) { result = 2; break; }
            n = p;
        }
        for (const TNodeInfo* w : walk) state[w] = result;
    }
    for (const auto& n : nodes_) {
        TNodeInfo* p = FindById(n->ParentId);
        n->Parent = p && state[n.get()] == 2 ? p : nullptr;
    }
}

TTreeNode* TNodeList::MakeTreeNode(TTreeNode* parent, TNodeInfo* node) const
{
    return parent->AddChild(node->Name, node->ImageIndex, node->ImageIndex + 1, TTreeNode::kNoImage, node);
}

void TNodeList::BuildTree(TTreeNode* root) const
{
    if (!root) return;
    std::unordered_map<const TNodeInfo*, std::vector<TNodeInfo*>> children;
    std::vector<TNodeInfo*> tops;
    for (const auto& n : nodes_) (n->Parent ? children[n->Parent] : tops).push_back(n.get());
    // Depth first with an explicit stack, each sibling row in list order.
    struct Pending { TTreeNode* parent; const std::vector<TNodeInfo*>* row; size_t next; };
    std::vector<Pending> stack{{root, &tops, 0}};
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next == top.row->size()) {
            stack.pop_back();
            continue;
        }
        TNodeInfo* n = (*top.row)[top.next++];
        TTreeNode* t = MakeTreeNode(top.parent, n);
        if (auto it = children.find(n); it != children.end()) stack.push_back({t, &it->second, 0});
    }
}

TTreeNode* TNodeList::FindTreeNode(TTreeNode* tree, int32_t id)
{
    if (!tree) return nullptr;
    std::vector<TTreeNode*> stack{tree};
    while (!stack.empty()) {
        TTreeNode* t = stack.back();
        stack.pop_back();
        if (t->Data() && t->Data()->Id == id) return t;
        for (int i = t->ChildCount() - 1; i >= 0; --i) stack.push_back(t->Child(i));
    }
    return nullptr;
}

TTreeNode* TNodeList::AddChildNode(TTreeNode* parent, const TDataInfo& record)
{
    const TNodeInfo* carried = parent->Data();
    int32_t parentId = carried ? carried->Id : 0;
    int32_t icon = carried ? carried->ImageIndex : 0;
    for (int i = 0; i < parent->ChildCount(); ++i) {
        TTreeNode* c = parent->Child(i);
        if (c->Data() && c->Data()->ParentId == parentId && c->Data()->Name == record.Name) return c;
    }
    TNodeInfo n;
    n.ParentId = parentId;
    n.Id = NewId();
    n.Name = record.Name;
    n.URL = record.URL;
    n.ImageIndex = icon;
    return MakeTreeNode(parent, Node(Add(n)));
}

// ---- TDataList

TDataList::TDataList() : nodes_(std::make_unique<TNodeList>())
{
    nodes_->OnAdd = [this](int32_t) { Modified = true; };
    nodes_->OnDelete = [this](int32_t id) {
        RemoveNodeItems(id);
        Modified = true;
    };
}

void TDataList::Clear()
{
    items_.clear();
    index_ = ItemIndex();
}

void TDataList::RemoveNodeItems(int32_t id)
{
    // A node without items costs no scan of the whole list.
    if (index_.valid && !index_.countByNode.contains(id)) return;
    size_t before = items_.size();
    std::erase_if(items_, [id](const auto& it) { return it->NodeId == id; });
    if (items_.size() != before) index_.valid = false;
}

void TDataList::ItemIndex::HeadTable::Reset(size_t expected)
{
    size_t cap = 16;
    while (cap < expected * 2) cap <<= 1;
    entries.assign(cap, Entry());
    used = 0;
}

TDataList::ItemIndex::HeadTable::Entry* TDataList::ItemIndex::HeadTable::Find(uint64_t hash)
{
    if (entries.empty()) return nullptr;
    hash |= 1; // 0 marks a free slot
    const size_t mask = entries.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (entries[i].key == hash) return &entries[i];
        if (entries[i].key == 0) return nullptr;
    }
}

TDataList::ItemIndex::HeadTable::Entry& TDataList::ItemIndex::HeadTable::Slot(uint64_t hash)
{
    if ((used + 1) * 2 > entries.size()) {
        // Grow: re-insert every slot.
        std::vector<Entry> old = std::move(entries);
        Reset(std::max<size_t>(old.size(), 16));
        for (const Entry& e : old)
            if (e.key) Slot(e.key) = e;
    }
    hash |= 1;
    const size_t mask = entries.size() - 1;
    size_t i = hash & mask;
    while (entries[i].key != 0 && entries[i].key != hash) i = (i + 1) & mask;
    if (entries[i].key == 0) {
        entries[i].key = hash;
        ++used;
    }
    return entries[i];
}

void TDataList::Reserve(size_t items)
{
    items_.reserve(items);
    RebuildIndex(items);
}

void TDataList::RebuildIndex(size_t room)
{
    const auto n = static_cast<uint32_t>(items_.size());
    room = std::max<size_t>(room, n);
    // Every item has a URL; kind-0 items are fewer and their table grows as they come.
    index_.urlHead.Reset(room);
    index_.nameHead.Reset(n);
    index_.countByNode.clear();
    index_.urlNext.assign(n, ItemIndex::kEnd);
    index_.nameNext.assign(n, ItemIndex::kEnd);
    index_.urlNext.reserve(room);
    index_.nameNext.reserve(room);
    // From the back, each index in front of its chain: the chains come out ascending.
    for (uint32_t i = n; i-- > 0;) {
        const TDataInfo& it = *items_[i];
        ItemIndex::HeadTable::Entry& url = index_.urlHead.Slot(FoldHash(it.NodeId, it.URL));
        if (url.tail == ItemIndex::kEnd) url.tail = i;
        index_.urlNext[i] = url.head;
        url.head = i;
        if (it.Kind == 0) {
            ItemIndex::HeadTable::Entry& name = index_.nameHead.Slot(FoldHash(it.NodeId, it.Name));
            index_.nameNext[i] = name.head;
            name.head = i;
        }
        ++index_.countByNode[it.NodeId];
    }
    index_.valid = true;
}

// Appends the last item to its chains: url is its URL's entry, nameHash the fold hash of its name.
void TDataList::IndexItem(uint32_t i, ItemIndex::HeadTable::Entry& url, uint64_t nameHash)
{
    const TDataInfo& it = *items_[i];
    index_.urlNext.push_back(ItemIndex::kEnd);
    index_.nameNext.push_back(ItemIndex::kEnd);
    if (url.head == ItemIndex::kEnd) url.head = i;
    else index_.urlNext[url.tail] = i;
    url.tail = i;
    if (it.Kind == 0) LinkName(i, nameHash);
    ++index_.countByNode[it.NodeId];
}

void TDataList::LinkName(uint32_t i, uint64_t nameHash)
{
    uint32_t& head = index_.nameHead.Slot(nameHash).head;
    if (head == ItemIndex::kEnd || head > i) {
        index_.nameNext[i] = head;
        head = i;
        return;
    }
    uint32_t k = head;
    while (index_.nameNext[k] != ItemIndex::kEnd && index_.nameNext[k] < i) k = index_.nameNext[k];
    index_.nameNext[i] = index_.nameNext[k];
    index_.nameNext[k] = i;
}

void TDataList::UnlinkName(uint32_t i)
{
    const TDataInfo& it = *items_[i];
    ItemIndex::HeadTable::Entry* name = index_.nameHead.Find(FoldHash(it.NodeId, it.Name));
    if (!name) return;
    uint32_t* head = &name->head;
    if (*head == i) {
        *head = index_.nameNext[i];
    } else {
        uint32_t k = *head;
        while (k != ItemIndex::kEnd && index_.nameNext[k] != i) k = index_.nameNext[k];
        if (k != ItemIndex::kEnd) index_.nameNext[k] = index_.nameNext[i];
    }
    index_.nameNext[i] = ItemIndex::kEnd;
}

int TDataList::AddItem(const TDataInfo& item) { return AddItem(TDataInfo(item)); }

int TDataList::AddItem(TDataInfo&& item)
{
    if (!index_.valid) RebuildIndex();
    TDataInfo add = std::move(item);
    // The visit of the node's items in list order stops at the first item of equal URL
    // when the new item has Param 0; that item is replaced. Only an item that has Param
    // 0 itself is replaced: items of one URL kept apart by Param stay so, whatever
    // order they are read back in.
    // The URL's entry is made at once: the item either joins its chain or replaces an
    // item of that chain.
    uint32_t replace = ItemIndex::kEnd;
    ItemIndex::HeadTable::Entry& url = index_.urlHead.Slot(FoldHash(add.NodeId, add.URL));
    if (add.Param == 0) {
        for (uint32_t k = url.head; k != ItemIndex::kEnd; k = index_.urlNext[k]) {
            const TDataInfo& v = *items_[k];
            if (v.NodeId == add.NodeId && v.Param == 0 && platform::SameText(v.URL, add.URL)) {
                replace = k;
                break;
            }
        }
    }
    // A kind-0 item whose name equals the (growing) name adds its suffix, the first in
    // list order each time, until no other kind-0 item of the node has the name: the
    // item it replaces aside, but those behind that one too, so that no two items of a
    // node share a name (a second one would be renamed at the next load).
    uint64_t nameHash = 0; // of the name the item ends with
    if (add.Kind == 0) {
        for (bool clash = true; clash;) {
            clash = false;
            nameHash = FoldHash(add.NodeId, add.Name);
            const ItemIndex::HeadTable::Entry* name = index_.nameHead.Find(nameHash);
            if (!name) break;
            for (uint32_t k = name->head; k != ItemIndex::kEnd; k = index_.nameNext[k]) {
                const TDataInfo& v = *items_[k];
                if (k == replace || v.NodeId != add.NodeId || !platform::SameText(v.Name, add.Name)) continue;
                add.Name += HexSuffix(k);
                clash = true;
                break;
            }
        }
    }
    Modified = true;
    if (replace != ItemIndex::kEnd) {
        TDataInfo& old = *items_[replace];
        if (old.Kind == 0) UnlinkName(replace);
        old = std::move(add);
        if (old.Kind == 0) LinkName(replace, nameHash);
        return static_cast<int>(replace);
    }
    items_.push_back(std::make_unique<TDataInfo>(std::move(add)));
    IndexItem(static_cast<uint32_t>(items_.size() - 1), url, nameHash);
    return Count() - 1;
}

int TDataList::IndexOfItem(const TDataInfo& copy)
{
    if (!index_.valid) RebuildIndex();
    const ItemIndex::HeadTable::Entry* url = index_.urlHead.Find(FoldHash(copy.NodeId, copy.URL));
    for (uint32_t k = url ? url->head : ItemIndex::kEnd; k != ItemIndex::kEnd; k = index_.urlNext[k]) {
        const TDataInfo& v = *items_[k];
        if (v.NodeId == copy.NodeId && v.URL == copy.URL && v.Name == copy.Name && v.Kind == copy.Kind &&
            v.Param == copy.Param && v.ParamText == copy.ParamText)
            return static_cast<int>(k);
    }
    return -1;
}

bool TDataList::SelectNodeItem(int32_t id)
{
    ClearCurrent();
    const TNodeInfo* node = nodes_->FindById(id);
    if (!node) return false;
    for (const auto& it : items_) {
        if (it->NodeId == node->ParentId && it->Name == node->Name) {
            Current = *it;
            return true;
        }
    }
    return false;
}

int TDataList::AddCurrent(int32_t id)
{
    Current.NodeId = id;
    return AddItem(Current);
}

void TDataList::Search(std::string_view text, int mode)
{
    for (auto& it : items_) {
        it->Hit = ContainsMB(it->Name, text);
        if (mode == 1 && it->Kind != 1) it->Hit = false;
        if (mode == 2 && it->Kind != 0) it->Hit = false;
    }
}

void TDataList::SetCurrentNode(TNodeInfo* node)
{
    CurrentNode = node;
    if (!OnItem) return;
    const int32_t id = node ? node->Id : 0;
    for (auto& it : items_) {
        bool list = false;
        if (!FilterOn) list = it->NodeId == id;
        else if (FilterMode == 1) list = it->Hit;
        else if (FilterMode >= 2) list = it->Mark == FilterMode;
        if (list) OnItem(*it);
    }
}

bool TDataList::SortItems()
{
    UCollator* c = SortCollator();
    const auto n = static_cast<uint32_t>(items_.size());
    std::vector<uint32_t> rank(n);
    // One pass in list order: each item against the item of its node before it. While a
    // node's items stand in order, their ranks come from that look at each pair.
    struct NodeRun {
        std::u16string last; // the collation text of the node's last item
        uint32_t count = 0, lastIndex = 0;
        bool ordered = true;
    };
    std::unordered_map<int32_t, NodeRun> runs;
    NodeRun* run = nullptr;
    bool nodesInOrder = true, allOrdered = true;
    std::u16string text;
    for (uint32_t i = 0; i < n; ++i) {
        const TDataInfo& it = *items_[i];
        if (i == 0 || items_[i - 1]->NodeId != it.NodeId) {
            if (i > 0 && items_[i - 1]->NodeId > it.NodeId) nodesInOrder = false;
            run = &runs[it.NodeId];
        }
        if (!run->ordered) continue;
        text.clear();
        AppendCollationText(it, text);
        // Without a collator every node of more than one item is ranked by keys.
        const int order = run->count == 0 ? -1 : c ? CompareInNode(c, *items_[run->lastIndex], run->last, it, text) : 1;
        if (order > 0) {
            run->ordered = allOrdered = false;
            continue;
        }
        rank[i] = order == 0 ? rank[run->lastIndex] : run->count;
        ++run->count;
        run->lastIndex = i;
        std::swap(run->last, text);
    }
    // A list read from its own file usually stands in order: nothing moves. Without a
    // collator the list is always sorted, as by keys of its texts' bytes.
    if (c && nodesInOrder && allOrdered) return true;
    if (!allOrdered) {
        std::unordered_map<int32_t, std::vector<uint32_t>> groups;
        for (uint32_t i = 0; i < n; ++i)
            if (!runs[items_[i]->NodeId].ordered) groups[items_[i]->NodeId].push_back(i);
        for (const auto& [node, group] : groups) RankByKeys(c, items_, group, rank);
    }
    // The sort of every item by node and rank, which compares as by node, collation key,
    // bytes and day, so that even items that tie come out where that sort puts them.
    struct Key {
        int32_t node;
        uint32_t rank, index;
    };
    std::vector<Key> keys;
    keys.reserve(n);
    for (uint32_t i = 0; i < n; ++i) keys.push_back({items_[i]->NodeId, rank[i], i});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.node != b.node) return a.node < b.node;
        return a.rank < b.rank;
    });
    std::vector<std::unique_ptr<TDataInfo>> sorted;
    sorted.reserve(items_.size());
    for (const Key& k : keys) sorted.push_back(std::move(items_[k.index]));
    items_ = std::move(sorted);
    index_.valid = false;
    return true;
}

std::string TDataList::CurrentNodePath() const { return CurrentNode ? nodes_->NodePath(CurrentNode->Id) : std::string(); }

std::string TDataList::ItemLabel(const TDataInfo& item) const
{
    const TNodeInfo* n = nodes_->FindById(item.NodeId);
    return n ? n->Name + "/" + item.Name : std::string();
}

std::string TDataList::ItemPath(int index) const
{
    const TDataInfo& it = Item(index);
    return ItemNodePath(it) + "\\" + it.Name;
}

void TDataList::LoadFromFile(std::string_view path)
{
    Clear();
    Modified = false;
    FileName = std::string(path);
    const std::string backup = FileName + std::string(kBackupSuffix);
    platform::RemoveStaleTempFiles(FileName);
    platform::RemoveStaleTempFiles(backup);
    if (!platform::FileExists(path)) return;

    ReadReport report;
    errno = 0;
    if (std::optional<std::string> bytes = platform::ReadWholeFile(path)) ReadRecords(*bytes, *this, report);
    else report.AddText(FileErrorText("Cannot open file", path, errno));
    nodes_->ResolveParents();
    SortItems();
    Modified = false;
    if (report.Empty()) return;
    keepBackup_ = true;
    platform::UI().ShowMessage(platform::SJ(kReadError) + std::string(kCrLf) + report.Text(backup));
}

bool TDataList::SaveToFile()
{
    SortItems();
    nodes_->SortNodes();
    std::string text;
    text.reserve(items_.size() * 96);
    for (int i = 0; i < nodes_->Count(); ++i) {
        text += nodes_->NodeToLine(i);
        text += kCrLf;
    }
    for (const auto& it : items_) {
        text += DataInfoToLine(*it);
        text += kCrLf;
    }
    std::string error;
    if (keepBackup_ && platform::FileExists(FileName)) {
        // The old file stays where it is until the new one replaces it.
        std::string backup = FileName + std::string(kBackupSuffix);
        errno = 0;
        if (!platform::LinkOrCopyFile(FileName, backup)) error = FileErrorText("Cannot keep a copy as", backup, errno);
    }
    if (error.empty()) {
        errno = 0;
        if (platform::WriteFileAtomic(FileName, text)) keepBackup_ = false;
        else error = FileErrorText("Cannot write file", FileName, errno);
    }
    Modified = false;
    if (error.empty()) return true;
    platform::UI().ShowMessage(platform::SJ(kWriteError) + std::string(kCrLf) + error);
    return false;
}
