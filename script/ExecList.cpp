// ExecList: the 15 sub-operations of LIST: lists built into the record-node store,
// keyed by the address behind the building instruction, and handed out by EXPN.
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"
#include "common/StrLibs.h"
#include "common/StringList.h"
#include "platform/Text.h"
#include "script/ExecFStr.h"
#include "script/SExec.h"

#include <charconv>
#include <cstdint>

using namespace exectext;

namespace {

// Turns texts, pages and folder trees into nodes of items, then hands the items out one step at a
// time to a script's loop. A builder in ListOp stores its nodes under a key made from PC, puts the
// item or record count in A and points lnk_ at a node of that owner. EXPN then reads from lnk_,
// fills A or the script's variables and moves lnk_ on until no node is left. Building must
// therefore come before stepping, and both share nodes_, lnk_ and the node's Cursor.
const void* OwnerKey(int32_t address)
{
    // Widening through uint32_t keeps a negative address from being sign-extended, so an address
    // gives the same key on 32-bit and 64-bit builds.
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
}

// v := Str (text), reusing the text buffer v holds alone.
void SetStr(TValue& v, std::string_view text)
{
    v.S.Set(text);
    v.VType = TValueKind::Str;
    v.B = false;
    v.I = 0;
}

// v := Str (text), sharing its buffer.
void ShareStr(TValue& v, const TRefText& text)
{
    v.S = text;
    v.VType = TValueKind::Str;
    v.B = false;
    v.I = 0;
}

// The piece count bytes from pos on of text, trimmed of codes 0-32 when trim,
// sharing text's buffer.
TRefText Piece(const TRefText& text, size_t pos, size_t count, bool trim)
{
    if (trim) {
        const std::string_view v = text.view().substr(pos, count);
        size_t b = 0, e = v.size();
        while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
        while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
        // The trimmed bounds are relative to the piece, so they are added to pos. With pos 4 and "
        // ab " as the piece, b is 1 and e is 3, which gives position 5 and count 2.
        pos += b;
        count = e - b;
    }
    return text.Slice(pos, count);
}

// An item named by its number (the node's NameBase, set by the caller).
void AddNumbered(TArrayNode& node, TRefText&& value)
{
    // Name stays empty here. EXPN works the number out from NameBase and the item's index, which
    // saves one string per item.
    node.Items.emplace_back().Value = std::move(value);
    node.Count = static_cast<int32_t>(node.Items.size());
}
void AddNumbered(TArrayNode& node, std::string value, bool trim, int base)
{
    node.AddItem(std::to_string(node.Count + base), trim ? TrimControls(value) : std::move(value));
}

} // namespace

void TExecManager::ExecList(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand)
{
    // EXPN, a loop's step, ahead of the builders: the next element of the list at LNK.
    auto next = [this] {
        // A null link ends the loop: nothing is handed out, and A keeps its value.
        PArrayNode node = Link();
        if (!node) {
            lnk_ = nullptr;
            return;
        }
        // A record is handed out whole in one step: each field goes to the variable its template
        // item named, and -1 marks a field without one.
        if (node->IsRecord) {
            for (const TArrayItem& item : node->Items)
                if (item.Id != -1) ShareStr(Slot(item.Id), item.Value);
            A = IntValue(node->Count - 1);
            lnk_ = nodes_->FindNext(node->Owner, node);
            return;
        }
        // The cursor moves before the item is read, so the check further down already sees the
        // position of the following step.
        const int32_t i = node->Cursor++;
        if (i >= 0 && i < node->Count) {
            const TArrayItem& item = node->Items[static_cast<size_t>(i)];
            if (node->IsNumber) A = IntValue(item.Id);
            else ShareStr(A, item.Value);
            TValue& name = Slot(static_cast<int>(TSysVar::Cookies));
            if (node->NameBase < 0) {
                SetStr(name, item.Name);
            } else {
                char digits[16];
                // The sum is made in 64 bits, so a large index plus NameBase cannot overflow. With
                // NameBase 1 the item at index 0 is named "1".
                const auto end = std::to_chars(digits, digits + sizeof digits, int64_t{i} + node->NameBase).ptr;
                SetStr(name, std::string_view(digits, static_cast<size_t>(end - digits)));
            }
        } else {
            A = EmptyValue;
        }
        // The step that hands out the last item also rewinds the node and moves the link on. With
        // three items, the third call reads index 2, finds Cursor at 3 and sets it back to 0, so
        // the node can be run through again.
        if (node->Cursor >= node->Count) {
            node->Cursor = 0;
            lnk_ = nodes_->FindNext(node->Owner, node);
        }
    };
    if (sub == static_cast<uint8_t>(TListOp::EXPN)) next();
    else ListOp(sub, modeByte, incMode, operand);
    CheckResultText();
}

// Runs every sub-operation but EXPN. REMV, FMSEL and ARAY return from the first switch; the others
// share one node, made before the second switch and counted or dropped after it.
void TExecManager::ListOp(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand)
{
    const void* owner = OwnerKey(PC);
    const auto op = static_cast<TListOp>(sub);
    // The operand as a text value: its text is read through a view, not copied.
    auto operandValue = [&] {
        TValue v = Operand(modeByte, operand, incMode);
        ConvertValue(TValueKind::Str, v);
        return v;
    };
    auto operandText = [&] { return operandValue().S.str(); };

    switch (op) {
    case TListOp::REMV:
        nodes_->RemoveByOwner(operand == 0 ? nullptr : OwnerKey(operand));
        // The removal may have taken the node lnk_ stood for, so a link that no longer resolves is
        // cleared.
        if (!Link()) lnk_ = nullptr;
        return;
    case TListOp::FMSEL: return;
    case TListOp::ARAY: {
        lnk_ = nullptr;
        const TListNode* tpl = symbols_->FindTemplate(A.S.view());
        // The view below points into this value's buffer, so held must live as long as the
        // splitting does.
        const TValue held = operandValue();
        const std::string_view text = held.S.view();
        // A named the template and may also have been the operand, so it is overwritten only after
        // both were read.
        A = IntValue(0);
        if (!tpl || text.empty()) return;
        int32_t records = 0;
        size_t p = 0;
        while (p < text.size()) {
            const size_t start = p;
            PArrayNode node = nodes_->AddNode(owner);
            node->IsRecord = 1;
            node->Items.reserve(tpl->Items.size());
            for (const TVariable& item : tpl->Items) {
                // Without a match, e and next stay at the end of the text: this item takes all
                // that is left, and the items after it get empty pieces.
                size_t e = text.size(), next = text.size();
                if (p >= text.size()) {
                    e = next = p = text.size();
                } else if (item.Pattern == 0) {
                    // An item's text is the delimiter that ends it. On "a,b" with "," from p = 0,
                    // f is 1, so the piece is "a" and the next item starts at 2.
                    const size_t f = FindPlain(text, item.Text, p);
                    if (f != npos) e = f, next = f + item.Text.size();
                } else if (item.Pattern == 1) {
                    size_t ms = 0, me = 0;
                    if (matcher_.Search(text.substr(p), item.Text, ms, me)) e = p + ms, next = p + me;
                }
                // Items of another kind store nothing but still move p, which lets a template skip
                // text.
                if (item.Kind == TItemKind::Field)
                    node->Items.push_back({item.Slot, item.Name, Piece(held.S, p, e - p, true)});
                p = next;
            }
            node->Count = static_cast<int32_t>(node->Items.size());
            if (node->Count == 0) nodes_->RemoveNode(node);
            else ++records;
            if (p <= start) break; // a template that consumes nothing ends the split
        }
        A = IntValue(records);
        lnk_ = nodes_->FindNext(owner, nullptr);
        return;
    }
    default: break;
    }
    if (sub > static_cast<uint8_t>(TListOp::FLST)) return;

    // The building sub-operations.
    lnk_ = nullptr;
    PArrayNode node = nodes_->AddNode(owner);
    // IX is the trim switch for the splitting operations; FLST passes it to ReadTree instead.
    const bool trim = IX != 0;
    switch (op) {
    case TListOp::LNKS:
    case TListOp::LNK2: {
        const std::string page = operandText();
        ExtractLinks(op == TListOp::LNKS ? 0 : 1, *node, A.S.view(), B.S.view(), page);
        break;
    }
    case TListOp::IMG: {
        const std::string page = operandText();
        ExtractSrcList(*node, "IMG", A.S.view(), B.S.view(), page);
        break;
    }
    case TListOp::SPLT: {
        // The pieces share the text's buffer.
        const TRefText source = B.S;
        const std::string_view text = source.view(), delim = A.S.view();
        node->NameBase = 1;
        size_t p = 0;
        // Empty pieces between delimiters are kept, but a delimiter at the end adds none: "a,,b,"
        // split at "," gives "a", "" and "b".
        for (size_t f; (f = FindPlain(text, delim, p)) != npos; p = f + delim.size())
            AddNumbered(*node, Piece(source, p, f - p, trim));
        if (p < text.size()) AddNumbered(*node, source.Slice(p, text.size() - p));
        break;
    }
    case TListOp::WRPS: {
        const TValue held = operandValue();
        const std::string_view text = held.S.view(), from = A.S.view(), to = B.S.view();
        node->NameBase = 1;
        size_t p = 0;
        while (p <= text.size()) {
            size_t s = 0, e = 0;
            if (!matcher_.Search(text.substr(p), from, s, e)) break;
            // Search ran on the rest of the text, so its offsets are moved back to positions in
            // the whole text.
            s += p, e += p;
            size_t end = text.size();
            size_t ms = 0, me = 0;
            // The span includes both matches. In "x<a>y" with "<" and ">", s is 1 and end is 4,
            // which gives "<a>". Without a closing match the span runs to the end of the text.
            if (matcher_.Search(text.substr(e), to, ms, me)) end = e + me;
            if (end > s) AddNumbered(*node, Piece(held.S, s, end - s, trim));
            // An empty span still moves on by one character.
            p = end > p ? end : p + platform::MbCharLen(text, p);
            if (p >= text.size()) break;
        }
        break;
    }
    case TListOp::TPIC:
    case TListOp::RECD:
        operandText();
        node->IsNumber = 1;
        nodes_->RemoveNode(node);
        A = IntValue(0);
        return;
    case TListOp::LINE:
        for (std::string& line : SplitLines(A.S.view())) AddNumbered(*node, std::move(line), trim, 0);
        break;
    case TListOp::CSV: {
        TStringList fields;
        fields.SetCommaText(A.S.view());
        for (const std::string& f : fields.Items()) AddNumbered(*node, f, trim, 0);
        break;
    }
    case TListOp::FORM: {
        const std::string page = operandText();
        html_->GetFormItems(*node, B.S.view(), page, A.S.view());
        // The form's address, query and method are copied only after GetFormItems has run on this
        // page.
        Slot(5) = StrValue(html_->FormAction);
        Slot(7) = StrValue(html_->FormQuery);
        Slot(8) = IntValue(html_->FormMethod);
        break;
    }
    case TListOp::FLST: {
        TFileList files;
        // The folder goes through FilePath first, so the tree is read from the path that the file
        // check returns.
        files.ReadTree(A.S.view(), FilePath(B.S.view(), TFileUse::Read), IX != 0);
        for (int i = 0; i < files.Count(); ++i) node->AddItem(std::to_string(i), files.GetFileItem(i, 1));
        break;
    }
    default: break;
    }
    // Some builders push into Items directly, so Count is set from the real size before A and the
    // loop rely on it.
    node->Count = static_cast<int32_t>(node->Items.size());
    A = IntValue(node->Count);
    if (node->Count == 0) nodes_->RemoveNode(node);
    lnk_ = nodes_->FindNext(owner, nullptr);
}
