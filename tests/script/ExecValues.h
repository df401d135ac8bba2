// Values written as short texts in test tables: "s:text" a Str, "i:12" an Int,
// "b:1" a Bool, "" the empty value; and back.
#pragma once

#include "script/TypeDefs.h"

#include <string>

namespace execasm {

inline TValue V(const std::string& spec)
{
    TValue v;
    if (spec.rfind("s:", 0) == 0) MakeStrValue(v, TRefText(spec.substr(2)));
    else if (spec.rfind("i:", 0) == 0) MakeIntValue(v, static_cast<int32_t>(std::stoll(spec.substr(2))));
    else if (spec.rfind("b:", 0) == 0) v.VType = TValueKind::Bool, v.I = std::stoi(spec.substr(2)), v.B = v.I != 0;
    return v;
}

// The value as "s:text", "i:n" (with "/text" when an Int keeps a text), "b:n", "".
inline std::string Show(const TValue& v)
{
    switch (v.VType) {
    case TValueKind::Str: return "s:" + v.S.str();
    case TValueKind::Int: return "i:" + std::to_string(v.I) + (v.S.empty() ? "" : "/" + v.S.str());
    case TValueKind::Bool: return "b:" + std::to_string(v.I);
    case TValueKind::Empty: return v.S.empty() && v.I == 0 ? "" : "e:" + v.S.str();
    default: return "?" + std::to_string(int(v.VType));
    }
}

} // namespace execasm
