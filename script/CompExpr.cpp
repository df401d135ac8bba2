// CompExpr: expressions. The grammar, lowest priority first, every binary level
// left-associative:
//
//   expression      logical [ ("?" | IF) logical ":" logical ]
//   logical         comparison { (AND | OR | XOR) comparison }
//   comparison      additive { (= <> != > < >= <=) additive | IN "[" list "]" }
//   additive        multiplicative { (+ | - | SHL << | SHR >>) multiplicative }
//   multiplicative  factor { (* | / DIV | MOD) factor }
//   factor          - factor | NOT factor | ( expression ) | number | string
//                   | name | name [ expr ] | $( expr ) | $n $# $% | call
//
// The binary levels are the rows of kBinaryRules. Code leaves the value in A.
#include "script/Compiler.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {

// The numbers are the levels ParseLevel climbs through, and a higher one binds tighter. A new
// level has to fit between kLowestLevel and kHighestLevel without a gap, since ParseLevel steps by
// one and goes to ParseFactor once it passes the highest.
enum class TPrec : uint8_t { Logical = 1, Comparison = 2, Additive = 3, Multiplicative = 4 };
constexpr int kLowestLevel = 1, kHighestLevel = 4;

// ParseLevel reads Level to decide who may take the operator and copies Op into the node's Value.
// GenNode looks the row up again for Cond, and does so just for the comparisons Eq to Le;
// elsewhere EQ is a filler.
struct TBinaryRule {
    TToken Token;
    TPrec Level;
    TOpCode Op;
    TCondCode Cond; // comparisons: the LDZ condition that makes the truth value
};

// RuleOf searches by token, so the order of the rows carries no meaning, but a token may stand in
// one row only: a second row would not be reached. The CMP in the IN row is not emitted from here,
// because GenNode writes its own tests for IN.
constexpr std::array<TBinaryRule, 17> kBinaryRules = {{
    {TToken::And, TPrec::Logical, TOpCode::AND, TCondCode::EQ},
    {TToken::Or, TPrec::Logical, TOpCode::OR, TCondCode::EQ},
    {TToken::Xor, TPrec::Logical, TOpCode::XOR, TCondCode::EQ},
    {TToken::Eq, TPrec::Comparison, TOpCode::CMP, TCondCode::EQ},
    {TToken::Ne, TPrec::Comparison, TOpCode::CMP, TCondCode::NE},
    {TToken::Gt, TPrec::Comparison, TOpCode::CMP, TCondCode::GT},
    {TToken::Lt, TPrec::Comparison, TOpCode::CMP, TCondCode::LT},
    {TToken::Ge, TPrec::Comparison, TOpCode::CMP, TCondCode::GE},
    {TToken::Le, TPrec::Comparison, TOpCode::CMP, TCondCode::LE},
    {TToken::In, TPrec::Comparison, TOpCode::CMP, TCondCode::EQ},
    {TToken::Plus, TPrec::Additive, TOpCode::ADD, TCondCode::EQ},
    {TToken::Minus, TPrec::Additive, TOpCode::SUB, TCondCode::EQ},
    {TToken::Shl, TPrec::Additive, TOpCode::SHL, TCondCode::EQ},
    {TToken::Shr, TPrec::Additive, TOpCode::SHR, TCondCode::EQ},
    {TToken::Star, TPrec::Multiplicative, TOpCode::MUL, TCondCode::EQ},
    {TToken::Slash, TPrec::Multiplicative, TOpCode::DIV, TCondCode::EQ},
    {TToken::Mod, TPrec::Multiplicative, TOpCode::MOD, TCondCode::EQ},
}};

// A null result is the normal answer for a token that is no binary operator, and it is what ends
// the loop in ParseLevel.
const TBinaryRule* RuleOf(TToken token)
{
    for (const auto& rule : kBinaryRules)
        if (rule.Token == token)
            return &rule;
    return nullptr;
}

constexpr bool IsComparison(uint8_t token)
{
    // This depends on the order of TToken: the six comparison tokens must lie together from Eq to
    // Le, with no other operator that reaches this test between them.
    return token >= static_cast<uint8_t>(TToken::Eq) && token <= static_cast<uint8_t>(TToken::Le);
}

constexpr TOperand RegOp(TRegister r) { return {MakeMode(TAddrMode::Reg, r), 0}; }
constexpr TOperand ImmOp(int32_t n) { return {MakeMode(TAddrMode::Imm), n}; }
constexpr TOperand AtOp(TRegister r, int32_t n) { return {MakeMode(TAddrMode::RegOfs, r), n}; }

// System values without an argument list: @APPFOLDER to @HTTP_REFER.
constexpr bool IsSystemValueId(TBuiltinId id)
{
    return id >= TBuiltinId::AtAppFolder && id <= TBuiltinId::AtHttpRefer;
}

} // namespace

// ---- Emitter shorthands.

int TCompiler::Op2(TOpCode op, TRegister r, TOperand src, uint8_t inc)
{
    // The result is the instruction's position. It can serve as a branch target, as the truth load
    // in GenNode does, or be handed to Patch.
    return Code->Emit(op, MakeMode(TAddrMode::Reg, r), src.Mode, inc, src.N);
}
int TCompiler::Op1(TOpCode op, TOperand dst) { return Code->Emit(op, dst.Mode, 0, 0, dst.N); }
// The sub-operation number goes into the field where Op2 puts the mode of its destination
// register.
int TCompiler::SubOp(TOpCode op, uint8_t sub, TOperand src, uint8_t inc)
{
    return Code->Emit(op, sub, src.Mode, inc, src.N);
}
// A forward jump is emitted with target 0 and its returned position kept, so that Patch can fill
// in the target once it is known. Branch is used the same way.
int TCompiler::Jump(TOpCode op, int32_t target) { return Code->EmitOp1(op, 0, target); }
int TCompiler::Branch(TCondCode cond, int32_t target)
{
    return Code->EmitOp1(TOpCode::BCC, static_cast<uint8_t>(cond), target);
}

// ---- Names and numbers.

TSymRec* TCompiler::FindName(std::string_view name) const
{
    // The exact spelling wins, so a symbol declared with its percent signs hides one declared
    // without them.
    if (TSymRec* sym = Symbols->Find(name))
        return sym;
    // A template variable may have been declared with or without its percent signs.
    if (name.size() > 2 && name.front() == '%' && name.back() == '%') {
        // "%user%" is looked up as "user". The length test above keeps "%%" from becoming a search
        // for an empty name, and a bare match of another kind than Sys does not count.
        TSymRec* bare = Symbols->Find(name.substr(1, name.size() - 2));
        if (bare && bare->Kind == TSymKind::Sys)
            return bare;
    }
    return nullptr;
}

// Turns a number token into 32 bits. A leading $ means hexadecimal, so "$10" gives 16; other text
// is read as decimal. The whole text has to be used up, which makes "12x" an error.
int32_t TCompiler::NumberValue(const std::string& text)
{
    static const std::string kNotInteger = platform::SJ("' は整数ではありません");
    if (!text.empty() && text[0] == '$') {
        const std::string_view digits = std::string_view(text).substr(1);
        uint32_t v = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
        // Eight digits fill the 32 bits, so longer text is refused even when the extra digits are
        // zeros. Comparing the end pointer catches a stray character, as in "$1G".
        if (digits.empty() || digits.size() > 8 || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            Error("'" + text + kNotInteger);
        // The bits are kept as they are: "$FFFFFFFF" becomes -1, although decimal text above
        // 2147483647 is refused.
        return static_cast<int32_t>(v);
    }
    // Reading into 64 bits lets 2147483648 parse, so that the comparison with the 32-bit maximum
    // can refuse it.
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > std::numeric_limits<int32_t>::max())
        Error("'" + text + kNotInteger);
    return static_cast<int32_t>(v);
}

// Gives the operand through which a symbol is read directly. What Address means depends on the
// kind: a value, a string pool index, an absolute address or an offset from a frame register.
TOperand TCompiler::SymbolOperand(const TSymRec& sym) const
{
    switch (sym.Kind) {
    case TSymKind::Const:
        // For an Int or Bool constant, Address is the value itself, so the constant costs no
        // memory access.
        if (sym.Type == TSymType::Int || sym.Type == TSymType::Bool)
            return ImmOp(sym.Address);
        if (sym.Type == TSymType::Str)
            return {MakeMode(TAddrMode::Str), sym.Address};
        return {MakeMode(TAddrMode::Abs), sym.Address};
    case TSymKind::Stack:
    case TSymKind::Result: return AtOp(TRegister::CPP, sym.Address);
    // Arguments are reached through BPP, which GenCall sets for the called routine, while locals
    // and the function result hang on CPP.
    case TSymKind::Args: return AtOp(TRegister::BPP, sym.Address);
    default: return {MakeMode(TAddrMode::Abs), sym.Address};
    }
}

// ---- Tree building.

TOpNode* TCompiler::NewNode(TNodeKind kind)
{
    nodes_.push_back(std::make_unique<TOpNode>());
    TOpNode* node = nodes_.back().get();
    node->Kind = kind;
    // Next links to the node made just before, so the chain from lastNode_ runs from newest to
    // oldest, whatever the shape of the tree.
    node->Next = lastNode_;
    lastNode_ = node;
    return node;
}

// Limits how deep the parser itself recurses. SetDepth cannot do this alone: parentheses build no
// node, so "((((1))))" nests the parser while its tree has a depth of one. Each call is paired
// with Unnest in ParseFactor.
void TCompiler::Nest()
{
    static const std::string kTooDeep = platform::SJ("入れ子が深すぎます");
    if (++nesting_ > kMaxNesting)
        Error(kTooDeep);
}

// Limits the height of the finished tree, since code generation recurses down it. A long chain
// such as 1+2+3 hardly nests the parser but grows the tree on the left by one per operator: the
// literal has depth 1, 1+2 has 2, the whole has 3. The children need their depth before the parent
// is measured.
void TCompiler::SetDepth(TOpNode* node)
{
    static const std::string kTooDeep = platform::SJ("入れ子が深すぎます");
    int below = 0;
    if (node->Left)
        below = node->Left->Depth;
    if (node->Kind == TNodeKind::Call) {
        // Arguments after the first hang in a chain of cells that is walked by a loop, so their
        // number adds nothing to the depth; what counts is the deepest argument.
        for (const TOpNode* cell = node->Right; cell; cell = cell->Right)
            if (cell->Left)
                below = std::max(below, cell->Left->Depth);
    } else if (node->Right) {
        below = std::max(below, node->Right->Depth);
    }
    node->Depth = below + 1;
    if (node->Depth > kMaxTreeDepth)
        Error(kTooDeep);
}

void TCompiler::RejectWholeArray(const TOpNode* node)
{
    static const std::string kMsg = platform::SJ("引数以外は使用不可");
    // An Array node without an index stands for the whole array. In an operand this comes from
    // empty brackets, "name[]", because the parser returns null for the missing index; a bare
    // array name is already refused in ParseFactorNested.
    if (node && node->Kind == TNodeKind::Array && !node->Left)
        Error(kMsg);
}

// Parses one expression into a tree, then generates its code. The argument says which kinds of
// routine may be called; with Proc among them, a call at the root is generated as one whose value
// is not needed.
void TCompiler::CompileExpression(TSymKindSet callable)
{
    const TSymKindSet saved = callable_;
    // If nodes already exist, this call runs inside another expression. The nodes must then
    // survive the return, because the outer tree still uses them.
    const bool outermost = nodes_.empty();
    callable_ = callable;
    TOpNode* root = ParseExpression(false);
    callable_ = KindBit(TSymKind::Func);
    if (root && root->Kind == TNodeKind::Call)
        GenCall(root, (callable & KindBit(TSymKind::Proc)) == 0);
    else
        GenExpression(root);
    callable_ = saved;
    if (outermost) {
        nodes_.clear();
        // lastNode_ would otherwise point to a freed node, and the next NewNode would link to it.
        lastNode_ = nullptr;
    }
}

TOpNode* TCompiler::ParseExpression(bool argsAllowed)
{
    if (argsAllowed && Token == TToken::Name) {
        // A whole array stands only as an argument of its own.
        TSymRec* sym = FindName(TokenText);
        // The character right after the name decides, without skipping blanks: with "," or ")" the
        // name is a whole argument. In other cases parsing goes on as an ordinary expression,
        // where ParseFactorNested refuses a bare array name.
        const unsigned char next = Cursor < Source.size() ? static_cast<unsigned char>(Source[Cursor]) : 0;
        if (sym && sym->Type == TSymType::Array && (next == ',' || next == ')')) {
            TOpNode* node = NewNode(TNodeKind::Array);
            node->Sym = sym;
            node->Text = TokenText;
            NextToken();
            return node;
        }
    }
    return ParseTernary();
}

TOpNode* TCompiler::ParseTernary()
{
    static const std::string kColon = platform::SJ(": が必要です");
    // Condition and branches are parsed at the logical level, which does not include "?". A
    // conditional inside another one therefore needs parentheses.
    TOpNode* cond = ParseLevel(kLowestLevel);
    if (Token != TToken::If)
        return cond;
    RejectWholeArray(cond);
    NextToken();
    TOpNode* first = ParseLevel(kLowestLevel);
    Expect(TToken::Colon, kColon);
    TOpNode* second = ParseLevel(kLowestLevel);
    RejectWholeArray(first);
    RejectWholeArray(second);
    // The three parts go into two binary nodes: If holds the condition on the left and a Colon
    // node on the right, which holds both branches. GenNode reads the branches through the If node
    // and does not generate the Colon node by itself, so both shapes have to change together.
    TOpNode* branches = NewNode(TNodeKind::Operator);
    branches->Token = static_cast<uint8_t>(TToken::Colon);
    branches->Value = static_cast<int32_t>(TOpCode::JMP);
    branches->Left = first;
    branches->Right = second;
    SetDepth(branches);
    TOpNode* node = NewNode(TNodeKind::Operator);
    node->Token = static_cast<uint8_t>(TToken::If);
    node->Value = static_cast<int32_t>(TOpCode::CMP);
    node->Left = cond;
    node->Right = branches;
    SetDepth(node);
    return node;
}

// Parses one level and those that bind tighter. In 1+2*3 the additive level takes 1, then gets 2*3
// as its right operand from the level above. Null comes back when no operand starts here.
TOpNode* TCompiler::ParseLevel(int level)
{
    if (level > kHighestLevel)
        return ParseFactor();
    TOpNode* left = ParseLevel(level + 1);
    for (;;) {
        const TBinaryRule* rule = RuleOf(Token);
        // An operator of another level is left as the current token for the caller, which tests it
        // against its own level.
        if (!rule || static_cast<int>(rule->Level) != level)
            return left;
        RejectWholeArray(left);
        TOpNode* node = NewNode(TNodeKind::Operator);
        node->Token = static_cast<uint8_t>(Token);
        node->Value = static_cast<int32_t>(rule->Op);
        node->Left = left;
        NextToken();
        if (rule->Token == TToken::In) {
            node->Right = ParseInList();
        } else {
            // Asking for the next higher level makes operators left-associative: in 8-3-2 the
            // right operand is just 3, the loop then wraps 8-3 as the left side, and the result is
            // 3 rather than 7.
            node->Right = ParseLevel(level + 1);
            RejectWholeArray(node->Right);
        }
        SetDepth(node);
        left = node;
    }
}

// Builds the right side of IN as a chain of cells in source order, one literal to a cell. Numbers,
// number ranges and single-quoted strings are accepted. An empty list gives null, for which
// GenNode emits no test, so the value is 0.
TOpNode* TCompiler::ParseInList()
{
    static const std::string kOpen = platform::SJ("[ が必要です");
    static const std::string kClose = platform::SJ("] が必要です");
    static const std::string kDigit = platform::SJ("数字が必要です");
    Expect(TToken::LBracket, kOpen);
    TOpNode* first = nullptr;
    TOpNode* last = nullptr;
    for (;;) {
        TOpNode* element = nullptr;
        if (Token == TToken::Number) {
            element = NewNode(TNodeKind::Literal);
            element->Token = static_cast<uint8_t>(TToken::Number);
            element->Value = NumberValue(TokenText);
            NextToken();
            if (Token == TToken::DotDot) {
                NextToken();
                if (Token != TToken::Number)
                    Error(kDigit);
                // The literal turns into a range: Value keeps the low bound and Extra takes the
                // high one, the pair GenNode passes to EmitRangeTest.
                element->Token = static_cast<uint8_t>(TToken::DotDot);
                element->Extra = NumberValue(TokenText);
                NextToken();
            }
        } else if (Token == TToken::SQString) {
            element = NewNode(TNodeKind::Literal);
            element->Token = static_cast<uint8_t>(TToken::SQString);
            element->Value = Symbols->AddString(TokenText);
            NextToken();
        } else if (Token == TToken::Comma) {
            // Commas are merely skipped, so [1,,2 3] reads as the three elements 1, 2 and 3.
            NextToken();
            continue;
        } else {
            // What cannot start an element ends the list. If it is not "]", as with a minus sign,
            // the Expect below reports it.
            break;
        }
        TOpNode* cell = NewNode(TNodeKind::Cell);
        cell->Left = element;
        (last ? last->Right : first) = cell;
        last = cell;
    }
    Expect(TToken::RBracket, kClose);
    return first;
}

// The recursion through parentheses, signs, indexes and arguments comes back through here, so
// counting in this one place bounds it.
TOpNode* TCompiler::ParseFactor()
{
    Nest();
    TOpNode* node = ParseFactorNested();
    Unnest();
    if (node)
        SetDepth(node);
    return node;
}

// Starts on the first token of the factor and returns with Token just behind it. Null means that
// no factor starts here and leaves the token alone; a missing operand is thus not an error here,
// and GenNode turns it into 0.
TOpNode* TCompiler::ParseFactorNested()
{
    static const std::string kCloseParen = platform::SJ("閉じ括弧 )");
    static const std::string kCloseBracket = platform::SJ("閉じ括弧 ]");
    static const std::string kNoArray = platform::SJ(" 未定義配列は使えません");
    static const std::string kNotFunction = platform::SJ("関数以外では使用不可");

    switch (Token) {
    case TToken::Minus:
    case TToken::Not: {
        TOpNode* node = NewNode(TNodeKind::Operator);
        node->Token = static_cast<uint8_t>(Token);
        node->Value = static_cast<int32_t>(Token == TToken::Minus ? TOpCode::NEG : TOpCode::NOT);
        NextToken();
        // The operand is a factor, so the sign binds tighter than the binary operators: -2+3 is
        // (-2)+3, which is 1.
        node->Left = ParseFactor();
        RejectWholeArray(node->Left);
        return node;
    }
    case TToken::LParen: {
        NextToken();
        TOpNode* inner = ParseTernary();
        Expect(TToken::RParen, kCloseParen + TokenText);
        // The inner tree is returned as it stands; grouping shows in its shape and needs no node.
        return inner;
    }
    case TToken::Number: {
        TOpNode* node = NewNode(TNodeKind::Literal);
        node->Token = static_cast<uint8_t>(TToken::Number);
        node->Value = NumberValue(TokenText);
        node->Text = TokenText;
        NextToken();
        return node;
    }
    case TToken::SQString:
    case TToken::DQString: {
        TOpNode* node = NewNode(TNodeKind::Literal);
        // The kind of quote has to be kept, because SimpleOperand gives the two kinds different
        // addressing modes, Str and XStr.
        node->Token = static_cast<uint8_t>(Token);
        node->Value = Symbols->AddString(TokenText);
        node->Text = TokenText;
        NextToken();
        return node;
    }
    case TToken::NameBracket: {
        TSymRec* sym = FindName(TokenText);
        if (!sym || sym->Type != TSymType::Array)
            Error(TokenText + kNoArray);
        TOpNode* node = NewNode(TNodeKind::Array);
        node->Sym = sym;
        node->Text = TokenText;
        // The token is the name alone. The first step moves to the bracket, the second to the
        // start of the index.
        NextToken(); // "["
        NextToken();
        node->Left = ParseTernary();
        Expect(TToken::RBracket, kCloseBracket + TokenText);
        return node;
    }
    case TToken::CaptureParen: {
        TSymRec* sym = Symbols->Find("$(");
        if (!sym || sym->Type != TSymType::Args)
            Error(TokenText + kNoArray);
        TOpNode* node = NewNode(TNodeKind::Capture);
        node->Sym = sym;
        NextToken(); // "("
        NextToken();
        node->Left = ParseTernary();
        Expect(TToken::RParen, kCloseParen + TokenText);
        return node;
    }
    case TToken::Name: {
        // A copy is needed because NextToken replaces TokenText before the node is finished.
        const std::string name = TokenText;
        TSymRec* sym = FindName(name);
        if (sym && (sym->Kind == TSymKind::Proc || sym->Kind == TSymKind::Func))
            return ParseCall(name, TBuiltinId::None);
        // An unknown name is not an error: its first use declares it as a string variable.
        if (!sym)
            sym = Symbols->FindOrAdd(name, TSymKind::Var, TSymType::Str);
        // The result symbol has a place in the frame of a function, so it is refused while another
        // kind of block is compiled.
        if (sym->Kind == TSymKind::Result && blockKind_ != TSymKind::Func)
            Error(kNotFunction);
        if (sym->Type == TSymType::Array)
            Error(platform::SJ("引数以外は使用不可"));
        TOpNode* node = NewNode(TNodeKind::Symbol);
        node->Sym = sym;
        node->Text = name;
        NextToken();
        return node;
    }
    case TToken::ArgRef: {
        TOpNode* node = NewNode(TNodeKind::ArgRef);
        node->Text = TokenText;
        NextToken();
        return node;
    }
    case TToken::NameParen: return ParseCall(TokenText, TBuiltinId::None);
    case TToken::Builtin: return ParseCall(TokenText, BuiltinId);
    default: return nullptr;
    }
}

// Builds the Call node for routines and built-ins alike. Sym stays null for a built-in, and Extra
// carries its number, by which GenCall tells the two apart.
TOpNode* TCompiler::ParseCall(const std::string& nameRef, TBuiltinId builtinId)
{
    const std::string name = nameRef; // may be the token text, which moves on
    static const std::string kUndefined = platform::SJ("未定義関数:");
    static const std::string kCallError = platform::SJ(" の呼出しエラー");
    TSymRec* sym = nullptr;
    if (builtinId == TBuiltinId::None) {
        sym = FindName(name);
        // callable_ is a set of kind bits. A procedure passes where the caller of
        // CompileExpression allowed it, but not inside an argument list, where ParseArguments
        // narrows the set to functions.
        if (!sym || (callable_ & KindBit(sym->Kind)) == 0)
            Error(kUndefined + name);
    }
    TOpNode* node = NewNode(TNodeKind::Call);
    node->Sym = sym;
    node->Extra = BuiltinNumber(builtinId);
    node->Text = name;
    NextToken();
    if (IsSystemValueId(builtinId))
        return node;
    if (Token == TToken::LParen) {
        ParseArguments(node);
        return node;
    }
    // Without parentheses a call has to end the statement, so a routine name followed by an
    // operator is an error.
    if (Token != TToken::Semicolon)
        Error(name + kCallError);
    return node;
}

// The call node itself holds the first argument, and the others hang from its Right as cells:
// f(a,b,c) gives Left = a, then a cell with b, then one with c. PushArgs walks this same shape.
// For f() Left stays null.
void TCompiler::ParseArguments(TOpNode* call)
{
    static const std::string kCloseParen = platform::SJ("閉じ括弧 )");
    static const std::string kPrefix = platform::SJ("プレフィクスエラー");
    static const std::string kPrefixMark = platform::SJ("プレフィクス記号エラー");
    static const std::string kTypePrefix = platform::SJ("型プレフィクスエラー");
    const TBuiltinId id = call->Builtin();
    const bool formPrefix = id == TBuiltinId::Submit || id == TBuiltinId::GetFormParam;
    const bool fieldPrefix = id == TBuiltinId::PutLog || id == TBuiltinId::GetLog;
    const bool typePrefix = id == TBuiltinId::Separate;

    // The next character that is not a blank, and the one after it.
    auto peek = [this](size_t offset) -> unsigned char {
        // Cursor stands behind the current token, so this looks ahead without consuming anything.
        // The blanks are skipped before the offset is added; offset 1 is the very next character,
        // blank or not.
        size_t i = Cursor;
        while (i < Source.size() && (Source[i] == ' ' || Source[i] == '\t' || Source[i] == '\r' || Source[i] == '\n'))
            ++i;
        i += offset;
        return i < Source.size() ? static_cast<unsigned char>(Source[i]) : 0;
    };

    const TSymKindSet savedCallable = callable_;
    // A procedure yields no value to pass, so arguments may call functions only. The former set
    // returns after the last argument.
    callable_ = KindBit(TSymKind::Func);
    TOpNode* last = nullptr;
    for (int index = 0;; ++index) {
        NextToken(); // "(" or ","
        TOpNode* holder = call;
        if (index > 0) {
            holder = NewNode(TNodeKind::Cell);
            holder->Token = static_cast<uint8_t>(TToken::Comma);
            holder->Value = static_cast<int32_t>(TOpCode::PUSH);
            (last ? last->Right : call->Right) = holder;
            last = holder;
        }
        // The "::" has to be seen ahead of time, since the current name is a prefix if it follows
        // and otherwise the start of the argument.
        if (index == 0 && formPrefix && peek(0) == ':' && peek(1) == ':') {
            if (Token != TToken::Name)
                Error(kPrefix);
            holder->Prefix = TokenText;
            NextToken();
            Expect(TToken::DoubleColon, kPrefixMark);
        } else if (index > 0 && fieldPrefix) {
            if (Token != TToken::Name && Token != TToken::Number)
                Error(kPrefix);
            holder->Prefix = TokenText;
            // The token kind is kept beside the text, because a prefix here may be a name or a
            // number.
            holder->PrefixToken = static_cast<uint8_t>(Token);
            NextToken();
            Expect(TToken::Colon, kPrefixMark);
        } else if (index > 0 && typePrefix) {
            // "$" is the prefix of an argument that names none.
            holder->Prefix = "$";
            // A type prefix is followed by a single colon; "::" and ":=" are excluded.
            const bool colonNext = peek(0) == ':' && peek(1) != ':' && peek(1) != '=';
            if (colonNext && Token != TToken::Comma && Token != TToken::RParen) {
                if (BuiltinTypePrefix(TokenText) < 0)
                    Error(kTypePrefix);
                holder->Prefix = TokenText;
                NextToken(); // ":"
                NextToken();
            }
        }
        holder->Left = ParseExpression(true);
        if (Token != TToken::Comma)
            break;
    }
    callable_ = savedCallable;
    Expect(TToken::RParen, kCloseParen);
}

// ---- Code generation.

bool TCompiler::SimpleOperand(const TOpNode* node, TOperand& out, bool& emitsNothing) const
{
    emitsNothing = false;
    if (!node)
        return false;
    switch (node->Kind) {
    case TNodeKind::Literal:
        switch (static_cast<TToken>(node->Token)) {
        case TToken::Number: out = ImmOp(node->Value); return true;
        case TToken::SQString: out = {MakeMode(TAddrMode::Str), node->Value}; return true;
        case TToken::DQString: out = {MakeMode(TAddrMode::XStr), node->Value}; return true;
        case TToken::DotDot: emitsNothing = true; return true;
        default: return false;
        }
    case TNodeKind::Symbol: out = SymbolOperand(*node->Sym); return true;
    case TNodeKind::ArgRef:
        if (node->Text == "#")
            out = AtOp(TRegister::CPP, kFrameArgCount);
        else if (node->Text == "%")
            out = AtOp(TRegister::FPP, 0);
        else
            out = AtOp(TRegister::BPP, static_cast<int32_t>(std::stol(node->Text.substr(0, 9))));
        return true;
    default: return false;
    }
}

// Applies op to A with the node as source: LDD loads it, ADD adds it. For x+5 the right side
// becomes a single ADD with an immediate 5. On false nothing was emitted and the caller has to
// compute the node.
bool TCompiler::LoadOperand(TOpCode op, TOpNode* node)
{
    TOperand operand;
    bool nothing = false;
    if (!SimpleOperand(node, operand, nothing))
        return false;
    if (!nothing)
        Op2(op, TRegister::A, operand);
    return true;
}

// Pushes straight from the operand, which leaves A untouched.
bool TCompiler::PushOperand(TOpCode op, TOpNode* node)
{
    TOperand operand;
    bool nothing = false;
    if (!SimpleOperand(node, operand, nothing))
        return false;
    if (!nothing)
        Op1(op, operand);
    return true;
}

void TCompiler::EmitPatternTest(int32_t poolIndex)
{
    // GenNode follows this with a branch on EQ, as it does after a number or range test, so a
    // match has to set that flag.
    SubOp(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::RCMP), {MakeMode(TAddrMode::Str), poolIndex});
}

// Flags EQ when A's number lies in low..high. A text is taken by its number
// (NOT twice leaves the integer), so "4" lies in 3..5 like 4 does.
void TCompiler::EmitRangeTest(int32_t low, int32_t high)
{
    // The work is done in B and C, because A must keep the tested value for the list elements that
    // follow.
    Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
    Op1(TOpCode::NOT, RegOp(TRegister::B));
    Op1(TOpCode::NOT, RegOp(TRegister::B));
    Op2(TOpCode::LDD, TRegister::C, RegOp(TRegister::B));
    // C becomes the number clamped to the bounds, which equals the number just when it lay inside.
    // For 3..5, 4 stays 4 and matches, while 7 becomes 5 and 1 becomes 3, and neither matches.
    Op2(TOpCode::MAX, TRegister::C, ImmOp(low));
    Op2(TOpCode::MIN, TRegister::C, ImmOp(high));
    Op2(TOpCode::CMP, TRegister::B, RegOp(TRegister::C));
}

// Generates one node with its value left in A. Simple nodes are finished by the single load below;
// the switch handles those that need more code. valueNeeded matters to calls alone.
void TCompiler::GenNode(TOpNode* node, bool valueNeeded)
{
    if (!node) {
        // A missing operand counts as 0.
        Op1(TOpCode::CLR, RegOp(TRegister::A));
        return;
    }
    if (LoadOperand(TOpCode::LDD, node))
        return;
    switch (node->Kind) {
    case TNodeKind::Operator: {
        GenExpression(node->Left);
        const auto op = static_cast<TOpCode>(node->Value);
        const auto token = static_cast<TToken>(node->Token);
        if (token == TToken::In) {
            // Positions of the branches taken on a match. Their target, the load of -1, comes
            // after the tests, so they are patched at the end. With no match the code falls
            // through to the CLR and jumps over that load: a hit gives -1, a miss 0.
            std::vector<int> hits;
            for (TOpNode* cell = node->Right; cell; cell = cell->Right) {
                const TOpNode* e = cell->Left;
                if (e->Token == static_cast<uint8_t>(TToken::Number))
                    Op2(TOpCode::CMP, TRegister::A, ImmOp(e->Value));
                else if (e->Token == static_cast<uint8_t>(TToken::SQString))
                    EmitPatternTest(e->Value);
                else
                    EmitRangeTest(e->Value, e->Extra);
                hits.push_back(Branch(TCondCode::EQ, 0));
            }
            Op1(TOpCode::CLR, RegOp(TRegister::A));
            const int skip = Jump(TOpCode::JMP, 0);
            const int truth = Op2(TOpCode::LDD, TRegister::A, ImmOp(-1));
            for (int at : hits)
                Patch(at, truth);
            Patch(skip, Here());
            return;
        }
        if (token == TToken::If) {
            // After this test EQ leads to the part behind the colon. The jump after the first part
            // skips the second, so one of the two is evaluated.
            Op2(TOpCode::TST, TRegister::A, ImmOp(-1));
            const int toFalse = Branch(TCondCode::EQ, 0);
            GenExpression(node->Right->Left);
            const int toEnd = Jump(TOpCode::JMP, 0);
            Patch(toFalse, Here());
            GenExpression(node->Right->Right);
            Patch(toEnd, Here());
            return;
        }
        if (op == TOpCode::NEG || op == TOpCode::NOT) {
            Op1(op, RegOp(TRegister::A));
            return;
        }
        if (!LoadOperand(op, node->Right)) {
            // The right side needs A, and may use B and C as well, so the left value waits on the
            // stack. For 10-(2*3): 10 is pushed, 6 is computed and moved to B, 10 is popped into
            // A, and A-B gives 4. The move to B comes before the POP, which overwrites A, and the
            // order matters for SUB or DIV.
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            GenExpression(node->Right);
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
            Op1(TOpCode::POP, RegOp(TRegister::A));
            Op2(op, TRegister::A, RegOp(TRegister::B));
        }
        if (IsComparison(node->Token)) {
            const TBinaryRule* rule = RuleOf(token);
            // CMP leaves its answer in the flags; LDZ turns the row's condition into a truth value
            // in A.
            Code->Emit(TOpCode::LDZ, static_cast<uint8_t>(rule->Cond), MakeMode(TAddrMode::Reg, TRegister::A), 0, 0);
        }
        return;
    }
    case TNodeKind::Call: GenCall(node, valueNeeded); return;
    case TNodeKind::Array: {
        // The index is computed first and A then serves as a base register, with the array's
        // Address as the offset.
        GenExpression(node->Left);
        const TSymRec& sym = *node->Sym;
        switch (sym.Kind) {
        case TSymKind::Const: Op2(TOpCode::LDC, TRegister::A, AtOp(TRegister::A, sym.Address)); break;
        case TSymKind::Var: Op2(TOpCode::LDD, TRegister::A, AtOp(TRegister::A, sym.Address)); break;
        case TSymKind::Args:
            // An operand names one register, so BPP is added to the index before the load.
            Op2(TOpCode::ADD, TRegister::A, RegOp(TRegister::BPP));
            Op2(TOpCode::LDD, TRegister::A, AtOp(TRegister::A, sym.Address));
            break;
        default:
            // The frame array's start goes into IX and the index is added there, since CPP and the
            // index cannot both stand in one operand.
            Op2(TOpCode::LEA, TRegister::IX, AtOp(TRegister::CPP, sym.Address));
            Op2(TOpCode::ADD, TRegister::IX, RegOp(TRegister::A));
            Op2(TOpCode::LDD, TRegister::A, AtOp(TRegister::IX, 0));
            break;
        }
        return;
    }
    case TNodeKind::Capture:
        GenExpression(node->Left);
        Op2(TOpCode::LDX, TRegister::A, ImmOp(node->Sym->Address));
        return;
    default: return;
    }
}

void TCompiler::GenCall(TOpNode* node, bool valueNeeded)
{
    const TBuiltinId id = node->Builtin();
    const bool routine = id == TBuiltinId::None;
    // GenBuiltin gets the first try; true means that it has generated the call. Otherwise the
    // general sequence below is used.
    if (!routine && GenBuiltin(valueNeeded, node))
        return;
    // The caller's BPP goes below the arguments. The register itself changes after PushArgs, so
    // arguments that refer to the caller's own arguments are still read through the old value.
    if (routine)
        Op1(TOpCode::PUSH, RegOp(TRegister::BPP));
    const int n = PushArgs(node);
    Op1(TOpCode::PUSH, ImmOp(n));
    if (routine) {
        Op2(TOpCode::LDD, TRegister::BPP, RegOp(TRegister::SPP));
        // Goes back over the arguments and their count, to where the stack stood right after BPP
        // was saved. With two arguments that is three slots.
        Op2(TOpCode::SUB, TRegister::BPP, ImmOp(n + 1));
        TSymRec* sym = node->Sym;
        const int call = Jump(TOpCode::CALL, sym->Address);
        // While the routine is in openRoutines_, the position of the CALL is also kept under its
        // symbol in pendingCalls_.
        if (std::find(openRoutines_.begin(), openRoutines_.end(), sym) != openRoutines_.end())
            pendingCalls_[sym].push_back(call);
        // Drops the arguments and the count, so that the saved BPP is on top for the POP.
        Op2(TOpCode::SUB, TRegister::SPP, ImmOp(n + 1));
        Op1(TOpCode::POP, RegOp(TRegister::BPP));
    } else {
        Code->EmitOp1(TOpCode::BLT, BuiltinNumber(id), 0);
        Op2(TOpCode::SUB, TRegister::SPP, ImmOp(n + 1));
    }
}

// Pushes the arguments from left to right and returns the number of slots, not of arguments: an
// array of 3 elements and one number make 4. GenCall pushes this count and uses it to clear the
// stack, so it must match the pushes exactly.
int TCompiler::PushArgs(TOpNode* call)
{
    int count = 0;
    // The call node is the first holder, so the walk starts with the call itself; for f() its Left
    // is null and nothing is pushed.
    for (TOpNode* holder = call; holder && holder->Left; holder = holder->Right) {
        TOpNode* arg = holder->Left;
        if (arg->Kind == TNodeKind::Array && !arg->Left) {
            const TSymRec& sym = *arg->Sym;
            SlotCount(call->Text, sym.Size, count); // the pushes must fit on the stack
            if (sym.Kind == TSymKind::Const) {
                for (int i = 0; i < sym.Size; ++i) {
                    // The elements of a constant array are known now, so they are pushed as
                    // immediates or pool strings with no memory access at run time.
                    const TConstData d = Symbols->GetConstData(sym.Address + i);
                    Op1(TOpCode::PUSH, d.Type == TSymType::Str ? TOperand{MakeMode(TAddrMode::Str), d.Value}
                                                               : ImmOp(d.Value));
                }
            } else {
                // IX gets the address of the first element, found according to where the array
                // lives. One PUSH per element follows, with the offset fixed at compile time.
                if (sym.Kind == TSymKind::Var)
                    Op2(TOpCode::LDD, TRegister::IX, ImmOp(sym.Address));
                else if (sym.Kind == TSymKind::Args)
                    Op2(TOpCode::LEA, TRegister::IX, AtOp(TRegister::BPP, sym.Address));
                else
                    Op2(TOpCode::LEA, TRegister::IX, AtOp(TRegister::CPP, sym.Address));
                for (int i = 0; i < sym.Size; ++i)
                    Op1(TOpCode::PUSH, AtOp(TRegister::IX, i));
            }
            count += sym.Size;
            continue;
        }
        if (!PushOperand(TOpCode::PUSH, arg)) {
            // An argument that is no simple operand is computed in A and pushed from there.
            GenExpression(arg);
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
        }
        ++count;
    }
    return count;
}
