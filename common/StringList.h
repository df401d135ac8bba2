// TStringList: the ordered list of Shift-JIS byte strings that the list classes build on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items SetCommaText gives for a line without a double quote, as views into the
// line; false, with items empty, when the line holds one.
bool SplitUnquotedCommaText(std::string_view line, std::vector<std::string_view>& items);

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Index outside the list reads as an empty string.
    const std::string& Get(int index) const;
    void Set(int index, std::string value);
    const std::string& operator[](int index) const { return Get(index); }

    int Add(std::string value);
    void Insert(int index, std::string value);
    void Delete(int index);
    void Exchange(int a, int b);
    void Clear() { items_.clear(); }
    // First index whose text equals value ignoring case; -1 when none.
    int IndexOf(std::string_view value) const;

    // The comma text: items joined by the comma-text rules, and a line split by them.
    std::string GetCommaText() const;
    void SetCommaText(std::string_view line);

    // Lines joined with CR LF after each; and text split at CR LF, LF or CR.
    std::string GetText() const;
    void SetText(std::string_view text);

    // Whole file read as lines / written atomically with CR LF; false on failure.
    bool LoadFromFile(std::string_view sjisPath);
    bool SaveToFile(std::string_view sjisPath) const;

    // Default order: the locale order ignoring case.
    virtual void Sort();

    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>& Items() { return items_; }

private:
    std::vector<std::string> items_;
};

// Splits a text that arrives in pieces into the lines SetText gives for the whole:
// after Feed of every piece in turn, Finish leaves in a list what SetText of their
// concatenation would. A line broken by CR at a piece's end and LF at the next one's
// start is one break.
class TLineSplitter {
public:
    void Feed(std::string_view piece);
    // The bytes still to come, when known: a long line then grows once to hold them,
    // not step by step.
    void Expect(size_t bytes) { expected_ = bytes; }
    // Hands the lines over to list (its old items dropped) and starts afresh.
    void Finish(TStringList& list);
    void Clear();

private:
    std::vector<std::string> items_;
    bool open_ = false;   // the last item is a line not yet ended
    bool afterCr_ = false; // the last byte fed was a CR that ended a line
    size_t expected_ = 0;
};
