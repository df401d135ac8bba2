// Fuzz target: the pattern matcher. The input up to its first line break is the
// pattern, the rest the text; a search past the matcher's bounds is an answer.
#include "common/RegExpr.h"

#include "FuzzSupport.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence silence;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string_view pattern = input.substr(0, cut);
    const std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    TRegMatcher matcher;
    try {
        size_t start = 0, end = 0;
        (void)matcher.Search(text, pattern, start, end);
        (void)matcher.Match(text, pattern);
        (void)matcher.Extract(text, pattern);
    } catch (const ERegExprError&) {
    }
    return 0;
}
