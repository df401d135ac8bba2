// cTable: the colour-name table read from "colortable.def", and the current
// colour that the built-in M5COLORSTR sets and prints in one of five forms.
//
// File lines: a name, a TAB, the value in hexadecimal digits (FF8000). Names are
// kept upper-cased, 20 bytes at most; a repeated name is kept, look-ups find the
// first. Empty lines, lines without a value and lines whose value is not a
// hexadecimal number are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TColorList {
public:
    static constexpr size_t kNameMax = 20;

    struct TColorRec {
        std::string name; // upper case, kNameMax bytes at most
        int32_t value = 0;
    };

    std::string Name;  // the current colour's name
    int32_t Value = 0; // the current colour, 0xRRGGBB

    // Empties the entries, then reads the file when it exists; returns the numbers
    // (from 1) of the lines skipped for a value that is not hexadecimal.
    std::vector<int> LoadFromFile(std::string_view FileName);
    // From three decimal numbers separated by commas, or from a name.
    void SetColor(std::string_view Text);
    void SetValue(int32_t V);
    void SetName(std::string_view N);
    // S := the current colour in form 0 to 4; '' for any other form.
    void GetText(int Form, std::string& S) const;

    const std::vector<TColorRec>& Entries() const { return entries_; }

private:
    std::vector<TColorRec> entries_;
};

// The one colour table of the run.
TColorList& ColorList();
