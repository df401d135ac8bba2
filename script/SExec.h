// SExec: TExecManager, one loaded script and the virtual machine that runs it: the
// value stack, registers, operand access, the run loop with its breakpoints, the
// host call-in and every instruction; the library instructions live in ExecFStr,
// ExecList, ExecBuiltin, ExecWin, ExecXBuiltin and ExecHttp.
//
// Every slot, code address and text index a script forms is checked: a bad one ends
// the run with EExecError, never a read or write outside the machine's arrays.
#pragma once

#include "common/RegExpr.h"
#include "common/VarMgr.h"
#include "platform/Errors.h"
#include "script/CodeDefs.h"
#include "script/Compiler.h"
#include "script/FileAccess.h"
#include "script/SymMgr.h"
#include "script/TypeDefs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TIEHTTP;
class THTMLParse;
class TNKFClass;
namespace platform {
class ProcessStarter;
class UIServices;
}

enum class TRunState : uint8_t {
    rsRun = 0,     // until the end, a breakpoint or a stop
    rsStep = 1,    // until another source line or a BRK
    rsTrace = 2,   // one instruction
    rsEnded = 3,   // HALT, the last instruction, or a skip
    rsStopped = 4, // stopped from outside
    rsBreak = 5,   // the loop stopped at a breakpoint
};

// A run that a script made fail: a slot, code address or text index outside the
// machine, or a library error of the machine's own.
class EExecError : public platform::Exception {
public:
    using Exception::Exception;
};

// What the machine asks of its owner (the script manager): folders, versions and
// the host's data and window events. An event that is empty is not assigned.
class TExecOwner {
public:
    virtual ~TExecOwner() = default;
    virtual std::string HostFolder(THostFolder which) const = 0;
    virtual int32_t HostVersion() const = 0;
    // The character-code converter of the built-in NKF; none: text unchanged.
    virtual TNKFClass* Converter() { return nullptr; }
    // Where the file built-ins may reach; none: names are used as they stand.
    virtual TFileAccess* FileAccess() { return nullptr; }

    std::function<void(int field, TValue& value)> OnGetData;       // fills value
    std::function<void(int field, const TValue& value)> OnPutData;
    std::function<int32_t(int request, const TValue& value)> OnDataCtrl;
    std::function<void(int32_t command)> OnWindowCtrl;
};

// Limits of the machine.
constexpr int kStackInitial = 200;      // slots after Reset
constexpr int kStackPrepareStep = 199;  // slots PrepareRun adds at a time
constexpr int kStackSpare = 50;         // slots grown beyond what a push needs
constexpr size_t kTextMaxBytes = 256u * 1024 * 1024; // longest text a run may build

// Runs a command (program and its words, the program looked up in PATH) with one
// more argument, no shell, once the user has confirmed it in the UI services' dialog
// (script names the script asking), and waits for it. True when it ran and exited
// with code 0; false when it exited otherwise or the user refused it. "Exec Error "
// and the number when it cannot start.
bool ExecCommand(std::string_view script, std::string_view command, std::string_view argument);

class TExecManager {
public:
    explicit TExecManager(TExecOwner* owner = nullptr);
    ~TExecManager();
    TExecManager(const TExecManager&) = delete;
    TExecManager& operator=(const TExecManager&) = delete;

    // ---- Life cycle.
    void Reset();
    void PrepareRun();
    void ResetStackRegs();
    int32_t CurrentLine() const; // line of the instruction at the PC, 0 outside the code
    std::string HostFolder(THostFolder which) const;
    int32_t HostVersion() const;
    std::string ScriptFileName() const;

    // ---- Emitter (the compiler's door).
    int Emit(TOpCode op, uint8_t opr1, uint8_t opr2, uint8_t incMode, int32_t operand)
    {
        return code_.Emit(op, opr1, opr2, incMode, operand);
    }
    int EmitOp2(TOpCode op, uint8_t opr1, uint8_t opr2, int32_t operand) { return code_.EmitOp2(op, opr1, opr2, operand); }
    int EmitOp1(TOpCode op, uint8_t opr1, int32_t operand) { return code_.EmitOp1(op, opr1, operand); }
    int EmitOp(TOpCode op) { return code_.EmitOp(op); }
    TCodeBuffer& Code() { return code_; }
    const TCodeBuffer& Code() const { return code_; }
    int32_t& CompileLine() { return code_.CompileLine; }
    int InstructionCount() const { return code_.Count(); }

    // ---- Compiling: Reset, then Source into the code and symbols; entry, global
    // size and compile line taken over. False when the text is no script; a syntax
    // error clears the record-node lists and raises ESyntaxError. The errors inside
    // INCLUDE files, behind each of which the compile went on, go to includeErrors
    // in either case. Nothing is shown.
    bool Compile(TCompiler& compiler, std::span<const std::string> templateVars = {},
                 std::vector<TSyntaxError>* includeErrors = nullptr);

    // ---- Running.
    void Execute();
    std::string CallFunction(std::string_view name, const std::vector<TValue>& arguments);
    // Each text the machine keeps (registers, stack slots, record items) that is a
    // small piece of a larger buffer takes a copy of its own, so that a page cut into
    // pieces is let go once a run is over; CallFunction does it when it returns.
    void KeepOwnCopies();
    bool IsRunnable(int n) const { return n > 2 && PC >= 0 && PC < code_.Count(); }

    // ---- Breakpoints: source lines and code addresses are kept apart.
    bool ToggleBreakLine(int32_t line);
    bool ToggleBreakAddr(int32_t address);
    bool IsBreakLine(int32_t line) const { return breakLines_.count(line) != 0; }
    bool IsBreakAddr(int32_t address) const { return breakAddrs_.count(address) != 0; }
    bool IsCodeLine(int32_t line) const;
    void ClearBreakPoints();
    int BreakPointCount() const { return static_cast<int>(breakLines_.size() + breakAddrs_.size()); }

    // ---- Stack, registers and operands.
    int Push(const TValue& value);
    TValue Pop();
    void EnsureStack(int64_t n);
    void PutReg(TRegister reg, const TValue& value);
    TValue GetReg(TRegister reg) const;
    void PutRegFlags(TRegister reg, const TValue& value);
    TValue FetchOperand(uint8_t modeByte, TRegister index, int32_t operand, uint8_t incMode);
    int32_t EffectiveAddress(uint8_t modeByte, TRegister index, int32_t operand, uint8_t incMode);
    void StoreOperand(uint8_t modeByte, TRegister index, const TValue& value, int32_t operand, uint8_t incMode);
    std::string ExpandVars(std::string_view text);
    bool EvalCondition(uint8_t code) const;

    // The slot, checked: outside the stack the run ends with EExecError.
    TValue& Slot(int64_t k)
    {
        if (k < 0 || k >= static_cast<int64_t>(slots_)) [[unlikely]] SlotFail(k);
        return stack_[static_cast<size_t>(k)];
    }
    int StackSize() const { return static_cast<int>(slots_); }
    // The text of a slot as Str, '' outside the stack.
    std::string SlotText(int64_t k) const;

    // A text of this many bytes may be built; a longer one ends the run with
    // EExecError naming the line.
    void CheckTextSize(size_t bytes) const
    {
        if (bytes > kTextMaxBytes) [[unlikely]] TextTooLong(bytes);
    }

    // ---- Library instructions. Each ends the run when it leaves a text in A
    // longer than kTextMaxBytes.
    bool ExecFStr(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand);
    void ExecList(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand);
    void ExecBuiltin(uint8_t id);
    void ExecWin(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode);
    void ExecXBuiltin(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode);
    void ExecHttp(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode);

    // The node LNK refers to, none when it is not in the store any more.
    PArrayNode Link() const;
    void SetLink(PArrayNode node) { lnk_ = node; }

    // ---- Owned parts.
    TSymManager& Symbols() { return *symbols_; }
    const TSymManager& Symbols() const { return *symbols_; }
    TArrayNodes& Nodes() { return *nodes_; }
    THTMLParse& HTMLParser() { return *html_; }
    TIEHTTP& HTTP() { return *http_; }
    TRegMatcher& Matcher() { return matcher_; }
    TExecOwner* Owner() const { return owner_; }
    void SetOwner(TExecOwner* owner) { owner_ = owner; }

    // ---- State the manager, the compiler and the debugger read and set.
    TRunState RunState = TRunState::rsRun;
    uint8_t Halted = 0;
    int32_t LineNo = 0; // current line
    int32_t PC = 0;
    int32_t Entry = 0;
    int32_t GlobalSize = 0; // G
    std::string Source;
    std::string Path;
    platform::ProcessStarter* Starter = nullptr; // opens documents; none: the system's
    // Sends every instruction through the general step instead of the fast paths;
    // read when a run builds its dispatch (tests compare the two).
    bool GeneralStepOnly = false;

    // Registers.
    TValue A, B, C;
    int32_t IX = 0, IY = 0, SPP = 0, CPP = 0, BPP = 0, FPP = 0;
    std::string URL, REF, AGN;
    uint16_t SMR = 0, CCR = 0;

private:
    [[noreturn]] void Fail(std::string_view utf8Reason, int64_t number) const;
    [[noreturn]] void SlotFail(int64_t k) const;
    [[noreturn]] void TextTooLong(size_t bytes) const;
    // A text past the limit left in A by a library instruction: A lets it go and
    // the run ends.
    void CheckResultText()
    {
        if (const size_t n = A.S.size(); n > kTextMaxBytes) [[unlikely]] {
            A.S.clear();
            TextTooLong(n);
        }
    }
    bool FStrOp(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand);
    void ListOp(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand);
    void BuiltinOp(uint8_t id);
    void XBuiltinOp(uint8_t sub, uint8_t modeByte, int32_t operand, uint8_t incMode);
    int32_t RegNumber(TRegister reg) const;
    int32_t CheckedSlot(int64_t k) const;
    void SetRegNumber(TRegister reg, int32_t number);
    // The zero test of IsZeroValue, inline: it runs after most instructions.
    [[gnu::always_inline]] void SetZ(const TValue& value)
    {
        bool zero = false;
        switch (value.VType) {
        case TValueKind::Int:
        case TValueKind::Bool:
        case TValueKind::Pointer: zero = value.I == 0; break;
        case TValueKind::Str: zero = value.S.empty(); break;
        default: break;
        }
        CCR = zero ? kFlagZ : 0;
    }
    bool StopRequested() const;
    template <bool MayJump>
    [[gnu::always_inline]] inline bool AfterStep(int32_t address, int count, platform::UIServices& ui);
    // Runs one instruction; true when the loop ends with it (HALT, BRK while stepping).
    [[gnu::always_inline]] inline bool Step(const TCodeRec& rec, int32_t address);
    void ExecTwoOperand(const TCodeRec& rec);
    [[gnu::always_inline]] inline TValue* ValueReg(uint8_t modeByte);

    // ---- The decoded code the run loop follows: one entry per instruction, built
    // again whenever the code, the global size or the general-step switch changed.
    struct TFastOp {
        const void* Label = nullptr;    // where the loop runs it: its loop's or group's handler, or Single
        const void* Single = nullptr;   // the handler of the instruction alone
        const void* Fallback = nullptr; // a loop's: its group's handler; else Single
        const TFastOp* Target = nullptr; // a jump's target
        TValue* Reg = nullptr;          // the value register of the instruction
        const TValue* Src = nullptr;    // a value register or decoded constant it reads
        const int32_t* Base = nullptr;  // the register a slot counts from (a zero for a global), or a number register read
        int32_t* Num = nullptr;         // the number register the instruction writes
        int32_t K = 0;                  // slot offset, immediate or jump target
        int32_t Line = 0;               // the instruction's source line
        uint8_t Form = 0;               // the handler; 0: the general step
        uint8_t Cond = 0;               // flag test mask; LDD: the source register; 1: a step down
        uint8_t Fused = 0;              // the group that starts here; 0: none
        uint8_t Loop = 0;               // a loop's items of its body; 0: no loop
        uint8_t Most = 0;               // the most instructions its group runs
        uint8_t Resume = 0;             // a caller's SUB SPP,#m; POP BPP: 1, 2 and a push, 3 and a store after; 0: none
        uint8_t Frame = 0;              // a call group's: its frame made (the routine starts with SAVE CPP,#k), its first push PUSH BPP
        uint8_t Args = 0;               // a call group's: its members before the count push; a pattern line's: its
                                        // pairs; a compare's truth: its members, 2 where it hands over; a loop's
                                        // end: 1 where its test loads the slot its first step steps
        int32_t Back = 0;               // a call group's: the return address its CALL pushes
        int32_t Need = 0;               // a call group's: the slots from SPP on that it may use
        uint32_t Shape = 0;             // a loop's: its shape in loopShapes_
        uint32_t Run = 0;               // the run that starts here, counted from 1 in runs_; 0: none
    };
    TFastOp DecodeOne(const TCodeRec& rec, int32_t address, int count, int32_t globals);
    uint8_t GroupAt(int i, int count) const;
    uint8_t LddGroupAt(int i, int count) const;
    uint8_t FrameGroupAt(int i, int count) const;
    bool GroupFits(int i, int members) const;
    // The run loop's handlers: of each form, each group, a loop, the code's end.
    struct TLabels {
        const void* const* Forms;
        const void* const* Groups;
        const void* Loop;
        const void* Run;
        const void* End;
    };
    void Label(const TLabels& labels);
    void Decode();
    [[gnu::noinline]] void PlainPatternTest(const TFastOp& op); // FSTR RCMP of plain text: out of the run loop
    bool DecodedIsCurrent() const;
    int32_t DecodedGlobals() const; // the globals a decoded slot may name
    const int32_t* BaseRegister(TRegister reg) const;
    // The integer form of a two-operand instruction on d, flags included.
    template <TOpCode Op>
    [[gnu::always_inline]] inline void ArithInt(int32_t& d, int64_t y);
    // The locale's order of two texts (-1, 0, 1), and as CMP's flags.
    int CompareText(std::string_view a, std::string_view b);
    [[gnu::always_inline]] inline uint16_t CompareTextFlags(std::string_view a, std::string_view b);
    // The same on a number register, the operation by its opcode.
    [[gnu::always_inline]] inline void NumArith(uint8_t code, int32_t& d, int64_t y);
    int32_t* NumberRegister(uint8_t modeByte);
    // MAX and MIN on integers: d becomes the source (s, or the immediate y) when it wins.
    template <TOpCode Op>
    [[gnu::always_inline]] inline void MaxMin(TValue& d, const TValue* s, int32_t y);
    // The string constant an instruction reads as a value, made once a decode; the
    // expanded form of one that names no %variable% too. False: none to decode.
    bool DecodeConst(TFastOp& op, TAddrMode mode, int32_t index);

    // ---- Fused groups: where the run goes on, the last member run and how many
    // ran; no Next when a member would not take its fast form (nothing changed).
    // A loop's or a run's Count is how far the pump's count goes down: the members
    // run, less the pump points passed over (modulo 2^32).
    struct TExit {
        const TFastOp* Next = nullptr;
        const TFastOp* Last = nullptr;
        uint32_t Count = 0;
    };
    struct TTestSlots {
        TValue* A = nullptr;
        const TValue* B = nullptr;
    };
    [[gnu::always_inline]] inline TValue* SlotOf(const TFastOp& m);
    template <TOpCode Op, bool Imm>
    [[gnu::always_inline]] inline TExit LosGroup(const TFastOp* op);
    template <bool Imm>
    [[gnu::always_inline]] inline bool TestReady(const TFastOp* t, TTestSlots& s);
    template <bool Imm, bool Jmp, bool While>
    [[gnu::always_inline]] inline TExit TestRun(const TFastOp* t, const TTestSlots& s, uint32_t before);
    // A WHILE or IF test (LDD R,a; CMP R,b; LDZ cond,R; TST R,#; Bcc) on two texts
    // at t, after before members of its group ran.
    [[gnu::always_inline]] inline TExit TextTestRun(const TFastOp* t, const TValue& a, const TValue& b,
                                                    uint32_t before);
    [[gnu::always_inline]] inline TExit LddCondStrGroup(const TFastOp* op);
    // The pattern tests of plain text that follow one another.
    [[gnu::always_inline]] inline TExit PatternGroup(const TFastOp* op);
    template <bool Imm, bool Jmp, bool While>
    [[gnu::always_inline]] inline TExit TestGroup(const TFastOp* op);
    template <int Steps, bool Imm, bool Jmp, bool While>
    [[gnu::always_inline]] inline TExit NextGroup(const TFastOp* op);
    template <uint8_t Form>
    [[gnu::always_inline]] inline TExit CondGroup(const TFastOp* op);
    // A call's and a return's group: false when it does not run (nothing changed);
    // else at is where the run goes on, last the last member run, left less by the
    // members run.
    template <int Pushes>
    [[gnu::always_inline]] inline bool CallGroup(const TFastOp*& at, const TFastOp*& last, unsigned& left);
    template <uint8_t Group>
    [[gnu::always_inline]] inline bool ReturnGroup(const TFastOp*& at, const TFastOp*& last, unsigned& left);
    // No Next and a Count of 1: the loop fits but the count left holds no round.
    TExit LoopGroup(const TFastOp* op, unsigned left, platform::UIServices& ui);
    int LoopItemSize(size_t at, const TFastOp& head) const;
    int LoopIfSize(size_t at, const TFastOp& head) const;
    int LoopElemSize(size_t at, const TFastOp& head) const;
    // A loop body's items: where each starts, its kind and size, and how many items
    // after it a round skips.
    static constexpr int kLoopItems = 8;
    // kItemElem, first only: LDD R,a; [MOD R,#k;] LDD R,R[n]; STD R,c, an element read.
    enum : uint8_t { kItemLos, kItemPushed, kItemIf, kItemElem };
    struct TLoopItem {
        uint32_t At;
        uint8_t Kind;
        uint8_t Size;
        uint8_t Skip;
    };
    struct TLoopShape {
        TLoopItem Items[kLoopItems];
        int Count;
        uint32_t End;
        bool HasIf;
        uint32_t Idle; // the times the loop is not tried after it could not run
    };
    static constexpr uint32_t kLoopIdle = 64;
    bool LoopShapeAt(int i, TLoopShape& shape) const;
    std::vector<TLoopShape> loopShapes_; // of the decoded code's loops

    // ---- Runs: a line of loads, integer operations, pushes and pops, stores, flag
    // tests and branches out, with no jump target inside but where it goes on
    // through a jump, run as one on plain Ints held in locals. The slots and
    // registers it reads are looked at first; when one holds anything but a plain
    // Int (or a slot is outside the stack, or two of its slots may be one) nothing
    // changes and its members run one by one. The state of the way it leaves is
    // written once at the end; a way that leads back to its start runs it again
    // at once, as long as the pump's count allows.
    static constexpr int kRunLength = 64, kRunValues = 200, kRunOps = 120, kRunKeys = 12, kRunExits = 16,
                         kRunDepth = 6, kRunApart = 48, kRunNums = 4, kRunConsts = 24, kRunCopies = 16,
                         kRunSegments = 8, kRunAlone = 6;
    // The flags as an instruction of the run left them: 0 as on entry, 1 Z of value
    // X, 2 the compare of X with Y, 3 of X with K.
    struct TRunFlags {
        uint8_t Kind = 0, X = 0, Y = 0;
        int32_t K = 0;
    };
    struct TRunOp {
        uint8_t Code = 0, D = 0, X = 0, Y = 0, Mask = 0;
        int32_t K = 0;
        const void* Label = nullptr; // its handler, filled in by the first run
    };
    // A slot counted from a register that the run does not change.
    struct TRunKey {
        const int32_t* Base = nullptr;
        int32_t K = 0;
        uint8_t Check = 0; // 0 only written first; 1 read: a plain Int; 2 its length read;
                           // 3 a text compared with Text, 4 the same for sameness only
        uint8_t Value = 0; // the value that holds it between rounds (a read's)
        const TValue* Text = nullptr; // 3 and 4: the constant it is compared with
    };
    struct TRunPair {
        uint8_t A = 0, B = 0;
    };
    struct TRunExit {
        uint32_t Next = 0, Last = 0; // where the run goes on, the last member run
        uint8_t Count = 0;           // the members run
        uint8_t Stores = 0;
        TRunPair Store[kRunKeys];    // key, value: the slots written on the way
        uint8_t Depth = 0, Top = 0;  // pushes left and the most there were; Top 0: the stack untouched
        int8_t Reg[3] = {-1, -1, -1}; // A, B and C; -1: unchanged
        TRunFlags Flags;
        uint8_t Stack[kRunDepth] = {};
        bool Loop = false;           // back to the start with nothing pushed: another round
        bool InOrder = false;        // its copies may be made one after the other
        bool Work = false;           // copies or flags to make before another round
        uint8_t Copies = 0;          // a round's results that the next one reads
        uint16_t KeysStored = 0;     // by key
        uint8_t RegsWritten = 0;     // A, B, C as bits
        uint32_t Written = 0;        // both: KeysStored | RegsWritten << 16
        TRunPair Copy[kRunCopies];   // to, from
    };
    struct TRunNum {
        const int32_t* P = nullptr;
        uint8_t Value = 0;
    };
    struct TRunConst {
        uint8_t Value = 0;
        int32_t N = 0;
    };
    struct TRun {
        uint8_t Length = 0, Keys = 0, Ops = 0, Aparts = 0, Nums = 0, Top = 0, Consts = 0, RegIns = 0, Exits = 0;
        uint16_t Stored = 0;             // the keys any way stores to
        bool Pops = false;
        bool EntryFlags = false;         // a round reads the flags the one before left
        bool Labelled = false;           // the ops' handlers are filled in
        TRunPair RegIn[3];               // register, the value it brings in
        int8_t RegState[3] = {-1, -1, -1}; // the value that holds a written register between rounds
        uint32_t Idle = 0;               // the times it is not tried after it could not run
        // Its parts: in a TRunParts while it is built, then in the run parts'
        // lists below, as many of each as it has.
        TRunKey* Key = nullptr;
        TRunNum* Num = nullptr;
        TRunConst* Const = nullptr;
        TRunPair* Apart = nullptr; // keys that must name two slots
        TRunOp* Op = nullptr;
        TRunExit* Exit = nullptr;
    };
    struct TRunParts {
        TRunKey Key[kRunKeys];
        TRunNum Num[kRunNums];
        TRunConst Const[kRunConsts];
        TRunPair Apart[kRunApart];
        TRunOp Op[kRunOps];
        TRunExit Exit[kRunExits];
    };
    static constexpr uint32_t kRunIdle = 64;
    // The members of the run at fast_[i] (0: none) and how many of them follow i;
    // the run's parts are made in parts.
    int BuildRun(int i, int count, TRun& run, TRunParts& parts, int& span) const;
    TExit RunGroup(TRun& run, unsigned left, platform::UIServices& ui);
    std::vector<TRun> runs_; // of the decoded code
    // Their parts, run after run.
    std::vector<TRunKey> runKeys_;
    std::vector<TRunNum> runNums_;
    std::vector<TRunConst> runConsts_;
    std::vector<TRunPair> runAparts_;
    std::vector<TRunOp> runOps_;
    std::vector<TRunExit> runExits_;
    void ExecOneOperand(const TCodeRec& rec);
    void ExecDGet(const TCodeRec& rec);
    void LoadFile(const TCodeRec& rec);
    void StoreFile(const TCodeRec& rec);
    TValue SystemValue(int32_t n) const;

    // Library helpers shared by the built-in units.
public:
    // The operand of a library instruction as text (fetched once).
    TValue Operand(uint8_t modeByte, int32_t operand, uint8_t incMode)
    {
        return FetchOperand(modeByte, TRegister::A, operand, incMode);
    }
    // BLT arguments: the count at SPP - 1 and argument i below it.
    int BuiltinArgCount();
    TValue BuiltinArg(int i, int count);
    // The file a file built-in names, checked by the owner's file access: EFileError
    // naming the path when the use is refused.
    std::string FilePath(std::string_view name, TFileUse use) const;

private:
    TExecOwner* owner_ = nullptr;
    std::unique_ptr<TArrayNodes> nodes_;
    std::unique_ptr<TSymManager> symbols_;
    std::unique_ptr<TIEHTTP> http_;
    std::unique_ptr<THTMLParse> html_;
    TRegMatcher matcher_;
    std::set<int32_t> breakLines_, breakAddrs_;
    std::vector<TValue> stack_;
    // The orders of the texts compared last; pairs longer than kOrderKeptBytes are not kept.
    struct TOrder {
        std::string A, B;
        int Order = 0;
        unsigned Next = 0; // the entry found after this one last time
    };
    static constexpr size_t kOrderKeptBytes = 256;
    std::array<TOrder, 8> orders_;
    unsigned nextOrder_ = 0, lastOrder_ = 0; // the entry filled next, the one found last
    size_t slots_ = 0; // stack_.size(), kept by ResizeStack
    void ResizeStack(size_t n)
    {
        stack_.resize(n);
        slots_ = stack_.size();
    }
    TCodeBuffer code_;
    PArrayNode lnk_ = nullptr;
    std::vector<TFastOp> fast_;
    std::vector<TValue> consts_; // the string constants the decoded code reads
    uint64_t fastGeneration_ = ~uint64_t{0};
    int32_t fastGlobals_ = -1;
    bool fastGeneral_ = false;
    bool fastLabelled_ = false; // the loop has filled in the labels
    bool slow_ = false; // breakpoints are set: every instruction is checked
    // The pump after every instruction, in the UI's terms: Pump is called after every
    // pumpEvery_-th one (read when a run starts); pumpLeft_ counts down to it.
    // Each such point is asked about once (PumpDue), at it or a little before;
    // pumpAsked_: the coming one was, and is due.
    unsigned pumpEvery_ = 1, pumpLeft_ = 1;
    bool pumpAsked_ = false;
    void PumpTick(platform::UIServices& ui);
    void PumpPoint(platform::UIServices& ui);
    // Before a loop round, run round or group of up to most instructions when fewer
    // than that are left before the pump point: asks about the points it may reach,
    // in order, and passes over each that is not due (left grows by pumpEvery_).
    // False when one is due: the instructions up to it run one by one.
    bool PassPumpPoints(platform::UIServices& ui, uint64_t& left, uint64_t most);
};
