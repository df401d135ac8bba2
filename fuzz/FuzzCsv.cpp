// Fuzz target: comma-text records and field escaping. Each line is split, read through
// every typed getter and joined again; the joined text splits into the same fields
// (less empty fields at the end: a line ending in a comma has no empty last field),
// and an escaped field holds no byte that would need quotes in comma text (tab, line
// breaks, blank, double quote, comma) outside its double-byte characters.
#include "common/StrCsv.h"
#include "platform/Text.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The number of fields up to the last one that is not empty.
int Filled(const TStringCSV& fields)
{
    int n = fields.Count();
    while (n > 0 && fields.GetField(n - 1).empty())
        --n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence silence;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TStringCSV fields;
    (void)fields.SetCommaTextRepaired(input);
    for (int i = 0; i < fields.Count(); ++i) {
        (void)fields.GetInt(i);
        (void)fields.GetNumberAfterColon(i);
        (void)fields.GetTextBeforeColon(i);
        (void)fields.GetBool(i);
        try {
            (void)fields.GetHexOrInt(i);
        } catch (const platform::Exception&) {
        }
        try {
            (void)fields.GetDate(i);
        } catch (const platform::Exception&) {
        }
        const std::string escaped = EscapeCSV(fields.GetField(i));
        for (size_t p = 0; p < escaped.size(); p += platform::MbCharLen(escaped, p))
            if (std::string_view("\t\n\r \",").find(escaped[p]) != std::string_view::npos)
                abort();
        (void)UnescapeCSV(escaped);
    }
    TStringCSV again;
    again.SetCommaText(fields.GetCommaText());
    if (Filled(again) != Filled(fields))
        abort();
    for (int i = 0; i < Filled(fields); ++i)
        if (again.GetField(i) != fields.GetField(i))
            abort();
    (void)StrToIntLoose(input);
    try {
        (void)StrToDateLoose(input); // fails for a day the month does not have
    } catch (const platform::Exception&) {
    }
    (void)QuotesBalanced(input);
    return 0;
}
