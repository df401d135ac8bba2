// NkfLibrary: decode to UTF-32, fold half-width kana, encode; JIS framed by hand
// over the EUC-JP bytes.
#include "platform/NkfLibrary.h"

#include "platform/Text.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace platform {

namespace {

// Converts Japanese text between Shift-JIS, EUC-JP, ISO-2022-JP and UTF-8, with UTF-32 as the form
// in the middle. SetNkfOption parses an option text into the object's state; NkfConvertSafe runs
// Convert with it and copies the bytes to the caller's buffer. ISO-2022-JP never reaches iconv: it
// is turned into EUC-JP before decoding and made from EUC-JP after encoding. The iconv converters
// are cached per library object and carry state, so one object must not convert on two threads at
// once.
constexpr char32_t kGeta = 0x3013; // 〓, for what does not convert
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// char32_t in the machine's byte order
constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// iconv names per code; EUC-JP-MS carries the NEC and IBM rows that CP932 has.
const char* IconvName(NkfCode code)
{
    // Jis shares the EUC name because the escape framing is taken off before decoding and put on
    // after encoding. Guess falls to CP932 together with Sjis.
    switch (code) {
    case NkfCode::Euc:
    case NkfCode::Jis: return "EUC-JP-MS";
    case NkfCode::Utf8: return "UTF-8";
    default: return "CP932";
    }
}

// Owns one iconv descriptor. Copying is deleted since two owners would close it twice. A failed
// open does not throw, so test ok() before handing get() to iconv.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

// Converters opened once per library: opening one costs far more than a page.
struct NkfLibrary::Cache {
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Iconv>> open;

    // Opens the converter on first use of the pair. A failed open is stored too, so it is not
    // tried again and later calls get the same object with ok() false.
    Iconv& Get(const char* to, const char* from)
    {
        // A new pair gets an empty pointer here, which marks it as not yet opened. A converter
        // used before is reset, so a shift state left by an earlier text cannot leak into this
        // one.
        auto& cv = open[{to, from}];
        if (!cv)
            cv = std::make_unique<Iconv>(to, from);
        else if (cv->ok())
            iconv(cv->get(), nullptr, nullptr, nullptr, nullptr);
        return *cv;
    }
};

namespace {

// Bytes an unmapped character takes at s[i] in the code: a whole pair where
// lead and trail are in their ranges, else one byte.
size_t BadCharLen(NkfCode code, std::string_view s, size_t i)
{
    if (i + 1 >= s.size())
        return 1;
    const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    if (code == NkfCode::Sjis)
        return MbCharLen(s, i);
    // Jis text is already EUC bytes at this point. Both bytes must be in range: B0 41 gives 1, so
    // the ASCII letter behind a stray lead byte survives.
    if (code == NkfCode::Euc || code == NkfCode::Jis)
        return a >= 0xA1 && a <= 0xFE && b >= 0xA1 && b <= 0xFE ? 2 : 1;
    return 1;
}

// Bytes -> UTF-32; a character with no mapping, or a byte that starts none, becomes 〓.
std::u32string Decode(Iconv& cv, NkfCode code, std::string_view in)
{
    if (!cv.ok())
        return {};
    std::u32string out(in.size() + 2, U'\0'); // at most one character per byte
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size() * sizeof(char32_t);
    // iconv stops at the first bytes it cannot map, with src, dst and both counts moved past what
    // it did convert. Each round then writes one 〓, skips the bad character and resumes behind it.
    while (srcLeft > 0) {
        if (iconv(cv.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1))
            break;
        // EILSEQ is an invalid sequence, EINVAL one cut off by the end of the input; both are
        // replaced. Any other error ends the loop, as skipping bytes would not cure it.
        if ((errno != EILSEQ && errno != EINVAL) || dstLeft < sizeof(char32_t))
            break;
        std::memcpy(dst, &kGeta, sizeof(char32_t));
        dst += sizeof(char32_t);
        dstLeft -= sizeof(char32_t);
        const size_t skip = BadCharLen(code, in, static_cast<size_t>(src - in.data()));
        src += skip;
        srcLeft -= skip;
        iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(dst - reinterpret_cast<char*>(out.data())) / sizeof(char32_t));
    return out;
}

// Runs all of src through cv into out, growing out as needed. False on a
// character the code lacks (src then points at it).
bool Pump(iconv_t cd, char*& src, size_t& srcLeft, std::string& out)
{
    // A full chunk is no failure: iconv reports E2BIG, the chunk is appended, and the next round
    // continues from where src stands.
    char chunk[4096];
    for (;;) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        // With no input left the source arguments are null, which asks iconv for its closing shift
        // sequence instead of a conversion.
        const size_t r = iconv(cd, srcLeft ? &src : nullptr, srcLeft ? &srcLeft : nullptr, &dst, &dstLeft);
        out.append(chunk, static_cast<size_t>(dst - chunk));
        if (r != static_cast<size_t>(-1)) {
            if (srcLeft == 0) {
                // flush a trailing shift state
                dst = chunk;
                dstLeft = sizeof chunk;
                iconv(cd, nullptr, nullptr, &dst, &dstLeft);
                out.append(chunk, static_cast<size_t>(dst - chunk));
                return true;
            }
            continue;
        }
        if (errno == E2BIG)
            continue;
        return false;
    }
}

// UTF-32 -> bytes in the code; a character it lacks becomes 〓.
std::string Encode(Iconv& cv, const std::u32string& text)
{
    std::string out;
    if (!cv.ok())
        return out;
    out.reserve(text.size() * 2);
    char32_t geta = kGeta;
    char* src = reinterpret_cast<char*>(const_cast<char32_t*>(text.data()));
    size_t srcLeft = text.size() * sizeof(char32_t);
    // Everything before the character that stopped Pump is already in out. That character is one
    // four-byte unit, so it is stepped over and 〓 goes through the same converter in its place.
    while (!Pump(cv.get(), src, srcLeft, out)) {
        if (srcLeft < sizeof(char32_t))
            break;
        src += sizeof(char32_t);
        srcLeft -= sizeof(char32_t);
        char* g = reinterpret_cast<char*>(&geta);
        size_t gLeft = sizeof geta;
        Pump(cv.get(), g, gLeft, out);
    }
    return out;
}

// ISO-2022-JP -> EUC-JP bytes.
std::string JisToEuc(std::string_view in)
{
    // mode follows the escape sequences and shiftOut follows SO and SI, independently. EUC marks
    // its characters by the high bit: あ as ESC $ B 24 22 becomes A4 A2, and ｱ as ESC ( I 31
    // becomes 8E B1.
    enum class Mode { Ascii, Kanji, X0212, Kana } mode = Mode::Ascii;
    bool shiftOut = false; // SO ... SI kana
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        // A sequence not matched below falls through, and its ESC is copied like any other control
        // byte.
        if (b == 0x1B && i + 2 < in.size()) {
            const std::string_view seq = in.substr(i + 1, 2);
            if (seq == "$@" || seq == "$B") {
                mode = Mode::Kanji;
                i += 2;
                continue;
            }
            if (seq == "(B" || seq == "(J" || seq == "(H") {
                mode = Mode::Ascii;
                i += 2;
                continue;
            }
            if (seq == "(I") {
                mode = Mode::Kana;
                i += 2;
                continue;
            }
            if (seq == "$(" && i + 3 < in.size() && in[i + 3] == 'D') {
                mode = Mode::X0212;
                i += 3;
                continue;
            }
        }
        if (b == 0x0E || b == 0x0F) {
            shiftOut = b == 0x0E;
            continue;
        }
        // Spaces, line ends and controls lie outside this range, so where a character would start
        // they are copied unchanged in whatever mode is active.
        const bool graphic = b >= 0x21 && b <= 0x7E;
        if (graphic && (shiftOut || mode == Mode::Kana) && b <= 0x5F) {
            out.push_back('\x8E');
            out.push_back(static_cast<char>(b | 0x80));
        } else if (graphic && (mode == Mode::Kanji || mode == Mode::X0212) && i + 1 < in.size()) {
            if (mode == Mode::X0212)
                out.push_back('\x8F');
            out.push_back(static_cast<char>(b | 0x80));
            out.push_back(static_cast<char>(static_cast<unsigned char>(in[++i]) | 0x80));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// EUC-JP bytes -> ISO-2022-JP, back in ASCII before every ASCII byte and at the end.
std::string EucToJis(std::string_view in)
{
    enum class Mode { Ascii, Kanji, X0212, Kana } mode = Mode::Ascii;
    std::string out;
    out.reserve(in.size() + 16);
    // Writes an escape only when the character set changes, so a run of kanji needs just one: A4
    // A2 A4 A4 41 gives ESC $ B 24 22 24 24 ESC ( B 41.
    auto to = [&](Mode m, std::string_view esc) {
        if (mode != m) {
            out += esc;
            mode = m;
        }
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            to(Mode::Ascii, "\x1B(B");
            out.push_back(static_cast<char>(b));
        } else if (b == 0x8E && i + 1 < in.size()) {
            to(Mode::Kana, "\x1B(I");
            out.push_back(static_cast<char>(in[++i] & 0x7F));
        } else if (b == 0x8F && i + 2 < in.size()) {
            to(Mode::X0212, "\x1B$(D");
            out.push_back(static_cast<char>(in[++i] & 0x7F));
            out.push_back(static_cast<char>(in[++i] & 0x7F));
        } else if (i + 1 < in.size()) {
            to(Mode::Kanji, "\x1B$B");
            out.push_back(static_cast<char>(b & 0x7F));
            out.push_back(static_cast<char>(in[++i] & 0x7F));
        }
    }
    // Adds nothing when the text is empty or already ends in ASCII.
    to(Mode::Ascii, "\x1B(B");
    return out;
}

// Full-width forms of U+FF61..U+FF9F.
constexpr char16_t kFullKana[] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ', u'ョ', u'ッ', u'ー',
    u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ',
    u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ',
    u'ム', u'メ', u'モ', u'ヤ', u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜',
};
// The table is indexed by c - 0xFF61, so a missing entry would shift the kana after it and let the
// lookup run past the end.
static_assert(std::size(kFullKana) == 0xFF9F - 0xFF61 + 1);

// Half-width kana -> full width; a sound mark joins the kana before it where a
// voiced form exists (ｶﾞ -> ガ, ﾊﾟ -> パ, ｳﾞ -> ヴ).
void FoldHalfKana(std::u32string& s)
{
    size_t w = 0; // never ahead of i
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c < 0xFF61 || c > 0xFF9F) {
            s[w++] = c;
            continue;
        }
        char32_t full = kFullKana[c - 0xFF61];
        // 0 stands for the end of the text and matches neither sound mark.
        const char32_t next = i + 1 < s.size() ? s[i + 1] : 0;
        // In these two ranges the voiced form directly follows the plain one in Unicode, and for
        // the second the p-sound comes after that: ハ U+30CF, バ U+30D0, パ U+30D1. Hence the steps
        // of 1 and 2 below. ヴ is not next to ウ and is set outright.
        const bool ka = c >= 0xFF76 && c <= 0xFF84; // ｶ..ﾄ
        const bool ha = c >= 0xFF8A && c <= 0xFF8E; // ﾊ..ﾎ
        if (next == 0xFF9E && (ka || ha)) {
            full += 1;
            ++i;
        } else if (next == 0xFF9E && c == 0xFF73) {
            full = U'ヴ';
            ++i;
        } else if (next == 0xFF9F && ha) {
            full += 2;
            ++i;
        }
        // A sound mark that joins nothing arrives here as a character of its own and becomes ゛ or
        // ゜.
        s[w++] = full;
    }
    s.resize(w);
}

// The forms JIS X 0208 maps to, where CP932's Unicode table differs.
char32_t JisUnicode(char32_t c)
{
    switch (c) {
    case 0xFF5E: return 0x301C; // ～ -> 〜
    case 0x2225: return 0x2016; // ∥ -> ‖
    case 0xFF0D: return 0x2212; // － -> −
    case 0xFFE0: return 0x00A2; // ￠ -> ¢
    case 0xFFE1: return 0x00A3; // ￡ -> £
    case 0xFFE2: return 0x00AC; // ￢ -> ¬
    case 0x2015: return 0x2014; // ― -> —
    case 0xFFE5: return 0x00A5; // ￥ -> ¥
    default: return c;
    }
}

// Strict check of the whole text. multiByte tells the caller whether anything beyond ASCII was
// seen, since plain ASCII is valid UTF-8 too.
bool ValidUtf8(std::string_view s, bool& multiByte)
{
    multiByte = false;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        char32_t c;
        // C0 and C1 could only begin overlong forms, so they are refused. n counts the bytes after
        // the lead and c gathers the bits: E3 80 93 gives 3, then C0, then 3013.
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Well-formed bytes can still be wrong: this refuses values spelled longer than needed,
        // surrogates, and values above 10FFFF.
        if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        multiByte = true;
        i += n + 1;
    }
    return true;
}

// Tests the shape of the bytes only, not whether a pair has a character assigned. Empty and
// all-ASCII text passes.
bool ValidEuc(std::string_view s)
{
    auto hi = [&](size_t i) {
        if (i >= s.size())
            return false;
        const auto b = static_cast<unsigned char>(s[i]);
        return b >= 0xA1 && b <= 0xFE;
    };
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
        } else if (b == 0x8E) {
            if (i + 1 >= s.size() || static_cast<unsigned char>(s[i + 1]) < 0xA1 ||
                static_cast<unsigned char>(s[i + 1]) > 0xDF)
                return false;
            i += 2;
        } else if (b == 0x8F) {
            if (!hi(i + 1) || !hi(i + 2))
                return false;
            i += 3;
        } else if (hi(i) && hi(i + 1)) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// ESC followed by another byte, such as the [ of a terminal colour code, does not count.
bool HasJisEscape(std::string_view s)
{
    for (size_t i = s.find('\x1B'); i != std::string_view::npos; i = s.find('\x1B', i + 1))
        if (i + 1 < s.size() && (s[i + 1] == '$' || s[i + 1] == '('))
            return true;
    return false;
}

} // namespace

// Starts from the defaults, so each accepted text replaces all settings and an empty one restores
// the defaults. result is written only after the whole text was understood.
bool ParseNkfOptions(std::string_view option, NkfOptions& result)
{
    NkfOptions o;
    size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < option.size()) {
        if (isBlank(option[i])) {
            ++i;
            continue;
        }
        if (option[i] != '-' || i + 1 >= option.size() || isBlank(option[i + 1]))
            return false;
        for (++i; i < option.size() && !isBlank(option[i]); ++i) {
            const char c = option[i];
            // Takes the next character only if it is the wanted one; the loop's own ++i then moves
            // on behind it.
            auto peek = [&](char want) {
                if (i + 1 < option.size() && option[i + 1] == want) {
                    ++i;
                    return true;
                }
                return false;
            };
            switch (c) {
            case 's': o.out = NkfCode::Sjis; break;
            case 'e': o.out = NkfCode::Euc; break;
            case 'j': o.out = NkfCode::Jis; break;
            case 'w':
                o.out = NkfCode::Utf8;
                // 0 is looked for only after an 8: w leaves the BOM off, w8 sets it, w80 uses up
                // both digits and leaves it off. w16 is refused, because 1 is not a known letter.
                o.bom = peek('8') && !peek('0');
                break;
            case 'S': o.in = NkfCode::Sjis; break;
            case 'E': o.in = NkfCode::Euc; break;
            case 'J': o.in = NkfCode::Jis; break;
            case 'W':
                o.in = NkfCode::Utf8;
                if (peek('8'))
                    peek('0');
                break;
            case 'x': o.keepHalfKana = true; break;
            case 'X': o.keepHalfKana = false; break;
            case 'm':
                if (!peek('0'))
                    return false;
                break;
            default: return false;
            }
        }
    }
    result = o;
    return true;
}

// The order matters. ISO-2022-JP consists of 7-bit bytes and would pass the EUC test as ASCII, so
// its escapes are looked for first. UTF-8 counts only with a BOM or a multi-byte character, which
// leaves plain ASCII to Euc. Shift-JIS is what remains, without a check of its own.
NkfCode GuessNkfCode(std::string_view text)
{
    if (HasJisEscape(text))
        return NkfCode::Jis;
    if (text.substr(0, kBom.size()) == kBom)
        return NkfCode::Utf8;
    bool multiByte = false;
    if (ValidUtf8(text, multiByte) && multiByte)
        return NkfCode::Utf8;
    if (ValidEuc(text))
        return NkfCode::Euc;
    return NkfCode::Sjis;
}

NkfLibrary::NkfLibrary() : cache_(std::make_unique<Cache>()) {}
// Defined here, where Cache is a complete type, because unique_ptr needs that to delete it.
NkfLibrary::~NkfLibrary() = default;

std::string NkfLibrary::Convert(const NkfOptions& options, std::string_view text)
{
    const NkfCode in = options.in == NkfCode::Guess ? GuessNkfCode(text) : options.in;
    std::string bytes;
    if (in == NkfCode::Jis) {
        bytes = JisToEuc(text);
        // text now views bytes, which therefore has to outlive the decoding.
        text = bytes;
    } else if (in == NkfCode::Utf8 && text.substr(0, kBom.size()) == kBom) {
        // Left in place, the BOM would be decoded as a character of the text.
        text.remove_prefix(kBom.size());
    }
    std::u32string u = Decode(cache_->Get(kUtf32, IconvName(in)), in, text);
    if (!options.keepHalfKana)
        FoldHalfKana(u);
    if (options.out == NkfCode::Utf8) {
        // from UTF-8 a full-width tilde stays as it is
        const bool keepTilde = in == NkfCode::Utf8;
        // Only UTF-8 output is adjusted. Shift-JIS 81 60 decodes to U+FF5E through CP932 and is
        // written as U+301C, while the other outputs go back through tables that know the CP932
        // forms.
        for (char32_t& c : u)
            if (!(keepTilde && c == 0xFF5E))
                c = JisUnicode(c);
    }
    std::string out = Encode(cache_->Get(IconvName(options.out), kUtf32), u);
    if (options.out == NkfCode::Jis)
        return EucToJis(out);
    if (options.out == NkfCode::Utf8 && options.bom)
        out.insert(0, kBom);
    return out;
}

// A null or refused option returns -1 and leaves options_ as it was, but switches conversion off
// until a later option is accepted.
int16_t NkfLibrary::SetNkfOption(const char* option)
{
    understood_ = option && ParseNkfOptions(option, options_);
    return understood_ ? 0 : -1;
}

bool NkfLibrary::NkfConvertSafe(char* out, uint32_t outSize, uint32_t* needed, const char* in, uint32_t inLen)
{
    // Null buffers are accepted only with a size of 0, so a caller can ask for the needed size
    // alone.
    if ((!out && outSize) || !needed || (!in && inLen))
        return false;
    const std::string_view text(in ? in : "", inLen);
    // the call again with a larger buffer takes the result kept from the last one
    std::string result;
    if (pending_ && pendingOptions_ == options_ && pendingIn_ == text && understood_)
        result = std::move(pendingOut_);
    else
        result = understood_ ? Convert(options_, text) : std::string(text);
    pending_ = false;
    pendingIn_.clear();
    pendingOut_.clear();
    *needed = static_cast<uint32_t>(std::min<size_t>(result.size(), UINT32_MAX));
    // The copy is cut at outSize bytes, possibly inside a character, and no terminating zero is
    // added. The caller compares *needed with outSize to notice.
    if (outSize)
        std::memcpy(out, result.data(), std::min<size_t>(result.size(), outSize));
    if (result.size() > outSize) {
        pending_ = true;
        pendingOptions_ = options_;
        pendingIn_.assign(text);
        pendingOut_ = std::move(result);
    }
    return true;
}

std::unique_ptr<NkfLibrary> LoadNkfLibrary(std::string_view fileName)
{
    // Only the name is compared; no file is opened. Each call returns a new object with its own
    // option and converters.
    if (!SameText(fileName, kNkfLibraryName))
        return nullptr;
    return std::make_unique<NkfLibrary>();
}

} // namespace platform
