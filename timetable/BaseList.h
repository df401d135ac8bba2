// TBaseList: the owned-record list under the timetable lists; reads its table set's options.
#pragma once

#include <memory>
#include <vector>

class TTimeTable;

// The option indexes a list may ask its owner for; any other index reads false.
enum class TListOption : int {
    SiteFlagDigits = 0,      // site flag bit 4: abbreviations from full-width digits upward
    NoAbbrInLegend = 2,
    AddLocalMark = 3,
    UseAbbreviations = 4,
    AddTransferNotes = 5,
    OmitNoMark = 6,
    ReverseMarkOrder = 7,
    RebuildAbbreviations = 8,
};

// The owner's option by index; false without an owner. Defined with TTimeTable.
bool ReadTableOption(const TTimeTable* owner, int index);

template <class Rec>
class TBaseList {
public:
    explicit TBaseList(TTimeTable* owner = nullptr) : owner_(owner) {}
    virtual ~TBaseList() = default;
    TBaseList(const TBaseList&) = delete;
    TBaseList& operator=(const TBaseList&) = delete;

    TTimeTable* Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    bool InRange(int index) const { return index >= 0 && index < Count(); }

    // nullptr for an index out of range.
    Rec* At(int index) { return InRange(index) ? items_[static_cast<size_t>(index)].get() : nullptr; }
    const Rec* At(int index) const { return InRange(index) ? items_[static_cast<size_t>(index)].get() : nullptr; }
    Rec& operator[](int index) { return *items_.at(static_cast<size_t>(index)); }
    const Rec& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }

    void ClearItems() { items_.clear(); }
    void DeleteRecord(int index)
    {
        if (InRange(index)) items_.erase(items_.begin() + index);
    }

    bool GetOption(int index) const { return ReadTableOption(owner_, index); }
    bool GetOption(TListOption option) const { return GetOption(static_cast<int>(option)); }

protected:
    Rec& AddRecord(Rec rec)
    {
        items_.push_back(std::make_unique<Rec>(std::move(rec)));
        return *items_.back();
    }
    // Moves a record from one place to another (both in range).
    void MoveRecord(int from, int to)
    {
        auto rec = std::move(items_[static_cast<size_t>(from)]);
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + to, std::move(rec));
    }

    std::vector<std::unique_ptr<Rec>> items_;

private:
    TTimeTable* owner_;
};
