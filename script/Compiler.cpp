// Compiler: script files, blocks and declarations.
//
//   script     SCRIPT name [";"] { template } { INCLUDE 'file' [";"] } block "."
//   template   name "[]:-" text CR LF "-::"
//   block      { CONST ... | VAR ... | #DEFINE name } { PROCEDURE | FUNCTION ... }
//              statement [END]
//   routine    (PROCEDURE | FUNCTION) name [ "(" args | "..." ")" ]
//              [":" INTEGER | STRING | BOOLEAN] [";"] [EXPORT [";"]] block [";"]
//
// A routine's frame: SAVE &CPP, #locals at its entry, REST &CPP; RET at its end;
// slot 0 of the frame is a function's result. Nested routines come before the
// body of their parent.
#include "script/Compiler.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

constexpr TOperand ImmOp(int32_t n) { return {MakeMode(TAddrMode::Imm), n}; }
constexpr TOperand RegOp(TRegister r) { return {MakeMode(TAddrMode::Reg, r), 0}; }
// Addresses the cell n slots from where r points; with r = CPP that is a slot of the running
// routine's frame.
constexpr TOperand AtOp(TRegister r, int32_t n) { return {MakeMode(TAddrMode::RegOfs, r), n}; }

// The kind ParseBlock is given for an INCLUDE file.
constexpr TSymKind kIncludeBlock = TSymKind::Type;

// A relative name that stays inside its folder: no drive, no leading separator,
// no ".." component (separators "\" and "/", trail bytes stepped over).
bool StaysInsideFolder(std::string_view name)
{
    // The second character is tested for ":" so that "C:x" is refused as well as "C:\x"; an empty
    // name is refused before name[0] is read.
    if (name.empty() || name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':'))
        return false;
    size_t start = 0;
    // Stepping by whole characters matters because the second byte of a CP932 character can have
    // the value of "\". The loop has no condition of its own: the end of the name counts as a
    // separator, so the last component is checked too.
    for (size_t i = 0;; i += platform::MbCharLen(name, i)) {
        const bool end = i >= name.size();
        if (end || name[i] == '\\' || name[i] == '/') {
            // For "a\..\b" the separator at index 4 closes the component that started at 2, which
            // is "..", so the name is refused. "a..b" passes, since only a whole component counts.
            if (name.substr(start, i - start) == "..")
                return false;
            if (end)
                return true;
            start = i + 1;
        }
    }
}

// Every line break made CR LF, and a CR LF after the last line.
std::string NormaliseLines(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    size_t i = 0;
    while (i < text.size()) {
        const size_t brk = text.find_first_of("\r\n", i);
        const size_t end = brk == std::string_view::npos ? text.size() : brk;
        out.append(text.substr(i, end - i));
        out += "\r\n";
        if (brk == std::string_view::npos)
            break;
        // A CR LF pair is one break and a lone CR or LF is one too, so "a\n\nb" becomes "a", an
        // empty line and "b", each ended by CR LF. Text already ending in a break gets no extra
        // line, and empty text stays empty.
        i = brk + ((text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') ? 2 : 1);
    }
    return out;
}

} // namespace

bool TCompiler::Compile(TCompileUnit& unit, std::span<const std::string> templateVars)
{
    static const std::string kBadName = platform::SJ("不正なプログラム名");
    static const std::string kFileName = platform::SJ("ファイル名が必要です");
    static const std::string kNoPeriod = platform::SJ("プログラムがピリオドで終了していません");

    unit_ = &unit;
    unit.IncludeErrors.clear();
    BeginScan(unit.Source, unit.Code, unit.Symbols);
    blockKind_ = TSymKind::Scr;
    localCounter_ = 1;
    // A set of kind bits holding functions only, so procedures are not callable from an expression
    // at the start.
    callable_ = KindBit(TSymKind::Func);
    nesting_ = 0;
    // An error leaves by exception from the middle of a parse, so a half-built tree, open routines
    // and unpatched calls of an earlier run may still be here and have to go.
    nodes_.clear();
    lastNode_ = nullptr;
    pendingCalls_.clear();
    openRoutines_.clear();
    BodyStart = BodyLine = BlockEnd = 0;

    NextToken();
    if (Token != TToken::Script)
        return false;
    NextToken();
    if (Token != TToken::Name)
        Error(kBadName);
    Symbols->SetScriptName(TokenText);
    AddPredefined(templateVars);
    NextToken();
    if (Token == TToken::Semicolon)
        NextToken();
    ParseTemplates();

    // From here on lines are 0-based indexes: the line breaks before the cursor.
    int breaks = 0;
    // ParseTemplates moves Cursor over template text by itself, so the breaks are counted afresh
    // from the start of the source. Three breaks before the cursor give 3, the index of the fourth
    // line.
    for (size_t i = 0; i < Cursor && i < Source.size(); i += platform::MbCharLen(Source, i))
        if (Source[i] == '\n')
            ++breaks;
    Line = breaks;
    TokenLine = breaks;
    Code->CompileLine = breaks;

    // These three instructions go out before any INCLUDE file or routine, so every routine body
    // and the program's entry address lie behind them.
    Op1(TOpCode::BRK, ImmOp(0));
    Code->EmitOp(TOpCode::NOP);
    Code->EmitOp(TOpCode::HALT);

    while (Token == TToken::Include) {
        NextToken();
        if (Token != TToken::SQString)
            Error(kFileName);
        ParseInclude(TokenText);
        // ParseInclude puts back the cursor but not Token, which still holds the last token of the
        // included file. This call reads the first token behind the file name.
        NextToken();
        if (Token == TToken::Semicolon)
            NextToken();
    }
    ParseBlock(TSymKind::Scr);
    if (Token != TToken::Dot)
        Error(kNoPeriod);
    if (unit.RunState == 1)
        Op1(TOpCode::BRK, ImmOp(TokenLine));
    Code->EmitOp(TOpCode::HALT);

    // The program block is the last one compiled, so BodyStart, BodyLine and BlockEnd now describe
    // it and not a routine. An error raised earlier leaves these results in the unit unwritten.
    unit.CompileLine = BodyLine;
    Code->CompileLine = BodyLine;
    unit.EntryAddress = BodyStart;
    unit.GlobalSize = Symbols->NextDataSlot();
    Symbols->SetCodeSize(BlockEnd);
    return true;
}

void TCompiler::AddPredefined(std::span<const std::string> templateVars)
{
    for (char c : kSystemVarChars)
        Symbols->AddSymbol(std::string(1, c), TSymKind::Sys, TSymType::Str, 1, 0);
    Symbols->AddSymbol("#", TSymKind::Stack, TSymType::Any, 1, kFrameArgCount);
    for (const std::string& name : templateVars)
        Symbols->FindOrAdd(name, TSymKind::Sys, TSymType::Str);
    Symbols->AddSymbol("$[", TSymKind::Args, TSymType::Array, 0, 0);
    // True is -1, all bits set, whose bitwise complement is the 0 of false.
    Symbols->AddSymbol("true", TSymKind::Const, TSymType::Bool, 1, -1);
    Symbols->AddSymbol("false", TSymKind::Const, TSymType::Bool, 1, 0);
    Symbols->AddSymbol("@c_dateseconds", TSymKind::Const, TSymType::Int, 1, 86400);
    // Address 0 is the frame slot that ParseBlock loads into register A at the end of a function;
    // locals therefore start at 1.
    Symbols->AddSymbol("result", TSymKind::Result, TSymType::Any, 1, 0);
    Symbols->AddSymbol("$(", TSymKind::Args, TSymType::Args, 0, 0);
}

// Works on Source and Cursor directly, since template text is not made of tokens; the scanner
// takes over again at the NextToken behind each end marker.
void TCompiler::ParseTemplates()
{
    static const std::string kBadTemplate = platform::SJ("定義ミスです");
    static constexpr std::string_view kHead = "[]:-";
    static constexpr std::string_view kEnd = "\r\n-::";
    while (Token == TToken::NameBracket) {
        const std::string name = TokenText;
        if (Source.substr(Cursor, kHead.size()) != kHead)
            Error(kBadTemplate);
        Cursor += kHead.size();
        // The marker is searched before the leading line breaks are skipped, because its own CR LF
        // may be the one right behind the head. For an empty template the skip then carries Cursor
        // past the marker, and the test below yields empty text.
        const size_t marker = Source.find(kEnd, Cursor);
        while (Cursor < Source.size() && (Source[Cursor] == '\r' || Source[Cursor] == '\n'))
            ++Cursor;
        const size_t end = marker == std::string_view::npos ? Source.size() : marker;
        const std::string_view text = Cursor < end ? Source.substr(Cursor, end - Cursor) : std::string_view();
        TListNode* tmpl = Symbols->AddTemplate(name, text);
        // Moves over the five characters of the marker and one more: a marker at 40 puts Cursor at
        // 46, capped at the end of the source. Without a marker the template takes all the
        // remaining text.
        Cursor = marker == std::string_view::npos ? Source.size() : std::min(Source.size(), marker + kEnd.size() + 1);
        // The template's name becomes a constant whose value is the index of that name in the
        // string pool, not the template text.
        Symbols->AddSymbol(name, TSymKind::Const, TSymType::Name, 0, Symbols->AddString(name));
        NextToken();
        // Ties each variable of the template to a slot: an unnamed one gets -1, a known name takes
        // the address of its symbol, and an unknown name is first declared as a string variable.
        for (TVariable& item : tmpl->Items) {
            if (item.Name.empty()) {
                item.Slot = -1;
                continue;
            }
            TSymRec* sym = Symbols->Find(item.Name);
            if (!sym) {
                Symbols->AddSymbol(item.Name, TSymKind::Var, TSymType::Str, 1, 0);
                sym = Symbols->LastAdded();
            }
            item.Slot = sym->Address;
        }
    }
}

// Callers pass TokenText itself, which the first NextToken below overwrites, so name must not be
// used after the scan of the file starts.
void TCompiler::ParseInclude(const std::string& name)
{
    static const std::string kMissing = platform::SJ(" が見つかりません！");
    const std::string path = unit_->LibFolder + name;
    std::optional<std::string> raw;
    // A name that leaves the folder is never opened and ends in the same error as an absent file.
    // That error is raised outside the try below, so it stops the whole compilation instead of
    // going into IncludeErrors.
    if (StaysInsideFolder(name))
        raw = platform::ReadWholeFile(path);
    if (!raw)
        Error(path + kMissing);
    const std::string text = NormaliseLines(*raw);

    // The scanner position is put back on both paths. The rest is needed only after an error,
    // because a block that ends normally restores its own kind, counter and nesting.
    const std::string_view savedSource = Source;
    const size_t savedCursor = Cursor, savedTokenStart = TokenStart;
    const int savedLine = Line;
    TSymRec* savedScope = Symbols->CurrentScope();
    const TSymKind savedKind = blockKind_;
    const int savedCounter = localCounter_;
    const size_t savedOpen = openRoutines_.size();
    const int savedBody = BodyStart, savedBodyLine = BodyLine, savedEnd = BlockEnd;
    const int savedNesting = nesting_;
    const TSymKindSet savedCallable = callable_;

    NoLine = true;
    // Source is only a view of the local text, so it must be set back before this method returns.
    Source = text;
    Cursor = 0;
    Line = 1;
    try {
        NextToken();
        // This kind is neither a procedure nor a function, so the block gets no frame code and its
        // VAR names become globals.
        ParseBlock(kIncludeBlock);
    } catch (const ESyntaxError& e) {
        // Kept for the caller, placed at the file name; the including script goes
        // on behind the INCLUDE.
        TSyntaxError error = e;
        // The span runs from the start of the file name token to the cursor behind it: a start of
        // 30 and a cursor of 41 give length 11.
        error.Start = static_cast<int>(savedTokenStart);
        error.Length = static_cast<int>(savedCursor - savedTokenStart);
        unit_->IncludeErrors.push_back(std::move(error));
        Symbols->SetCurrentScope(savedScope);
        blockKind_ = savedKind;
        localCounter_ = savedCounter;
        openRoutines_.resize(savedOpen);
        // The exception may have cut an expression short. The nodes are owned by nodes_, so
        // lastNode_ has to be cleared with them or it would point at freed memory.
        nodes_.clear();
        lastNode_ = nullptr;
        BodyStart = savedBody;
        BodyLine = savedBodyLine;
        BlockEnd = savedEnd;
        // The exception skipped the Unnest calls of all levels it passed through; without this,
        // each failed file would use up part of the nesting limit for the rest of the script.
        nesting_ = savedNesting;
        callable_ = savedCallable;
    }
    Source = savedSource;
    Cursor = savedCursor;
    TokenStart = savedTokenStart;
    Line = savedLine;
    NoLine = false;
}

// Compiles declarations, then nested routines, then the body, calling itself through ParseRoutine.
// Block kind and local counter are saved for the enclosing block; BodyStart, BodyLine and BlockEnd
// are not, so a caller must read them before another block is compiled.
void TCompiler::ParseBlock(TSymKind kind)
{
    const TSymKind savedKind = blockKind_;
    const int savedCounter = localCounter_;
    blockKind_ = kind;
    localCounter_ = 1;

    // Sections may come in any order and repeat. Each parser returns with Token on the first token
    // it did not take, which may open the next section.
    while (Token == TToken::Const || Token == TToken::Var || Token == TToken::Define) {
        if (Token == TToken::Const)
            ParseConstSection();
        if (Token == TToken::Var)
            ParseVarSection();
        if (Token == TToken::Define)
            ParseDefine();
    }
    while (Token == TToken::Procedure || Token == TToken::Function)
        ParseRoutine();

    // Taken after the nested routines have emitted their code, so the entry skips over them.
    BodyStart = Here();
    const bool routine = kind == TSymKind::Proc || kind == TSymKind::Func;
    if (routine) {
        // The entry is known now: calls made so far from nested routines go here.
        TSymRec* self = Symbols->CurrentScope();
        // Replaces the provisional address from ParseRoutine. It relies on the current scope being
        // this routine again, which the LeaveScope of every nested routine has to ensure.
        self->Address = BodyStart;
        if (auto it = pendingCalls_.find(self); it != pendingCalls_.end()) {
            // If a nested routine called its parent with the CALL at 25 and the parent's body
            // starts at 40, the operand at 25 becomes 40.
            for (int at : it->second)
                Patch(at, BodyStart);
            pendingCalls_.erase(it);
        }
        std::erase(openRoutines_, self);
        // BodyStart is already fixed, so a call in step mode lands on this BRK before SAVE. An
        // empty body gets none here, as the BRK before REST stops on the same END.
        if (unit_->RunState == 1 && Token != TToken::End)
            Op1(TOpCode::BRK, ImmOp(TokenLine));
        // The counter is one past the last local, so it equals the frame size including slot 0:
        // VAR a, b[10] puts a in 1 and b in 2 to 11 and gives 12. All VAR sections must have been
        // read by now.
        Op2(TOpCode::SAVE, TRegister::CPP, ImmOp(localCounter_));
    }
    BodyLine = TokenLine;
    ParseStatementOrBlock(0);
    // Must come before REST, while CPP still points at this function's frame.
    if (kind == TSymKind::Func)
        Op2(TOpCode::LDD, TRegister::A, AtOp(TRegister::CPP, kFrameResult));
    if (routine) {
        if (unit_->RunState == 1)
            Op1(TOpCode::BRK, ImmOp(TokenLine));
        Op1(TOpCode::REST, RegOp(TRegister::CPP));
        Code->EmitOp(TOpCode::RET);
    }
    if (Token == TToken::End)
        NextToken();
    BlockEnd = Here();
    blockKind_ = savedKind;
    localCounter_ = savedCounter;
}

void TCompiler::ParseConstSection()
{
    static const std::string kUsed = platform::SJ(" は既に使われています！");
    static const std::string kStrOrNum = platform::SJ(" 文字列か数値にしてね！");
    static const std::string kNeedNumber = platform::SJ(" 数値が必要！");
    static const std::string kNoRBracket = platform::SJ(" ] が無い！");
    static const std::string kNoEq = platform::SJ(" = が無い！");
    static const std::string kNoLParen = platform::SJ(" ( が無い！");
    static const std::string kCount = platform::SJ(" 数が合わない！");
    static const std::string kNoRParen = platform::SJ(" ) が無い！");
    NextToken();
    while (Token == TToken::Name || Token == TToken::NameBracket) {
        const std::string name = TokenText;
        if (Symbols->IsDefined(name, true))
            Error(name + kUsed);
        NextToken();
        if (Token == TToken::Eq) {
            NextToken();
            // The literal decides the type. A string constant holds the pool index of its text, so
            // the symbol's value is an integer in both cases.
            if (Token == TToken::Number)
                Symbols->AddSymbol(name, TSymKind::Const, TSymType::Int, 1, NumberValue(TokenText));
            else if (Token == TToken::SQString || Token == TToken::DQString)
                Symbols->AddSymbol(name, TSymKind::Const, TSymType::Str, 1, Symbols->AddString(TokenText));
            else
                Error(TokenText + kStrOrNum);
            NextToken();
        } else if (Token == TToken::LBracket) {
            NextToken();
            if (Token != TToken::Number)
                Error(TokenText + kNeedNumber);
            // The size is checked against the constant data already in use before anything is
            // allocated, so an oversized array raises an error first.
            const int32_t n = SlotCount(name, NumberValue(TokenText), Symbols->ConstDataCount());
            NextToken();
            Expect(TToken::RBracket, TokenText + kNoRBracket);
            Expect(TToken::Eq, TokenText + kNoEq);
            Expect(TToken::LParen, TokenText + kNoLParen);
            const int base = Symbols->AllocConstData(n);
            Symbols->AddSymbol(name, TSymKind::Const, TSymType::Array, n, base);
            int i = 0;
            while (Token == TToken::Number || Token == TToken::SQString || Token == TToken::DQString) {
                // Keeps base + i inside the n cells just allocated: with n = 3 a fourth value
                // arrives at i = 3 and raises the error. Fewer than n values are accepted.
                if (i >= n)
                    Error(TokenText + kCount);
                if (Token == TToken::Number)
                    Symbols->SetConstData(base + i, TSymType::Int, NumberValue(TokenText));
                else
                    Symbols->SetConstData(base + i, TSymType::Str, Symbols->AddString(TokenText));
                ++i;
                NextToken();
                if (Token == TToken::Comma)
                    NextToken();
            }
            Expect(TToken::RParen, TokenText + kNoRParen);
            if (Token == TToken::Semicolon)
                NextToken();
        } else if (Token == TToken::Colon) {
            return;
        } else {
            Error(TokenText);
        }
        if (Token == TToken::Semicolon)
            NextToken();
    }
}

void TCompiler::ParseVarSection()
{
    static const std::string kTwice = platform::SJ(" の二重定義です！");
    static const std::string kNeedNumber = platform::SJ(" 数値が必要！");
    static const std::string kNoRBracket = platform::SJ(" ] が無い！");
    NextToken();
    // Only routines have a frame; variables of the program block and of INCLUDE files are global.
    const bool local = blockKind_ == TSymKind::Proc || blockKind_ == TSymKind::Func;
    const TSymKind kind = local ? TSymKind::Stack : TSymKind::Var;
    while (Token == TToken::Name || Token == TToken::NameBracket) {
        const std::string name = TokenText;
        if (Symbols->IsDefined(name, true))
            Error(name + kTwice);
        NextToken();
        if (Token == TToken::LBracket) {
            NextToken();
            if (Token != TToken::Number)
                Error(TokenText + kNeedNumber);
            // A local is measured against the slots of its own frame, a global against all data
            // slots given out so far.
            const int64_t used = local ? localCounter_ : Symbols->NextDataSlot();
            const int32_t n = SlotCount(name, NumberValue(TokenText), used);
            NextToken();
            Expect(TToken::RBracket, TokenText + kNoRBracket);
            Symbols->AddSymbol(name, kind, TSymType::Array, n, localCounter_);
            localCounter_ += n;
        } else {
            const int64_t used = local ? localCounter_ : Symbols->NextDataSlot();
            Symbols->AddSymbol(name, kind, TSymType::Any, SlotCount(name, 1, used), localCounter_);
            localCounter_ += 1;
        }
        if (Token == TToken::Comma || Token == TToken::Semicolon)
            NextToken();
    }
}

// Turns a negative count into 0. Because used is 64 bits wide the sum cannot wrap: 2147483647
// slots after 5 make 2147483652, which is compared as it is. A total equal to the limit still
// passes.
int32_t TCompiler::SlotCount(const std::string& name, int32_t n, int64_t used)
{
    static const std::string kTooLarge = platform::SJ(" はスタックの上限を超えます！");
    const int32_t count = std::max(0, n);
    if (used + count > kStackMaxSlots)
        Error(name + kTooLarge);
    return count;
}

void TCompiler::ParseDefine()
{
    static const std::string kNeedLabel = platform::SJ("ラベル名が必要です");
    static const std::string kTwice = platform::SJ(" の二重定義です！");
    NextToken();
    if (Token != TToken::Name)
        Error(kNeedLabel);
    if (Symbols->IsDefined(TokenText, false))
        Error(TokenText + kTwice);
    // The symbol has no type, size or value; what a #DEFINE records is that the name exists.
    Symbols->AddSymbol(TokenText, TSymKind::Cpp, TSymType::None, 0, 0);
    NextToken();
}

void TCompiler::ParseRoutine()
{
    static const std::string kBadName = platform::SJ(" 名前は定義できません！");
    static const std::string kUsed = platform::SJ(" は既に使われています！");
    static const std::string kEllipsis = platform::SJ("省略形の記述ミス！");
    static const std::string kNeedVar = platform::SJ("変数を記述して下さい");
    static const std::string kSysVar = platform::SJ("システム変数は指定できまへん");
    static const std::string kResultType = platform::SJ("整数か文字列だけ！");
    const TSymKind kind = Token == TToken::Function ? TSymKind::Func : TSymKind::Proc;
    // Routines nest by recursion through ParseBlock, so each level counts against the limit until
    // the Unnest at the end.
    Nest();
    NextToken();
    if (Token != TToken::Name && Token != TToken::NameParen)
        Error(TokenText + kBadName);
    const std::string name = TokenText;
    if (Symbols->IsDefined(name, false))
        Error(TokenText + kUsed);
    // The address is provisional, since nested routines may still emit code ahead of the body;
    // ParseBlock sets the real entry.
    Symbols->AddSymbol(name, kind, TSymType::Name, 0, Here());
    TSymRec* sym = Symbols->LastAdded();
    // Has to precede the arguments and the block, so that their symbols land in this routine's
    // scope and ParseBlock finds the routine as current scope.
    Symbols->SetCurrentScope(sym);
    openRoutines_.push_back(sym);

    if (Token == TToken::NameParen) {
        NextToken(); // "("
        NextToken();
        int index = 0;
        while (Token != TToken::RParen) {
            // Commas are simply passed over, so "(a b)" reads like "(a, b)"; either way a gets
            // index 0 and b index 1.
            if (Token == TToken::Comma) {
                NextToken();
                continue;
            }
            // The scanner delivers "..." as ".." and ".". It must be the last thing before ")" and
            // adds no symbol, so "(a, ...)" declares only a.
            if (Token == TToken::DotDot) {
                NextToken();
                Expect(TToken::Dot, kEllipsis);
                if (Token != TToken::RParen)
                    Error(kEllipsis);
                break;
            }
            if (Token != TToken::Name)
                Error(kNeedVar);
            if (Symbols->IsSystemVar(TokenText))
                Error(kSysVar);
            Symbols->AddSymbol(TokenText, TSymKind::Args, TSymType::Any, 1, index++);
            NextToken();
        }
        NextToken();
    } else {
        NextToken();
    }

    TSymType resultType = TSymType::None;
    if (kind == TSymKind::Func) {
        // A function without a declared type returns an integer; a procedure keeps None.
        resultType = TSymType::Int;
        if (Token == TToken::Colon) {
            NextToken();
            if (Token == TToken::Integer)
                resultType = TSymType::Int;
            else if (Token == TToken::String)
                resultType = TSymType::Str;
            else if (Token == TToken::Boolean)
                resultType = TSymType::Bool;
            else
                Error(kResultType);
            NextToken();
        }
    }
    if (Token == TToken::Semicolon)
        NextToken();
    if (Token == TToken::Export) {
        sym->Export = 1;
        NextToken();
        if (Token == TToken::Semicolon)
            NextToken();
    }
    ParseBlock(kind);
    // Set only now, so while the body is compiled the symbol still has the type Name it was added
    // with.
    sym->Type = resultType;
    sym->Address = BodyStart;
    // Counts from the body's entry, leaving nested routines out: with those at 3 to 19 and the
    // body at 20 to 34 the size is 15.
    sym->Size = Here() - BodyStart;
    if (Token == TToken::Semicolon)
        NextToken();
    // Makes the enclosing scope current again, which the parent's own declarations and entry
    // address depend on.
    Symbols->LeaveScope();
    Unnest();
}
