// SymMgr: scopes, pools, templates and dumps.
#include "script/SymMgr.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr int kPoolGrowth = 20; // spare pool and constant-data entries added when full
constexpr std::string_view kCrLf = "\r\n";

// Indexed by the numeric value of TSymKind, so the order here must follow the enum: Var is 1 and
// gives "Var", Cpp is 12 and gives the last entry. A new kind needs its name at the same position.
constexpr std::array<std::string_view, 13> kKindNames = {
    "Const", "Var", "Sys", "Stack", "Args", "Result", "Type", "Proc", "Func", "Rec", "Scr", "Lib", "Cpp",
};
// Follows the order of TSymType in the same way; None gives "-".
constexpr std::array<std::string_view, 10> kTypeNames = {
    "-", "Name", "Int", "Bool", "Char", "Str", "Pointer", "Array", "Args", "ANY",
};

// Grows in steps rather than by the vector's own policy: for an empty vector and needed 1 it
// reserves 21 entries, and nothing more happens until a 22nd is needed. Growth moves the elements,
// so a reference from GetString holds only until the next string is added.
template <class T>
void Reserve(std::vector<T>& v, size_t needed)
{
    if (needed > v.capacity())
        v.reserve(needed + kPoolGrowth);
}

// A range test over the enum's order, 7 to 11, so it also takes in Scr. That is what lets the root
// count as a scope holding addresses in ScopeIn and FillScopes.
bool IsRoutineKind(TSymKind k) { return k >= TSymKind::Proc && k <= TSymKind::Lib; }

} // namespace

std::string_view SymKindName(TSymKind kind)
{
    const auto k = static_cast<size_t>(kind);
    return k < kKindNames.size() ? kKindNames[k] : std::string_view();
}

std::string_view SymTypeName(TSymType type)
{
    const auto t = static_cast<size_t>(type);
    return t < kTypeNames.size() ? kTypeNames[t] : std::string_view();
}

TSymManager::TSymManager() { Clear(); }

// Pointers to symbols and templates handed out earlier are dead after this. The side tables keyed
// by scope pointer must go together with the symbols, since a new symbol may get the address of a
// freed one. Resetting the root also drops the script name and code size.
void TSymManager::Clear()
{
    symbols_.clear();
    tails_.clear();
    names_.clear();
    handLinked_.clear();
    strings_.clear();
    stringIndex_.clear();
    constData_.clear();
    templates_.clear();
    symbolCount_ = 0;
    nextData_ = 0;
    lastAdded_ = nullptr;
    root_ = TSymRec{};
    root_.Kind = TSymKind::Scr;
    root_.Type = TSymType::Name;
    current_ = &root_;
}

void TSymManager::SetScriptName(std::string_view name) { root_.Name = platform::UpperCase(name); }

// Adding A, B, A gives 0, 1, 0. The text is copied into key before the pool can grow, so a view
// into a pool entry may be passed.
int TSymManager::AddString(std::string_view text)
{
    const std::string key(text);
    if (auto it = stringIndex_.find(key); it != stringIndex_.end())
        return it->second;
    Reserve(strings_, strings_.size() + 1);
    const int index = static_cast<int>(strings_.size());
    strings_.push_back(key);
    stringIndex_.emplace(key, index);
    return index;
}

const std::string& TSymManager::GetString(int index) const
{
    // Static, so that a reference can be returned for a bad index as well.
    static const std::string empty;
    return index >= 0 && index < StringCount() ? strings_[static_cast<size_t>(index)] : empty;
}

// The reserved entries are consecutive. With n of zero or less nothing is reserved and the current
// count comes back, which is not yet a valid index.
int TSymManager::AllocConstData(int n)
{
    const int first = ConstDataCount();
    if (n > 0) {
        Reserve(constData_, constData_.size() + static_cast<size_t>(n));
        constData_.resize(constData_.size() + static_cast<size_t>(n));
    }
    return first;
}

// An index outside the area is ignored without notice; entries must be reserved with
// AllocConstData first.
void TSymManager::SetConstData(int index, TSymType type, int32_t value)
{
    if (index >= 0 && index < ConstDataCount())
        constData_[static_cast<size_t>(index)] = {type, value};
}

TConstData TSymManager::GetConstData(int index) const
{
    return index >= 0 && index < ConstDataCount() ? constData_[static_cast<size_t>(index)] : TConstData{};
}

// For Var and Sys the stored address is the next data slot and the address argument only enters
// the return value. With the next slot at 10, a Var of size 5 is stored at 10 and moves the next
// slot to 15.
int64_t TSymManager::AddSymbol(std::string_view name, TSymKind kind, TSymType type, int32_t size, int32_t address)
{
    if (!current_)
        return -1;
    ++symbolCount_;
    auto node = std::make_unique<TSymRec>();
    node->Parent = current_;
    node->Name = platform::UpperCase(name);
    node->Kind = kind;
    node->Type = type;
    node->Size = size;
    if (kind == TSymKind::Var || kind == TSymKind::Sys) {
        node->Address = nextData_;
        // The sum is formed in 64 bits, so a huge size stops at the limit instead of overflowing,
        // and a negative one cannot take the slot below 0.
        nextData_ = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{nextData_} + size, 0, std::numeric_limits<int32_t>::max()));
    } else {
        node->Address = address;
    }
    TSymRec* added = node.get();
    symbols_.push_back(std::move(node));

    // A reference into the map, created as null on first use. Null while the scope already has
    // children means that the chain was not built by this method.
    TSymRec*& tail = tails_[current_];
    if (!current_->Child) {
        current_->Child = added;
    } else {
        if (!tail) { // a chain linked by hand: find its end once
            // The map entry itself is the loop variable, so it ends on the last symbol and the
            // walk is not repeated. The scope is marked because names_ lacks the symbols linked
            // before; lookups there must follow the chain.
            for (tail = current_->Child; tail->Next;) tail = tail->Next;
            handLinked_.insert(current_);
        }
        tail->Next = added;
    }
    tail = added;
    // Emplace leaves an existing entry alone, matching FindInChain, which also returns the first.
    // The duplicate still stands in the chain and appears in the dumps.
    names_[current_].emplace(added->Name, added); // the first of a name stays
    lastAdded_ = added;
    return int64_t{address} + size;
}

TSymRec* TSymManager::Find(std::string_view name) const
{
    const std::string upper = platform::UpperCase(name);
    for (const TSymRec* scope = current_; scope; scope = scope->Parent)
        if (TSymRec* s = FindInScope(scope, upper))
            return s;
    return nullptr;
}

// Expects the name in upper case already. A scope without an entry in names_ is either empty or
// has only hand-linked children, in which case the chain is searched.
TSymRec* TSymManager::FindInScope(const TSymRec* scope, const std::string& upper) const
{
    if (!handLinked_.contains(scope)) {
        const auto it = names_.find(scope);
        if (it == names_.end())
            return scope->Child ? FindInChain(scope, upper) : nullptr;
        const auto hit = it->second.find(upper);
        return hit == it->second.end() ? nullptr : hit->second;
    }
    return FindInChain(scope, upper);
}

TSymRec* TSymManager::FindInChain(const TSymRec* scope, const std::string& upper)
{
    for (TSymRec* s = scope->Child; s; s = s->Next)
        if (s->Name == upper)
            return s;
    return nullptr;
}

// A symbol found in any enclosing scope is returned as it is, whatever its kind and type; the
// arguments matter only when a new one is added.
TSymRec* TSymManager::FindOrAdd(std::string_view name, TSymKind kind, TSymType type)
{
    if (TSymRec* s = Find(name))
        return s;
    // With size 1 and a slot of at least 0 a successful result is at least 1, so a negative one
    // can only mean that there is no current scope.
    if (AddSymbol(name, kind, type, 1, nextData_) < 0)
        return nullptr;
    return lastAdded_;
}

bool TSymManager::IsDefined(std::string_view name, bool thisScopeOnly) const
{
    const std::string upper = platform::UpperCase(name);
    for (const TSymRec* scope = current_; scope; scope = scope->Parent) {
        if (FindInScope(scope, upper))
            return true;
        if (thisScopeOnly)
            break;
    }
    return false;
}

// Judges the innermost symbol of that name, so a local one hiding a system variable gives false.
bool TSymManager::IsSystemVar(std::string_view name) const
{
    const TSymRec* s = Find(name);
    return s && s->Kind == TSymKind::Sys;
}

// The kinds are needed because addresses of different kinds overlap: global slot 3 and an argument
// at offset 3 both have Address 3. Inner scopes are searched first, and within a scope the
// earliest symbol wins.
TSymRec* TSymManager::FindByAddress(int32_t address, TSymKindSet kinds) const
{
    for (const TSymRec* scope = current_; scope; scope = scope->Parent)
        for (TSymRec* s = scope->Child; s; s = s->Next)
            if (s->Address == address && (kinds & KindBit(s->Kind)))
                return s;
    return nullptr;
}

// Leaving the root makes the current scope null; AddSymbol then returns -1 and Find finds nothing
// until a scope is set again.
void TSymManager::LeaveScope()
{
    if (current_)
        current_ = current_->Parent;
}

namespace {

// Children are tried before the symbol itself, so the innermost routine wins. The range is half
// open: Address 10 with Size 5 holds 10 to 14, and Size 0 holds nothing. The 64-bit difference
// cannot overflow.
TSymRec* ScopeIn(TSymRec* chain, int32_t address)
{
    for (TSymRec* s = chain; s; s = s->Next) {
        if (TSymRec* inner = ScopeIn(s->Child, address))
            return inner;
        if (IsRoutineKind(s->Kind) && s->Address <= address &&
            int64_t{address} - s->Address < int64_t{s->Size})
            return s;
    }
    return nullptr;
}

// ScopeIn for every address: the symbols in the order ScopeIn meets them (a symbol's
// children before the symbol, a chain in its order), the first one that holds an
// address taking it.
void FillScopes(TSymRec* chain, std::vector<TSymRec*>& table)
{
    const int64_t count = static_cast<int64_t>(table.size());
    for (TSymRec* s = chain; s; s = s->Next) {
        FillScopes(s->Child, table);
        if (!IsRoutineKind(s->Kind) || s->Size <= 0) continue;
        // Cuts the routine's range to the table: with 100 entries, Address 95 and Size 10 fill 95
        // to 99.
        const int64_t from = std::max<int64_t>(0, s->Address);
        const int64_t to = std::min<int64_t>(count, int64_t{s->Address} + s->Size);
        // Entries already taken belong to a nested or earlier routine and must stay, or the result
        // would differ from ScopeIn.
        for (int64_t a = from; a < to; ++a)
            if (!table[static_cast<size_t>(a)]) table[static_cast<size_t>(a)] = s;
    }
}

// The first match of a chain is marked and ends that chain; the children of the
// symbols before it are searched first.
void MarkIn(TSymRec* chain, std::string_view name, std::string_view parentName)
{
    for (TSymRec* s = chain; s; s = s->Next) {
        // The root has no parent, so it can't be marked, and the test must come before the
        // parent's name is read.
        if (s->Parent && s->Name == name && s->Parent->Name == parentName) {
            s->Mark = 1;
            return;
        }
        MarkIn(s->Child, name, parentName);
    }
}

void ClearMarksIn(TSymRec* chain)
{
    for (TSymRec* s = chain; s; s = s->Next) {
        s->Mark = 0;
        ClearMarksIn(s->Child);
    }
}

// Visits a symbol before its children, the reverse of ScopeIn, so the dumps list a routine ahead
// of its locals.
template <class F>
void EachDepthFirst(const TSymRec* chain, F&& f)
{
    for (const TSymRec* s = chain; s; s = s->Next) {
        f(*s);
        EachDepthFirst(s->Child, f);
    }
}

} // namespace

// Never returns null: an address that no routine holds, a negative one included, falls back to the
// root. With makeCurrent later lookups such as Find start from the scope found.
TSymRec* TSymManager::ScopeAt(int32_t address, bool makeCurrent)
{
    TSymRec* scope = ScopeIn(&root_, address);
    if (!scope)
        scope = &root_;
    if (makeCurrent)
        current_ = scope;
    return scope;
}

// Null stands for "not taken yet" while FillScopes runs, so the root may be filled in only
// afterwards. A count of zero or less gives an empty table.
std::vector<TSymRec*> TSymManager::ScopeTable(int32_t count)
{
    std::vector<TSymRec*> table(static_cast<size_t>(std::max<int32_t>(count, 0)), nullptr);
    FillScopes(&root_, table);
    for (TSymRec*& s : table)
        if (!s) s = &root_;
    return table;
}

std::string TSymManager::ConstText(const TSymRec& symbol, bool dump) const
{
    if (symbol.Kind != TSymKind::Const)
        return {};
    switch (symbol.Type) {
    case TSymType::Int:
    case TSymType::Bool: return std::to_string(symbol.Address);
    case TSymType::Str: return GetString(symbol.Address);
    case TSymType::Array: {
        // The symbol list puts the whole value in quotes, so inner quotes are doubled there. An
        // array of the string A and the number 5 reads "A",5, as plain text and ""A"",5, in the
        // dump, each with a closing comma.
        const std::string_view quote = dump ? "\"\"" : "\"";
        std::string text;
        for (int32_t i = 0; i < symbol.Size; ++i) {
            const int64_t k = int64_t{symbol.Address} + i; // past the area reads as 0
            // The index is 64 bits wide and is compared before the cast, so it cannot wrap to a
            // valid one. With 5 entries, an array at 3 of size 4 shows two real elements and then
            // two zeros.
            const TConstData e = GetConstData(k <= ConstDataCount() ? static_cast<int>(k) : -1);
            if (e.Type == TSymType::Str) {
                text += quote;
                text += GetString(e.Value);
                text += quote;
            } else {
                text += std::to_string(e.Value);
            }
            text += ',';
        }
        return text;
    }
    default: return {};
    }
}

std::string TSymManager::ValueText(const TSymRec& symbol) const { return ConstText(symbol, false); }

// An existing template is emptied in place, so its index and pointers to it stay valid, but its
// former items are lost.
TListNode* TSymManager::NewTemplate(std::string_view name)
{
    if (TListNode* t = FindTemplate(name)) {
        t->Count = 0;
        t->Items.clear();
        return t;
    }
    auto t = std::make_unique<TListNode>();
    t->Name = platform::UpperCase(name);
    templates_.push_back(std::move(t));
    return templates_.back().get();
}

TListNode* TSymManager::FindTemplate(std::string_view name) const
{
    const std::string upper = platform::UpperCase(name);
    for (const auto& t : templates_)
        if (t->Name == upper)
            return t.get();
    return nullptr;
}

TListNode* TSymManager::GetTemplate(int index) const
{
    return index >= 0 && index < TemplateCount() ? templates_[static_cast<size_t>(index)].get() : nullptr;
}

namespace {

constexpr bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

} // namespace

// Each item's Text is what follows the item and ends it, so a text is stored only when the next
// item starts. "A${X},${Y}" gives three items: a delimiter with "A", field X with "," and field Y
// with an empty text. The last item is always open, and pending collects its text.
TListNode* TSymManager::AddTemplate(std::string_view name, std::string_view text)
{
    TListNode* t = NewTemplate(name);
    auto& items = t->Items;
    items.emplace_back(); // the leading delimiter
    std::string pending;
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Without pending text the open item stays as it is, so no empty item arises. "A\*B" gives two
    // delimiters, "A" and "B".
    const auto closeDelimiter = [&] {
        if (!pending.empty()) {
            items.back().Text = pending;
            items.emplace_back();
        }
        pending.clear();
    };

    size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("${")) {
            items.back().Text = pending;
            i += 2;
            const size_t start = i;
            // A name can't start with a digit, comma or colon, though these may follow; they are
            // kept in the name unsplit. Multi-byte characters are stepped over whole.
            if (i < text.size() && (IsAsciiLetter(at(i)) || at(i) == '@' || at(i) == '_' || platform::IsMbLead(at(i)))) {
                while (i < text.size()) {
                    const unsigned char c = at(i);
                    if (platform::IsMbLead(c))
                        i += platform::MbCharLen(text, i);
                    else if (IsAsciiLetter(c) || IsDigit(c) || c == '@' || c == '_' || c == ',' || c == ':')
                        ++i;
                    else
                        break;
                }
            }
            const std::string field(text.substr(start, i - start));
            // With nothing pending the open item itself becomes the field, so "${X}B" gives the
            // single item X ended by "B", without an empty leading delimiter. Otherwise the open
            // item has just received its text and the field needs an item of its own.
            if (pending.empty() && !field.empty()) {
                items.back().Kind = TItemKind::Field;
                items.back().Name = field;
            } else {
                TVariable v;
                v.Kind = TItemKind::Field;
                v.Name = field;
                items.push_back(std::move(v));
            }
            if (i < text.size() && text[i] == '}')
                ++i;
            pending.clear();
        } else if (rest.starts_with("\\*")) {
            closeDelimiter();
            i += 2;
        } else if (rest.starts_with("!{")) {
            closeDelimiter();
            i += 2;
            const size_t start = i;
            // Steps by whole characters, so a later byte of a multi-byte character is not taken
            // for the closing brace. Without a closing mark the pattern runs to the end of the
            // text.
            while (i < text.size() && !text.substr(i).starts_with("}!"))
                i += platform::MbCharLen(text, i);
            items.back().Text = std::string(text.substr(start, i - start));
            // The pattern ends the open item: "${X}!{[0-9]}!" gives field X with the pattern
            // [0-9], followed by a new empty delimiter for whatever comes next.
            items.back().Pattern = 1;
            items.emplace_back();
            if (i < text.size())
                i += 2;
        } else if (rest.starts_with("\\\r\n")) {
            // A backslash at a line end joins the lines and adds no text. This case must precede
            // the general backslash, which would keep the CR as a literal character.
            i += 3;
        } else if (at(i) == '\\') {
            // The next character is taken literally, so "\${X}" is plain text and not a field. A
            // single backslash at the very end is dropped.
            ++i;
            if (i < text.size()) {
                const size_t n = platform::MbCharLen(text, i);
                pending += text.substr(i, n);
                i += n;
            }
        } else {
            const size_t n = platform::MbCharLen(text, i);
            pending += text.substr(i, n);
            i += n;
        }
    }
    items.back().Text = pending;
    // Count must follow Items, because GetTemplateText stops at the smaller of the two.
    t->Count = static_cast<int>(items.size());
    return t;
}

std::string TSymManager::GetTemplateName(int index) const
{
    const TListNode* t = GetTemplate(index);
    return t ? t->Name : std::string();
}

// One line per item: the name, or "*" without one, then "!" for a pattern, a colon and the text.
// Field X with the pattern [0-9] shows as X!:[0-9].
std::string TSymManager::GetTemplateText(int index) const
{
    const TListNode* t = GetTemplate(index);
    if (!t)
        return {};
    std::string out;
    for (int k = 0; k < t->Count && k < static_cast<int>(t->Items.size()); ++k) {
        const TVariable& v = t->Items[static_cast<size_t>(k)];
        out += v.Name.empty() ? "*" : v.Name;
        if (v.Pattern == 1)
            out += '!';
        out += ':';
        for (size_t p = 0; p < v.Text.size(); ++p) {
            // A CR LF pair is shown as \n to keep the item on one line; the extra step skips the
            // LF. A lone CR or LF is copied unchanged.
            if (v.Text.compare(p, 2, kCrLf) == 0) {
                out += "\\n";
                ++p;
            } else {
                out += v.Text[p];
            }
        }
        out += kCrLf;
    }
    return out;
}

void TSymManager::ClearMarks() { ClearMarksIn(&root_); }

// Names are compared exactly as given, without the upper-casing done by Find, so both must be
// passed in upper case. Marks add up until ClearMarks.
void TSymManager::Mark(std::string_view name, std::string_view parentName) { MarkIn(&root_, name, parentName); }

// An Int constant LIMIT of value 5 and size 1 in script MAIN gives LIMIT,Const,Int, ,MAIN,5,1,"5".
// The root comes first, with an empty parent column.
std::string TSymManager::SymbolListText() const
{
    std::string out;
    EachDepthFirst(&root_, [&](const TSymRec& s) {
        out += s.Name;
        out += ',';
        out += SymKindName(s.Kind);
        out += ',';
        out += SymTypeName(s.Type);
        out += ',';
        // Only the value 1 gets the star, whereas ExportListText accepts every non-zero Export.
        out += s.Export == 1 ? '*' : ' ';
        out += ',';
        if (s.Parent)
            out += s.Parent->Name;
        out += ',';
        out += std::to_string(s.Address);
        out += ',';
        out += std::to_string(s.Size);
        out += ",\"";
        out += ConstText(s, true);
        out += '"';
        out += kCrLf;
    });
    return out;
}

std::string TSymManager::ExportListText() const
{
    std::string out;
    EachDepthFirst(&root_, [&](const TSymRec& s) {
        if ((s.Kind == TSymKind::Proc || s.Kind == TSymKind::Func) && s.Export) {
            out += s.Name;
            out += kCrLf;
        }
    });
    return out;
}

// Entries appear in index order with their text as stored, so one containing a line break takes up
// several lines.
std::string TSymManager::StringPoolText() const
{
    std::string out;
    for (const auto& s : strings_) {
        out += '"';
        out += s;
        out += '"';
        out += kCrLf;
    }
    return out;
}
