// SymMgr: the symbol table of one script: the tree of scopes and names, the string
// pool, the constant data and the record templates, with the debugger's dumps.
//
// Names are kept in upper case. The root symbol is the script; procedures and
// functions are nested scopes. Lookups walk from the current scope outward, so
// inner names hide outer ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum class TSymKind : uint8_t {
    Const = 0,  // Address: Int/Bool value, Str/Name pool index, Array first data index
    Var = 1,    // global variable: global slot; Size slots
    Sys = 2,    // system or template variable: global slot
    Stack = 3,  // local: offset from CPP
    Args = 4,   // argument: offset from BPP
    Result = 5, // function result: offset 0 from CPP
    Type = 6,   // declared, unused
    Proc = 7,   // procedure: entry address; Size = code length
    Func = 8,   // function: entry address; Size = code length; Type = result
    Rec = 9,    // declared, unused
    Scr = 10,   // the root: Size = end of the main program's code
    Lib = 11,   // declared, unused
    Cpp = 12,   // a #DEFINE name
};
enum class TSymType : uint8_t { None = 0, Name, Int, Bool, Char, Str, Pointer, Array, Args, Any };

std::string_view SymKindName(TSymKind kind);
std::string_view SymTypeName(TSymType type);

// A set over symbol kinds 0 to 15.
using TSymKindSet = uint16_t;
constexpr TSymKindSet KindBit(TSymKind kind) { return static_cast<TSymKindSet>(1u << static_cast<unsigned>(kind)); }

struct TSymRec {
    TSymRec* Next = nullptr;   // next symbol of the same scope
    TSymRec* Parent = nullptr; // the scope holding it; none for the root
    TSymRec* Child = nullptr;  // first symbol of its own scope
    std::string Name;          // upper case
    uint8_t Mark = 0;          // watched by the debugger
    TSymKind Kind = TSymKind::Const;
    TSymType Type = TSymType::None;
    uint8_t Export = 0;
    int32_t Size = 0;
    int32_t Address = 0;
};

// One constant-data element: Int with its number or Str with its pool index.
struct TConstData {
    TSymType Type = TSymType::None;
    int32_t Value = 0;
};

enum class TItemKind : uint8_t { Delimiter = 0, Field = 3 };

// One item of a record template.
struct TVariable {
    TItemKind Kind = TItemKind::Delimiter;
    uint8_t Pattern = 0; // Text is a matcher pattern
    int32_t Slot = -1;   // global slot receiving the field; -1 without one
    std::string Name;    // field variable name; empty for delimiters and unnamed fields
    std::string Text;    // the text or pattern that ends this item
};

// A record template.
struct TListNode {
    std::string Name; // upper case
    int Count = 0;
    std::vector<TVariable> Items;
};

class TSymManager {
public:
    TSymManager();
    TSymManager(const TSymManager&) = delete;
    TSymManager& operator=(const TSymManager&) = delete;

    // Frees every symbol, string, constant and template; the root becomes an empty
    // script scope and the current scope.
    void Clear();

    std::string GetScriptName() const { return root_.Name; }
    void SetScriptName(std::string_view name);
    void SetCodeSize(int32_t n) { root_.Size = n; }

    // Index of the first equal pool entry (exact), appending the text when absent.
    int AddString(std::string_view text);
    // '' for an index outside the pool.
    const std::string& GetString(int index) const;
    int StringCount() const { return static_cast<int>(strings_.size()); }

    // Reserves n entries (type 0, value 0); returns the first index.
    int AllocConstData(int n);
    void SetConstData(int index, TSymType type, int32_t value);
    // The entry; type 0 value 0 for an index outside the area.
    TConstData GetConstData(int index) const;
    int ConstDataCount() const { return static_cast<int>(constData_.size()); }

    // Adds a symbol to the current scope; Var and Sys take the next data slot,
    // which stops at the largest 32-bit number (no global area can be that large).
    // Returns address + size (the address argument), -1 without a current scope.
    int64_t AddSymbol(std::string_view name, TSymKind kind, TSymType type, int32_t size, int32_t address);
    // From the current scope out to the root; none when absent.
    TSymRec* Find(std::string_view name) const;
    // Find, or add with size 1 at the next data slot.
    TSymRec* FindOrAdd(std::string_view name, TSymKind kind, TSymType type);
    bool IsDefined(std::string_view name, bool thisScopeOnly) const;
    bool IsSystemVar(std::string_view name) const;
    TSymRec* FindByAddress(int32_t address, TSymKindSet kinds) const;

    TSymRec* CurrentScope() const { return current_; }
    void SetCurrentScope(TSymRec* scope) { current_ = scope; }
    void LeaveScope();
    // The innermost routine whose code holds the address; the root when none.
    TSymRec* ScopeAt(int32_t address, bool makeCurrent);
    // ScopeAt of every address from 0 to count - 1 at once, for views of the whole
    // code; the current scope is not changed.
    std::vector<TSymRec*> ScopeTable(int32_t count);
    TSymRec* Root() { return &root_; }
    TSymRec* LastAdded() const { return lastAdded_; }
    int SymbolCount() const { return symbolCount_; }
    // The next free global slot; after compilation the size of the global area.
    int32_t NextDataSlot() const { return nextData_; }

    // Display text of a constant's value; '' for any other symbol.
    std::string ValueText(const TSymRec& symbol) const;

    TListNode* NewTemplate(std::string_view name);
    TListNode* FindTemplate(std::string_view name) const;
    TListNode* GetTemplate(int index) const;
    // Parses a template text into NewTemplate(name).
    TListNode* AddTemplate(std::string_view name, std::string_view text);
    int TemplateCount() const { return static_cast<int>(templates_.size()); }
    std::string GetTemplateName(int index) const;
    std::string GetTemplateText(int index) const;

    void ClearMarks();
    void Mark(std::string_view name, std::string_view parentName);

    std::string SymbolListText() const;
    std::string ExportListText() const;
    std::string StringPoolText() const;

private:
    std::string ConstText(const TSymRec& symbol, bool dump) const;
    TSymRec* FindInScope(const TSymRec* scope, const std::string& upper) const;
    static TSymRec* FindInChain(const TSymRec* scope, const std::string& upper);

    TSymRec* current_ = nullptr;
    int symbolCount_ = 0;
    TSymRec root_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, int> stringIndex_; // first index of each pool text
    std::vector<std::unique_ptr<TListNode>> templates_;
    std::vector<TConstData> constData_;
    int32_t nextData_ = 0;
    TSymRec* lastAdded_ = nullptr;
    std::vector<std::unique_ptr<TSymRec>> symbols_; // owns every symbol below the root
    std::unordered_map<const TSymRec*, TSymRec*> tails_; // last symbol of each scope's chain
    // Each scope's names (the first symbol of each); scopes whose chain was linked
    // by hand are searched along the chain instead.
    std::unordered_map<const TSymRec*, std::unordered_map<std::string, TSymRec*>> names_;
    std::unordered_set<const TSymRec*> handLinked_;
};
