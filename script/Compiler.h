// Compiler: the one-pass compiler of site scripts, on top of the scanner.
//
// Expressions are parsed into a small tree of TOpNode records (one recursive
// level per priority, see kBinaryRules in CompExpr.cpp), code is generated from
// the tree and the tree is freed. Statements and declarations emit code as they
// are read. Sources: Compiler.cpp (script files, declarations, routines),
// CompExpr.cpp (expressions), CompBuiltin.cpp (built-in calls), CompStmt.cpp
// (statements and loops).
#pragma once

#include "script/SParser.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What a compilation reads from the executor and hands back to it.
struct TCompileUnit {
    std::string_view Source;        // the script text (CR LF line ends)
    TCodeBuffer* Code = nullptr;    // empty beforehand
    TSymManager* Symbols = nullptr; // empty beforehand
    int RunState = 0;               // 1 (step): a BRK before every statement
    std::string LibFolder;          // CP932 script folder ending in a separator

    // Set by a successful Compile.
    int EntryAddress = 0;
    int GlobalSize = 0;
    int CompileLine = 0;
    // The errors inside INCLUDE files, each placed at the file name of its INCLUDE
    // statement; the compile went on behind each. Filled also when Compile raises.
    std::vector<TSyntaxError> IncludeErrors;
};

enum class TNodeKind : uint8_t {
    None = 0,
    Operator = 2, // Left, Right (none for unary); Value = opcode
    Literal = 3,  // Token 8 number, 9/10 string (Value = pool index), 36 range (Value..Extra)
    Cell = 4,     // list cell / later argument: Left = element, Right = next cell
    Symbol = 5,   // Sym
    ArgRef = 6,   // Text = digits, "#" or "%"
    Call = 8,     // Sym (none for built-ins), Extra = TBuiltinId, Left = first argument
    Array = 9,    // Sym; Left = index, none for a whole array
    Capture = 10, // Left = group index; Sym = the "$(" symbol
};

struct TOpNode {
    TOpNode* Next = nullptr; // all nodes of one expression
    TOpNode* Left = nullptr;
    TOpNode* Right = nullptr;
    std::string Text;        // token text; call: name as written (form prefix in Prefix)
    TNodeKind Kind = TNodeKind::None;
    uint8_t Token = 0;
    int32_t Value = 0;
    int32_t Extra = 0;
    TSymRec* Sym = nullptr;  // the symbol of kinds 5, 8, 9, 10
    std::string Prefix;      // argument prefix (form name, field, type letter)
    uint8_t PrefixToken = 0;
    int Depth = 1;           // height of the subtree; code generation recurses this deep

    // A call's built-in; None for a call of a routine.
    TBuiltinId Builtin() const { return static_cast<TBuiltinId>(Extra); }
};

// Nesting limits: deeper input is refused instead of exhausting the stack.
constexpr int kMaxNesting = 200;     // blocks, statements, parentheses, arguments
constexpr int kMaxTreeDepth = 2000;  // operator chains of one expression

// One operand: mode byte and operand field.
struct TOperand {
    uint8_t Mode = 0;
    int32_t N = 0;
};

class TCompiler : public TParser {
public:
    // Compiles unit.Source into unit.Code and unit.Symbols. False when the text
    // does not begin with SCRIPT; the first syntax error outside an INCLUDE file
    // raises ESyntaxError. Nothing is shown.
    bool Compile(TCompileUnit& unit, std::span<const std::string> templateVars = {});

    // Fields of the last block compiled (the program block after Compile).
    int BodyStart = 0;
    int BodyLine = 0;
    int BlockEnd = 0;

private:
    // ---- Script files and declarations (Compiler.cpp).
    void ParseBlock(TSymKind kind);
    void ParseInclude(const std::string& name);
    void ParseConstSection();
    void ParseVarSection();
    void ParseDefine();
    void ParseRoutine();
    void ParseTemplates();
    void AddPredefined(std::span<const std::string> templateVars);

    // ---- Expressions (CompExpr.cpp).
    void CompileExpression(TSymKindSet callable);
    TOpNode* ParseExpression(bool argsAllowed);
    TOpNode* ParseTernary();
    TOpNode* ParseLevel(int level);
    TOpNode* ParseInList();
    TOpNode* ParseFactor();
    TOpNode* ParseFactorNested();
    TOpNode* ParseCall(const std::string& name, TBuiltinId builtinId);
    void ParseArguments(TOpNode* call);
    void GenExpression(TOpNode* node) { GenNode(node, true); }
    void GenNode(TOpNode* node, bool valueNeeded);
    void GenCall(TOpNode* node, bool valueNeeded);
    int PushArgs(TOpNode* call);
    bool LoadOperand(TOpCode op, TOpNode* node);
    bool PushOperand(TOpCode op, TOpNode* node);
    bool SimpleOperand(const TOpNode* node, TOperand& out, bool& emitsNothing) const;
    TOpNode* NewNode(TNodeKind kind);
    void RejectWholeArray(const TOpNode* node);
    void SetDepth(TOpNode* node);
    void Nest();
    void Unnest() { --nesting_; }
    int32_t NumberValue(const std::string& text);
    // A count of n slots that must fit under the stack's limit after `used`.
    int32_t SlotCount(const std::string& name, int32_t n, int64_t used);
    TSymRec* FindName(std::string_view name) const;
    TOperand SymbolOperand(const TSymRec& sym) const;
    void EmitRangeTest(int32_t low, int32_t high);
    void EmitPatternTest(int32_t poolIndex);

    // ---- Built-in calls (CompBuiltin.cpp).
    bool GenBuiltin(bool valueNeeded, TOpNode* call);
    void GenUnaryBuiltin(std::span<TOpNode* const> args, TOpCode op, uint8_t sub, int32_t operand);
    void GenBinaryBuiltin(std::span<TOpNode* const> args, TOpCode op, uint8_t sub);
    void GenPairBuiltin(std::span<TOpNode* const> args, TBuiltinId id, TOpCode op, uint8_t sub);
    void GenTextEditBuiltin(std::span<TOpNode* const> args, uint8_t sub);
    void GenDialogBuiltin(std::span<TOpNode* const> args, uint8_t sub);
    bool GenVarBuiltin(TOpNode* call, std::span<TOpNode* const> args, TBuiltinId id);
    bool GenWebBuiltin(TOpNode* call, std::span<TOpNode* const> args, TBuiltinId id);
    TOperand VarOperand(const TOpNode* node, const char* missingMessage = nullptr);
    void PushValue(TOpNode* node);
    void GenIntoB(TOpNode* node); // PUSH &A; node; LDD &B, &A; POP &A
    int32_t FieldNumber(const TOpNode* cell);

    // ---- Statements (CompStmt.cpp).
    void ParseStatementOrBlock(int context);
    void ParseStatement(int context);
    void ParseBraces(TToken closing, int context);
    void ParseConditional(int context);
    void ParseSectionUntilEnd(int context);
    void ParseAssignOrRead(int context);
    void ParseArrayStatement();
    void ParseIf(int context);
    void ParseCase(int context);
    TOperand LoopVarOperand();
    void ParseFor(int context);
    void ParseWhile(int context);
    void ParseRepeat(int context);
    void ParseForEach(int context);
    void ParseListFunction();
    TOperand ListVarOperand();
    void EmitExit(int context);
    void EmitLoopControl(int context, int breakTarget, int nextTarget);
    void StepBreak();

    // ---- Emitter shorthands.
    int Op2(TOpCode op, TRegister r, TOperand src, uint8_t inc = 0);
    int Op1(TOpCode op, TOperand dst);
    int SubOp(TOpCode op, uint8_t sub, TOperand src = {}, uint8_t inc = 0);
    int Jump(TOpCode op, int32_t target);
    int Branch(TCondCode cond, int32_t target);
    void Patch(int address, int32_t target) { Code->At(address).Operand = target; }
    int Here() const { return Code->Count(); }

    // ---- State of one compilation.
    TCompileUnit* unit_ = nullptr;
    TSymKind blockKind_ = TSymKind::Scr;     // kind of the block being compiled
    int localCounter_ = 1;                   // next local slot of the block
    TSymKindSet callable_ = 0;               // routines an expression may call
    int nesting_ = 0;
    std::vector<std::unique_ptr<TOpNode>> nodes_; // the tree being built
    TOpNode* lastNode_ = nullptr;
    // Calls to routines whose entry is not known yet (a nested routine calling its
    // parent): the CALL addresses to patch when the body starts.
    std::unordered_map<TSymRec*, std::vector<int>> pendingCalls_;
    std::vector<TSymRec*> openRoutines_;
};
