// CompStmt: statements and control flow.
//
// Every loop emits a control table at its context address C: C is the BREAK
// target (jump to the end), C+1 the NEXT target, C+2 the EXIT target (pops the
// loop's frame, then leaves through the enclosing loop's C+2 or the routine's
// exit). The loop frame is made by SAVE &FPP: &FPP[0] counts the passes ($%),
// &FPP[1] holds a FOR loop's end value.
#include "script/Compiler.h"

#include "platform/Text.h"

namespace {

// The four helpers differ only in addressing mode: the number itself, a register, the cell at
// address n, or the cell n places from where a register points. AbsOp and ImmOp take the same
// argument type, so swapping them still compiles: ImmOp(2) is the value 2, AbsOp(2) the contents
// of cell 2.
constexpr TOperand ImmOp(int32_t n) { return {MakeMode(TAddrMode::Imm), n}; }
constexpr TOperand RegOp(TRegister r) { return {MakeMode(TAddrMode::Reg, r), 0}; }
constexpr TOperand AbsOp(int32_t n) { return {MakeMode(TAddrMode::Abs), n}; }
constexpr TOperand AtOp(TRegister r, int32_t n) { return {MakeMode(TAddrMode::RegOfs, r), n}; }

constexpr int32_t kLoopVarSlot = 2; // $!, saved around FOREACH
// Passed where a call stands alone as a statement, so a procedure is acceptable. Where a value is
// needed the parser passes KindBit(TSymKind::Func) alone.
constexpr TSymKindSet kCallStatement = KindBit(TSymKind::Proc) | KindBit(TSymKind::Func);

// ParseRepeat depends on this test to finish. ParseStatementOrBlock returns on each of these
// tokens without reading on, so a REPEAT body lacking its UNTIL would otherwise loop forever at
// the same token.
bool EndsSection(TToken t)
{
    return t == TToken::Eof || t == TToken::RBrace || t == TToken::End || t == TToken::DirElse ||
           t == TToken::EndIf;
}

} // namespace

void TCompiler::StepBreak()
{
    // END is skipped because ParseStatement is also entered on the token that closes a BEGIN
    // block, where no statement follows.
    if (unit_->RunState == 1 && Token != TToken::End)
        Op1(TOpCode::BRK, ImmOp(TokenLine));
}

// context is the control table address of the innermost loop, or 0 outside loops. It is handed
// down unchanged through blocks, IF and CASE, so a BREAK nested in them still reaches the right
// table.
void TCompiler::ParseStatementOrBlock(int context)
{
    Nest();
    switch (Token) {
    case TToken::LBrace: ParseBraces(TToken::RBrace, context); break;
    case TToken::Begin: ParseBraces(TToken::End, context); break;
    case TToken::IfDef:
    case TToken::IfNDef: ParseConditional(context); break;
    // Left unread so that the loop in ParseSectionUntilEnd sees the directive and stops.
    case TToken::DirElse:
    case TToken::EndIf: break;
    default: ParseStatement(context); break;
    }
    Unnest();
}

void TCompiler::ParseBraces(TToken closing, int context)
{
    static const std::string kMismatch = platform::SJ("ブロック終端不一致");
    // Each pass first drops the current token: the opening brace or BEGIN at the start, afterwards
    // the separator on which the last statement stopped. An empty block works because
    // ParseStatement returns at once on the closing token.
    do {
        NextToken();
        ParseStatementOrBlock(context);
    } while (Token != closing && Token != TToken::Eof);
    Expect(closing, kMismatch);
}

// Statements as in a block, up to #ELSE, #ENDIF or the end of the text.
void TCompiler::ParseSectionUntilEnd(int context)
{
    // Entered with the token before the section still current, either the tested label or #ELSE,
    // which the first NextToken drops.
    do {
        NextToken();
        ParseStatementOrBlock(context);
    } while (Token != TToken::DirElse && Token != TToken::EndIf && Token != TToken::Eof);
    if (Token == TToken::Semicolon)
        NextToken();
}

// Chooses a section while parsing, so the rejected one is only tokenized: it emits no code and
// declares no variables. On return #ENDIF is still the current token.
void TCompiler::ParseConditional(int context)
{
    static const std::string kNeedLabel = platform::SJ("ラベル名が必要です");
    static const std::string kNotLabel = platform::SJ(" はラベル名ではありません！");
    static const std::string kMismatch = platform::SJ("ブロック終端不一致");
    const bool ifdef = Token == TToken::IfDef;
    NextToken();
    if (Token != TToken::Name)
        Error(kNeedLabel);
    // Only a symbol of kind Cpp counts as a label. A name already used for a variable or routine
    // is an error for both directives, rather than being treated as defined or undefined.
    const TSymRec* sym = FindName(TokenText);
    if (sym && sym->Kind != TSymKind::Cpp)
        Error(TokenText + kNotLabel);
    const bool holds = ifdef ? sym != nullptr : sym == nullptr;
    auto skipTo = [this](bool stopAtElse) {
        while (Token != TToken::EndIf && Token != TToken::Eof && !(stopAtElse && Token == TToken::DirElse))
            NextToken();
    };
    if (holds) {
        ParseSectionUntilEnd(context);
        // The accepted section may have stopped at #ELSE, in which case everything up to #ENDIF is
        // passed over.
        skipTo(false);
    } else {
        NextToken();
        skipTo(true);
        if (Token == TToken::DirElse)
            ParseSectionUntilEnd(context);
    }
    // Reached with another token when the text ends early or when a second #ELSE follows the
    // first.
    if (Token != TToken::EndIf)
        Error(kMismatch);
}

void TCompiler::EmitExit(int context)
{
    // Zero can mean "no loop" because every loop emits at least its SAVE before its table, so no
    // table starts at address 0. Inside a loop the jump goes to that loop's EXIT entry, which pops
    // the frame before going further out.
    if (context != 0) {
        Jump(TOpCode::JMP, context + 2);
        return;
    }
    switch (blockKind_) {
    case TSymKind::Func:
        // The result lives in the frame addressed by CPP, so it must be loaded into A before REST
        // restores CPP. The remaining steps are the same as for a procedure.
        Op2(TOpCode::LDD, TRegister::A, AtOp(TRegister::CPP, kFrameResult));
        [[fallthrough]];
    case TSymKind::Proc:
        Op1(TOpCode::REST, RegOp(TRegister::CPP));
        Code->EmitOp(TOpCode::RET);
        return;
    default: Code->EmitOp(TOpCode::HALT); return;
    }
}

void TCompiler::ParseStatement(int context)
{
    static const std::string kOutside = platform::SJ("ループ外です");
    static const std::string kSyntax = platform::SJ("文法エラー");
    StepBreak();
    switch (Token) {
    case TToken::Eof:
    case TToken::RBrace:
    case TToken::End: return;
    case TToken::Semicolon: NextToken(); return;
    case TToken::Name: ParseAssignOrRead(context); return;
    case TToken::NameBracket: ParseArrayStatement(); return;
    case TToken::NameParen: CompileExpression(kCallStatement); return;
    case TToken::Builtin:
        // These two are registers that can be assigned as well as read, so they are handled before
        // the general builtin call. Only := or a semicolon may follow the name; the plain form
        // leaves the value in A.
        if (BuiltinId == TBuiltinId::AtHttpAgent || BuiltinId == TBuiltinId::AtHttpRefer) {
            const TRegister reg = BuiltinId == TBuiltinId::AtHttpAgent ? TRegister::AGN : TRegister::REF;
            const std::string name = TokenText;
            NextToken();
            if (Token == TToken::Assign) {
                NextToken();
                CompileExpression(KindBit(TSymKind::Func));
                Op2(TOpCode::STD, TRegister::A, RegOp(reg));
                return;
            }
            if (Token != TToken::Semicolon)
                Error(name + platform::SJ(" の呼出しエラー"));
            Op2(TOpCode::LDD, TRegister::A, RegOp(reg));
            return;
        }
        CompileExpression(kCallStatement);
        return;
    case TToken::If: ParseIf(context); return;
    case TToken::Case: ParseCase(context); return;
    case TToken::For: ParseFor(context); return;
    case TToken::While: ParseWhile(context); return;
    case TToken::Repeat: ParseRepeat(context); return;
    case TToken::ForEach: ParseForEach(context); return;
    case TToken::Break:
    case TToken::Next:
        // With context 0 the jump would go to address 0 or 1 of the program instead of a control
        // table.
        if (context == 0)
            Error(kOutside);
        Jump(TOpCode::JMP, Token == TToken::Break ? context : context + 1);
        NextToken();
        return;
    case TToken::Exit:
    case TToken::Return:
        EmitExit(context);
        NextToken();
        return;
    case TToken::Halt:
        Code->EmitOp(TOpCode::HALT);
        NextToken();
        return;
    default: Error(kSyntax);
    }
}

void TCompiler::ParseAssignOrRead(int context)
{
    static const std::string kNotFunction = platform::SJ("関数以外では使用不可");
    static const std::string kNotVariable = platform::SJ("変数以外には代入できません");
    static const std::string kPlace1 = platform::SJ("不正な位置に変数 ");
    static const std::string kPlace2 = platform::SJ(" があります");
    (void)context;
    // Copied because NextToken replaces TokenText, and the name is still needed for the error
    // message at the end.
    const std::string name = TokenText;
    TSymRec* sym = FindName(name);
    // A routine name without parentheses is a call, so the token is left unread for
    // CompileExpression to start on.
    if (sym && (sym->Kind == TSymKind::Proc || sym->Kind == TSymKind::Func)) {
        CompileExpression(kCallStatement);
        return;
    }
    // The first use of an unknown name declares it as a string variable, even when the statement
    // only reads it.
    if (!sym)
        sym = Symbols->FindOrAdd(name, TSymKind::Var, TSymType::Str);
    NextToken();
    if (Token == TToken::Assign) {
        if (sym->Kind == TSymKind::Result) {
            // The result symbol can be assigned only while a function body is being compiled,
            // since only EmitExit's function case loads it back.
            if (blockKind_ != TSymKind::Func)
                Error(kNotFunction);
        } else if (sym->Kind != TSymKind::Var && sym->Kind != TSymKind::Stack && sym->Kind != TSymKind::Args) {
            Error(kNotVariable);
        }
        NextToken();
        CompileExpression(KindBit(TSymKind::Func));
        // sym is held across CompileExpression, so a record must keep its address while the
        // expression is being parsed.
        Op2(TOpCode::STD, TRegister::A, SymbolOperand(*sym));
        return;
    }
    if (Token == TToken::Semicolon) {
        Op2(TOpCode::LDD, TRegister::A, SymbolOperand(*sym));
        return;
    }
    Error(kPlace1 + name + kPlace2);
}

void TCompiler::ParseArrayStatement()
{
    static const std::string kNoArray = platform::SJ(" 未定義配列は使えません");
    static const std::string kCloseBracket = platform::SJ("閉じ括弧 ]");
    static const std::string kNotVariable = platform::SJ("変数以外には代入できません");
    static const std::string kPlace1 = platform::SJ("不正な位置に変数 ");
    static const std::string kPlace2 = platform::SJ(" があります");
    const std::string name = TokenText;
    TSymRec* sym = FindName(name);
    if (!sym || sym->Type != TSymType::Array)
        Error(name + kNoArray);
    NextToken(); // "["
    NextToken();
    CompileExpression(KindBit(TSymKind::Func));
    if (Token != TToken::RBracket)
        Error(kCloseBracket + TokenText);
    // The index is in A. Locals and arguments lie relative to a frame register, so the base is
    // formed first and the index added to it. Other arrays have a fixed address, and one LEA does
    // both: address 40 with index 3 gives IX = 43.
    if (sym->Kind == TSymKind::Stack) {
        Op2(TOpCode::LEA, TRegister::IX, AtOp(TRegister::CPP, sym->Address));
        Op2(TOpCode::ADD, TRegister::IX, RegOp(TRegister::A));
    } else if (sym->Kind == TSymKind::Args) {
        Op2(TOpCode::LEA, TRegister::IX, AtOp(TRegister::BPP, sym->Address));
        Op2(TOpCode::ADD, TRegister::IX, RegOp(TRegister::A));
    } else {
        Op2(TOpCode::LEA, TRegister::IX, AtOp(TRegister::A, sym->Address));
    }
    // The element address is saved on the stack because compiling the right-hand side may emit
    // code that changes IX, for example another array access.
    Op1(TOpCode::PUSH, RegOp(TRegister::IX));
    NextToken();
    if (Token == TToken::Assign) {
        if (sym->Kind != TSymKind::Var)
            Error(kNotVariable);
        NextToken();
        CompileExpression(KindBit(TSymKind::Func));
    } else if (Token != TToken::Semicolon) {
        Error(kPlace1 + name + kPlace2);
    }
    Op1(TOpCode::POP, RegOp(TRegister::IX));
    Op2(TOpCode::STD, TRegister::A, AtOp(TRegister::IX, 0));
}

void TCompiler::ParseIf(int context)
{
    static const std::string kBadCondition = platform::SJ("不正な条件式");
    NextToken();
    CompileExpression(KindBit(TSymKind::Func));
    if (Token != TToken::Then)
        Error(kBadCondition);
    // The test masks A with all bits set, so EQ means zero, that is, false, and the branch skips
    // the THEN part. Its target 0 is a placeholder until Patch fills it in.
    Op2(TOpCode::TST, TRegister::A, ImmOp(-1));
    const int toFalse = Branch(TCondCode::EQ, 0);
    NextToken();
    ParseStatementOrBlock(context);
    if (Token == TToken::Else) {
        // This jump ends the THEN part and must be emitted before toFalse is patched; otherwise a
        // false condition would land on the jump and skip the ELSE part too.
        const int toEnd = Jump(TOpCode::JMP, 0);
        Patch(toFalse, Here());
        NextToken();
        ParseStatementOrBlock(context);
        Patch(toEnd, Here());
    } else if (Token == TToken::Elsif) {
        const int toEnd = Jump(TOpCode::JMP, 0);
        Patch(toFalse, Here());
        Nest();
        // ELSIF is compiled as a nested IF: ParseIf drops the current token whether it is IF or
        // ELSIF. The call bypasses ParseStatementOrBlock, so it needs its own Nest and Unnest
        // pair.
        ParseIf(context);
        Unnest();
        Patch(toEnd, Here());
    } else {
        Patch(toFalse, Here());
    }
}

// The selector stays in A while the labels are tested one after another. An alternative's body may
// change A freely, because a jump to the end follows it and no further label is tested.
void TCompiler::ParseCase(int context)
{
    static const std::string kNeedOf = platform::SJ("OF が必要です");
    static const std::string kNeedEnd = platform::SJ("END が必要です");
    static const std::string kNotConst = platform::SJ("定数ではありません");
    static const std::string kDigit = platform::SJ("数字が必要です");
    NextToken();
    CompileExpression(KindBit(TSymKind::Func));
    Expect(TToken::Of, kNeedOf);
    std::vector<int> toEnd;
    while (Token != TToken::End && Token != TToken::Else) {
        std::vector<int> hits;
        while (Token != TToken::Colon) {
            if (Token == TToken::Comma) {
                NextToken();
                continue;
            }
            if (Token == TToken::Number) {
                const int32_t low = NumberValue(TokenText);
                NextToken();
                if (Token == TToken::DotDot) {
                    NextToken();
                    if (Token != TToken::Number)
                        Error(kDigit);
                    EmitRangeTest(low, NumberValue(TokenText));
                    NextToken();
                } else {
                    Op2(TOpCode::CMP, TRegister::A, ImmOp(low));
                }
            } else if (Token == TToken::SQString) {
                EmitPatternTest(Symbols->AddString(TokenText));
                NextToken();
            } else {
                Error(kNotConst);
            }
            // Both kinds of number test and the pattern test must report a match as EQ, so that
            // one branch serves them all.
            hits.push_back(Branch(TCondCode::EQ, 0));
        }
        // hits.back() is undefined on an empty vector, so an alternative without labels has to
        // stop here.
        if (hits.empty())
            Error(kNotConst);
        const int last = hits.back();
        hits.pop_back();
        // The last label's branch is inverted: a miss skips the body and a hit falls into it. For
        // "1, 3..5, 7:" the tests of 1 and 3..5 branch on EQ to the body, while the test of 7
        // branches on NE to the next alternative.
        Code->At(last).Opr1 = static_cast<uint8_t>(TCondCode::NE);
        for (int at : hits)
            Patch(at, Here());
        NextToken(); // ":"
        ParseStatementOrBlock(context);
        if (Token == TToken::Semicolon)
            NextToken();
        toEnd.push_back(Jump(TOpCode::JMP, 0));
        Patch(last, Here());
    }
    if (Token == TToken::Else) {
        do {
            NextToken();
            ParseStatementOrBlock(context);
        } while (Token == TToken::Semicolon);
    }
    Expect(TToken::End, kNeedEnd);
    for (int at : toEnd)
        Patch(at, Here());
}

// The control table's BREAK, NEXT and EXIT entries; the loop's frame is popped
// on EXIT before leaving further.
void TCompiler::EmitLoopControl(int context, int breakTarget, int nextTarget)
{
    // Callers patch control and control + 1, so these two jumps must stay first, in this order,
    // and take one instruction each. A target of 0 is a placeholder the caller has to patch.
    Jump(TOpCode::JMP, breakTarget);
    Jump(TOpCode::JMP, nextTarget);
    Op1(TOpCode::REST, RegOp(TRegister::FPP));
    // context is the enclosing loop's, not this one's. Leaving a function from two nested loops
    // therefore runs the inner REST, the outer REST, and then the function's own exit.
    EmitExit(context);
}

// The name after FOR or FOREACH, made a variable when it is new; the token after it
// is read.
TOperand TCompiler::LoopVarOperand()
{
    static const std::string kNeedVar = platform::SJ("変数が必要です");
    NextToken();
    if (Token != TToken::Name)
        Error(kNeedVar);
    // The check above means ListVarOperand cannot return its "no variable" operand here.
    return ListVarOperand();
}

void TCompiler::ParseFor(int context)
{
    static const std::string kNeedAssign = platform::SJ(":= が必要です");
    static const std::string kNeedTo = platform::SJ("TO または DOWNTO が必要です");
    static const std::string kNeedDo = platform::SJ("DO が必要です");
    const TOperand var = LoopVarOperand();
    Expect(TToken::Assign, kNeedAssign);
    CompileExpression(KindBit(TSymKind::Func));
    // The start value is stored before the end expression is compiled, so that expression sees it:
    // FOR i := 1 TO i + 2 ends at 3.
    Op2(TOpCode::STD, TRegister::A, var);
    if (Token != TToken::To && Token != TToken::DownTo)
        Error(kNeedTo);
    const bool up = Token == TToken::To;
    NextToken();
    CompileExpression(KindBit(TSymKind::Func));
    if (Token != TToken::Do)
        Error(kNeedDo);
    Op2(TOpCode::SAVE, TRegister::FPP, ImmOp(2));
    // The end value is computed once and kept in the frame, so changing its variables in the body
    // has no effect on the limit. A must survive the SAVE just above.
    Op2(TOpCode::STD, TRegister::A, AtOp(TRegister::FPP, 1));
    Op1(TOpCode::CLR, AtOp(TRegister::FPP, 0));
    const int loop = Op2(TOpCode::LDD, TRegister::A, var);
    Op2(TOpCode::CMP, TRegister::A, AtOp(TRegister::FPP, 1));
    // The test comes before the body, so FOR i := 5 TO 3 runs no pass and leaves i at 5. After a
    // full run of 1 TO 3, i is 4.
    const int toEnd = Branch(up ? TCondCode::GT : TCondCode::LT, 0);
    // Jumps over the control table, which is emitted before the body because the body needs its
    // address as context.
    const int toBody = Jump(TOpCode::JMP, 0);
    const int control = Here();
    EmitLoopControl(context, 0, 0);
    Patch(toBody, Here());
    NextToken();
    ParseStatementOrBlock(control);
    const int step = Op1(up ? TOpCode::INC : TOpCode::DEC, var);
    Op1(TOpCode::INC, AtOp(TRegister::FPP, 0));
    Jump(TOpCode::JMP, loop);
    const int end = Op1(TOpCode::REST, RegOp(TRegister::FPP));
    Patch(toEnd, end);
    Patch(control, end);
    // NEXT lands on the step, so the variable and the pass count both advance before the end test.
    Patch(control + 1, step);
}

void TCompiler::ParseWhile(int context)
{
    static const std::string kNeedDo = platform::SJ("DO が必要です");
    Op2(TOpCode::SAVE, TRegister::FPP, ImmOp(1));
    Op1(TOpCode::CLR, AtOp(TRegister::FPP, 0));
    // Taken after SAVE and CLR, so that repeating the loop neither makes another frame nor resets
    // the pass count.
    const int top = Here();
    NextToken();
    CompileExpression(KindBit(TSymKind::Func));
    if (Token != TToken::Do)
        Error(kNeedDo);
    Op2(TOpCode::TST, TRegister::A, ImmOp(-1));
    // A true condition jumps over the table. A false one falls through into the table's first
    // entry, the BREAK jump, and so leaves the loop without a separate branch.
    const int toBody = Branch(TCondCode::NE, 0);
    const int control = Here();
    EmitLoopControl(context, 0, 0);
    Patch(toBody, Here());
    NextToken();
    ParseStatementOrBlock(control);
    const int step = Op1(TOpCode::INC, AtOp(TRegister::FPP, 0));
    Jump(TOpCode::JMP, top);
    const int end = Op1(TOpCode::REST, RegOp(TRegister::FPP));
    Patch(control, end);
    Patch(control + 1, step);
}

void TCompiler::ParseRepeat(int context)
{
    static const std::string kNeedUntil = platform::SJ("UNTIL <式> が必要です");
    Op2(TOpCode::SAVE, TRegister::FPP, ImmOp(1));
    Op1(TOpCode::CLR, AtOp(TRegister::FPP, 0));
    const int toBody = Jump(TOpCode::JMP, 0);
    const int control = Here();
    EmitLoopControl(context, 0, 0);
    const int body = Here();
    Patch(toBody, body);
    NextToken();
    while (Token != TToken::Until) {
        if (EndsSection(Token))
            Error(kNeedUntil);
        ParseStatementOrBlock(control);
        if (Token == TToken::Semicolon)
            NextToken();
    }
    // NEXT is patched to this point, so it still evaluates the UNTIL condition and counts the
    // pass.
    const int cond = Here();
    if (unit_->RunState == 1)
        Op1(TOpCode::BRK, ImmOp(TokenLine));
    NextToken();
    CompileExpression(KindBit(TSymKind::Func));
    // The condition is computed before the count goes up, so $% is 0 in the first UNTIL test. TST
    // comes after INC so that nothing stands between the test and its branch.
    Op1(TOpCode::INC, AtOp(TRegister::FPP, 0));
    Op2(TOpCode::TST, TRegister::A, ImmOp(-1));
    Branch(TCondCode::EQ, body);
    const int end = Op1(TOpCode::REST, RegOp(TRegister::FPP));
    Patch(control, end);
    Patch(control + 1, cond);
}

TOperand TCompiler::ListVarOperand()
{
    // AbsOp(0) stands for "no variable given", the same default ParseListFunction uses, and the
    // token is left unread.
    if (Token != TToken::Name)
        return AbsOp(0);
    TSymRec* sym = FindName(TokenText);
    if (!sym)
        sym = Symbols->FindOrAdd(TokenText, TSymKind::Var, TSymType::Str);
    NextToken();
    return SymbolOperand(*sym);
}

// Compiles the list source of a FOREACH. Arguments are placed in A, then B, then IX before the
// LIST instruction. Each expression delivers its value in A, so earlier arguments wait on the
// stack while later ones are compiled.
void TCompiler::ParseListFunction()
{
    static const std::string kBadList = platform::SJ("リスト関数が正しくありません");
    static const std::string kOpen = platform::SJ("[ が必要です");
    static const std::string kClose = platform::SJ("] が必要です");
    static const std::string kFewArgs = platform::SJ("引数が足りません");
    static const std::string kParam = platform::SJ("パラメータエラー");
    static const std::string kFormName = platform::SJ("フォーム名が必要");
    static const std::string kSeparator = platform::SJ("区切り文字エラー");
    using B = TBuiltinId;
    // This relies on the order of TBuiltinId: the list builtins must be contiguous from AtClip to
    // AtFileList. One added inside that range without its own case would be compiled by the
    // default branch as @FILELIST.
    if (Token != TToken::Builtin || BuiltinId < B::AtClip || BuiltinId > B::AtFileList)
        Error(kBadList);
    const B id = BuiltinId;
    NextToken();
    Expect(TToken::LBracket, kOpen);
    const TSymKindSet func = KindBit(TSymKind::Func);
    auto list = [this](TListOp op, TOperand var = {}) { SubOp(TOpCode::LIST, static_cast<uint8_t>(op), var); };
    switch (id) {
    case B::AtClip: { // template [, var]
        const TSymRec* sym = Token == TToken::Name ? FindName(TokenText) : nullptr;
        // A constant of type Name is loaded directly as a string operand; anything else is
        // compiled as an ordinary expression.
        if (sym && sym->Kind == TSymKind::Const && sym->Type == TSymType::Name) {
            Op2(TOpCode::LDD, TRegister::A, {MakeMode(TAddrMode::Str), sym->Address});
            NextToken();
        } else {
            CompileExpression(func);
        }
        TOperand var = AbsOp(0);
        if (Token == TToken::Comma) {
            NextToken();
            var = ListVarOperand();
        }
        list(TListOp::ARAY, var);
        break;
    }
    case B::AtIndexLink:
    case B::AtImgSrc:
    case B::AtReadLink:
    case B::AtFormItems: { // text [, var] [, base]
        std::string prefix;
        if (id == B::AtFormItems && Token == TToken::Name) {
            // Looks ahead in the source text without reading a token. Once the name had been
            // consumed, CompileExpression could no longer start from it if no "::" followed.
            size_t i = Cursor;
            while (i < Source.size() && (Source[i] == ' ' || Source[i] == '\t')) ++i;
            if (Source.substr(i, 2) == "::") {
                prefix = TokenText;
                NextToken();
                Expect(TToken::DoubleColon, kSeparator);
                if (prefix.empty())
                    Error(kFormName);
            }
        }
        CompileExpression(func);
        if (!prefix.empty()) {
            // The prefix is the left operand, so the sum is formed in B and then moved to A, where
            // the LIST operation takes its text.
            Op2(TOpCode::LDD, TRegister::B, {MakeMode(TAddrMode::Str), Symbols->AddString(prefix + "::")});
            Op2(TOpCode::ADD, TRegister::B, RegOp(TRegister::A));
            Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::B));
        }
        TOperand var = AbsOp(0);
        bool base = false;
        if (Token == TToken::Comma) {
            NextToken();
            if (Token == TToken::Name)
                var = ListVarOperand();
            // For "text, x]" the bracket follows the variable and no base is compiled. For "text,
            // x, base]" the current token is the second comma, which NextToken drops before the
            // base expression.
            if (Token != TToken::RBracket) {
                NextToken();
                base = true;
                Op1(TOpCode::PUSH, RegOp(TRegister::A));
                CompileExpression(func);
                Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
                Op1(TOpCode::POP, RegOp(TRegister::A));
            }
        }
        // Without an explicit base the current URL register is used, so B is set on both paths.
        if (!base)
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::URL));
        const TListOp op = id == B::AtIndexLink ? TListOp::LNKS
                           : id == B::AtReadLink ? TListOp::LNK2
                           : id == B::AtImgSrc   ? TListOp::IMG
                                                 : TListOp::FORM;
        list(op, var);
        break;
    }
    case B::AtWrapStr: { // a, b [, var]
        CompileExpression(func);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        Expect(TToken::Comma, kFewArgs);
        CompileExpression(func);
        Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        Op1(TOpCode::POP, RegOp(TRegister::A));
        TOperand var = AbsOp(0);
        if (Token == TToken::Comma) {
            NextToken();
            var = ListVarOperand();
        }
        list(TListOp::WRPS, var);
        break;
    }
    case B::AtSplit: { // delimiter [, text]
        CompileExpression(func);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        if (Token == TToken::Comma) {
            NextToken();
            CompileExpression(func);
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        } else {
            // Here AbsOp(0) is an operand that is read: with no text argument, B gets the contents
            // of cell 0.
            Op2(TOpCode::LDD, TRegister::B, AbsOp(0));
        }
        Op1(TOpCode::POP, RegOp(TRegister::A));
        list(TListOp::SPLT);
        break;
    }
    case B::AtTopics:
    case B::AtRecords:
    case B::AtLines:
    case B::AtCsv: {
        CompileExpression(func);
        list(id == B::AtTopics    ? TListOp::TPIC
             : id == B::AtRecords ? TListOp::RECD
             : id == B::AtLines   ? TListOp::LINE
                                  : TListOp::CSV);
        break;
    }
    default: { // @FILELIST a, b [, c]
        CompileExpression(func);
        if (Token != TToken::Comma)
            Error(kParam);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        NextToken();
        CompileExpression(func);
        if (Token == TToken::Comma) {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            NextToken();
            CompileExpression(func);
            Op2(TOpCode::LDD, TRegister::IX, RegOp(TRegister::A));
            // The pops run in reverse order of the pushes: the second argument returns to B, then
            // the first to A.
            Op1(TOpCode::POP, RegOp(TRegister::B));
            Op1(TOpCode::POP, RegOp(TRegister::A));
        } else {
            // IX is cleared when the third argument is absent, so the LIST operation does not see
            // a leftover value.
            Op1(TOpCode::CLR, RegOp(TRegister::IX));
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
            Op1(TOpCode::POP, RegOp(TRegister::A));
        }
        list(TListOp::FLST);
        break;
    }
    }
    Expect(TToken::RBracket, kClose);
}

void TCompiler::ParseForEach(int context)
{
    static const std::string kNeedIn = platform::SJ("IN が必要です");
    static const std::string kNeedDo = platform::SJ("DO が必要です");
    const TOperand var = LoopVarOperand();
    Expect(TToken::In, kNeedIn);
    // LNK and the $! cell are saved so that a nested FOREACH gives them back to the outer loop.
    // They are pushed before the frame is made, and both ways out pop them in reverse order.
    Op1(TOpCode::PUSH, RegOp(TRegister::LNK));
    Op1(TOpCode::PUSH, AbsOp(kLoopVarSlot));
    Op2(TOpCode::SAVE, TRegister::FPP, ImmOp(1));
    Op1(TOpCode::CLR, AtOp(TRegister::FPP, 0));
    // Compiled after SAVE and CLR, so $% inside the list arguments is already this loop's 0. In a
    // FOR loop the bounds still see the outer loop's count.
    ParseListFunction();
    if (Token != TToken::Do)
        Error(kNeedDo);
    const uint8_t expn = static_cast<uint8_t>(TListOp::EXPN), remv = static_cast<uint8_t>(TListOp::REMV);
    // Stores the list result in the $! cell. The loop jumps back to the next instruction, so this
    // runs once per FOREACH. Its address s is the operand of the EXPN and REMV operations, which
    // ties them to this loop.
    const int s = Op2(TOpCode::STD, TRegister::A, AbsOp(kLoopVarSlot));
    // When the branch is taken it goes to the body. Otherwise control falls into the BREAK entry
    // right below and the loop ends.
    const int loop = Branch(TCondCode::FRP, 0);
    const int control = Here();
    // The table is written out instead of using EmitLoopControl because EXIT must also remove the
    // list and restore $! and LNK. NEXT needs no later patch, since there is no step code and it
    // can return straight to the branch.
    Jump(TOpCode::JMP, 0);    // BREAK
    Jump(TOpCode::JMP, loop); // NEXT
    Op1(TOpCode::REST, RegOp(TRegister::FPP));
    Code->EmitOp1(TOpCode::LIST, remv, s);
    Op1(TOpCode::POP, AbsOp(kLoopVarSlot));
    Op1(TOpCode::POP, RegOp(TRegister::LNK));
    EmitExit(context);
    Patch(loop, Here());
    Code->EmitOp1(TOpCode::LIST, expn, s);
    Op2(TOpCode::STD, TRegister::A, var);
    Op1(TOpCode::INC, AtOp(TRegister::FPP, 0));
    NextToken();
    // loop + 1 is the same address as control, which holds only while Branch emits exactly one
    // instruction.
    ParseStatementOrBlock(loop + 1);
    Jump(TOpCode::JMP, loop);
    // Reached by BREAK and when the list runs out. The cleanup repeats that of the EXIT entry, so
    // a change to one must be made to the other.
    const int end = Op1(TOpCode::REST, RegOp(TRegister::FPP));
    Code->EmitOp1(TOpCode::LIST, remv, s);
    Op1(TOpCode::POP, AbsOp(kLoopVarSlot));
    Op1(TOpCode::POP, RegOp(TRegister::LNK));
    Patch(control, end);
}
