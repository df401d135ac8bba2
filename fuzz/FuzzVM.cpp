// Fuzz target: the virtual machine running whatever script text compiles. Code that
// would touch the outside world (files, commands, the network, the clipboard, sleeps)
// is not run; the rest runs, the main program and then each FUNCTION the text declares
// (with two text arguments, as the host calls entry functions), each until it ends,
// fails or passes a bounded number of steps.
#include "script/SExec.h"

#include "platform/ProcessStarter.h"

#include "FuzzSupport.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct NoStarter final : platform::ProcessStarter {
    bool Start(const std::vector<std::string>&, const std::string&) override { return false; }
    bool Available(const std::string&) override { return false; }
};

bool Runnable(const TCodeRec& c)
{
    switch (c.OpCode) {
    case TOpCode::LDF:
    case TOpCode::STF:
    case TOpCode::ISF:
    case TOpCode::HTTP: return false;
    case TOpCode::BLT: return c.Opr1 != BuiltinNumber(TBuiltinId::OpenFile);
    case TOpCode::LIST: return c.Opr1 != static_cast<uint8_t>(TListOp::FLST);
    case TOpCode::XBLT:
        switch (static_cast<TXBltOp>(c.Opr1)) {
        case TXBltOp::SLEP:
        case TXBltOp::CLIP:
        case TXBltOp::MKDR:
        case TXBltOp::DELF:
        case TXBltOp::RENF:
        case TXBltOp::EXEC: return false;
        default: return true;
        }
    default: return true;
    }
}

// The names after "FUNCTION " in the text, at most a few.
std::vector<std::string> DeclaredFunctions(std::string_view source)
{
    std::vector<std::string> names;
    const std::string_view word = "FUNCTION ";
    for (size_t p = 0; p + word.size() < source.size() && names.size() < 8; ++p) {
        if (source.compare(p, word.size(), word) != 0)
            continue;
        size_t q = p + word.size();
        while (q < source.size() && (std::isalnum(static_cast<unsigned char>(source[q])) || source[q] == '_'))
            ++q;
        if (q > p + word.size())
            names.emplace_back(source.substr(p + word.size(), q - p - word.size()));
        p = q;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence ui;
    NoStarter starter;
    TExecManager m;
    m.Starter = &starter;
    m.Source.assign(reinterpret_cast<const char*>(data), size);
    TCompiler compiler;
    try {
        if (!m.Compile(compiler))
            return 0;
    } catch (const ESyntaxError&) {
        return 0;
    }
    for (int i = 0; i < m.Code().Count(); ++i)
        if (!Runnable(m.Code().At(i)))
            return 0;
    // A pump after every 20th instruction lets the fused groups and loops run.
    ui.every = 20;
    ui.limit = 1000;
    ui.onLimit = [&] { m.RunState = TRunState::rsStopped; };
    try {
        m.PrepareRun();
        m.Execute();
    } catch (const platform::Exception&) {
    }
    for (const std::string& name : DeclaredFunctions(m.Source)) {
        ui.Restart();
        try {
            m.PrepareRun();
            (void)m.CallFunction(name, {StrValue("http://127.0.0.1/tt/1.html"), StrValue("1")});
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
