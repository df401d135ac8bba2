// What a run leaves in a machine, as text: every register, flag, slot, the PC, line,
// halted flag and run state, so that two runs of the same code can be compared.
#pragma once

#include "script/SExec.h"

#include <sstream>
#include <string>

namespace execasm {

// A value with its kind, number, boolean and text, whatever the kind.
inline void AppendFull(std::string& out, const TValue& v)
{
    out += std::to_string(int(v.VType));
    out += ':';
    out += std::to_string(v.I);
    if (v.B) out += 'b';
    out += '\'';
    out += v.S.view();
    out += '\'';
}

inline std::string Full(const TValue& v)
{
    std::string out;
    AppendFull(out, v);
    return out;
}

// Everything a run can leave behind that a script or the debugger can see.
inline std::string Snapshot(TExecManager& m)
{
    std::ostringstream o;
    const PArrayNode link = m.Link();
    o << "A=" << Full(m.A) << " B=" << Full(m.B) << " C=" << Full(m.C) << " IX=" << m.IX << " IY=" << m.IY
      << " SPP=" << m.SPP << " CPP=" << m.CPP << " BPP=" << m.BPP << " FPP=" << m.FPP << " CCR=" << m.CCR
      << " SMR=" << m.SMR << " PC=" << m.PC << " line=" << m.LineNo << " halted=" << int(m.Halted)
      << " state=" << int(m.RunState) << " URL='" << m.URL << "' REF='" << m.REF << "' AGN='" << m.AGN
      << "' LNK=" << (link ? m.Nodes().IndexOf(link) : -1) << " nodes=" << m.Nodes().Count()
      << " stack=" << m.StackSize() << " slots:";
    std::string out = o.str();
    for (int i = 0; i < m.StackSize(); ++i) {
        const TValue& v = m.Slot(i);
        if (v.VType == TValueKind::Empty && v.I == 0 && !v.B && !v.S.HasBuffer()) continue;
        out += ' ';
        out += std::to_string(i);
        out += '=';
        AppendFull(out, v);
    }
    return out;
}

} // namespace execasm
