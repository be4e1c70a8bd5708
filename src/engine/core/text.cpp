/*
 * Processes UTF-8 text with the help of ICU: folding case and accents, trimming, counting,
 * decoding HTML references, choosing plural categories and formatting numbers and dates. ICU
 * strings are UTF-16, so text is converted on the way in and out, except where bytes can be
 * handled directly. A composite format passes from Format through TryFormat and FormatArgument to
 * FormatWith, which translates the pattern and borrows a cached ICU formatter. Formatters and
 * plural rules are cached per thread, while the entity table is built once and shared. Failures
 * surface as an absent value or fall back to something printable, such as the input itself.
 */
#include "engine/core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include <unicode/datefmt.h>
#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/normalizer2.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "engine/core/ticks.h"

namespace engine {
namespace {

// Ill-formed UTF-8 does not fail here: ICU puts U+FFFD in its place, so a round trip through
// ToUtf8 can change such input.
icu::UnicodeString ToUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string ToUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Takes a language tag such as "en-GB". A tag ICU rejects gives the root locale, so callers always
// have a locale to work with and need no error path.
icu::Locale LocaleOf(std::string_view culture)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale =
        icu::Locale::forLanguageTag(icu::StringPiece(culture.data(), static_cast<int32_t>(culture.size())), status);
    return U_FAILURE(status) ? icu::Locale::getRoot() : locale;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- numbers ----

std::string DecimalSeparator(std::string_view culture)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(LocaleOf(culture), status);
    if (U_FAILURE(status)) {
        return ".";
    }
    return ToUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

// Formatters are costly to build: one per (culture, pattern), per thread, for the life of the thread.
icu::DecimalFormat* Formatter(std::string_view culture, const std::string& icuPattern)
{
    thread_local std::map<std::string, std::unique_ptr<icu::DecimalFormat>> cache;
    // The control character keeps culture and pattern apart, so that two different pairs cannot
    // join into the same key.
    std::string key = std::string(culture) + '\x1f' + icuPattern;
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(LocaleOf(culture), status);
    std::unique_ptr<icu::DecimalFormat> format;
    if (U_SUCCESS(status)) {
        // The format adopts the symbols, hence release(): keeping them in the unique_ptr as well
        // would free them twice.
        format = std::make_unique<icu::DecimalFormat>(ToUnicode(icuPattern), symbols.release(), status);
    }
    if (U_FAILURE(status)) {
        format.reset();
    } else {
        // Midpoints round away from zero, as the composite convention's number formats do.
        format->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
    }
    // A failed build is cached too, as null, so a bad pattern is not tried again on each call. The
    // pointer belongs to the cache and to this thread; callers must neither delete it nor pass it
    // to another thread.
    return cache.emplace(std::move(key), std::move(format)).first->second.get();
}

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), c); }

// A standard format ("N2", "F0", "D3", "P1", "G") as an ICU pattern; absent when it is not one.
std::optional<std::string> StandardPattern(std::string_view format, bool integer, bool& known)
{
    known = false;
    if (format.empty() || format.size() > 3 || !std::isalpha(static_cast<unsigned char>(format[0]))) {
        return std::nullopt;
    }
    for (char c : format.substr(1)) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
    }
    // From here on the text has the shape of a standard format, one letter and at most two digits.
    // `known` stays true even if the letter turns out to be unsupported, which lets FormatWith
    // tell "X2" (refused) from "0.00" (a custom pattern for ICU).
    known = true;
    const bool hasPrecision = format.size() > 1;
    const int precision = hasPrecision ? std::stoi(std::string(format.substr(1))) : -1;
    // Builds the fraction part: "N3" gives ".000", a bare "N" uses the fallback of two places, and
    // "N0" gives nothing, not even the point.
    const auto decimals = [&](int fallback) {
        const int n = hasPrecision ? precision : fallback;
        return n > 0 ? "." + Repeat('0', n) : std::string();
    };
    switch (std::toupper(static_cast<unsigned char>(format[0]))) {
    case 'N':
        return "#,##0" + decimals(2);
    case 'F':
        return "0" + decimals(2);
    case 'D':
        if (!integer) {
            return std::nullopt;
        }
        // The precision is a minimum number of digits: "D3" becomes "000", which shows 7 as "007".
        // At least one zero is kept, so that 0 still prints a digit.
        return Repeat('0', hasPrecision ? std::max(precision, 1) : 1);
    case 'P':
        // The percent sign in an ICU pattern also multiplies by 100, so 0.256 with "P1" shows 25.6
        // followed by a no-break space and the sign.
        return "#,##0" + decimals(2) + "\u00a0%";
    case 'G':
        // With a precision the pattern counts significant digits: "G3" becomes "@##", one required
        // and two optional. Without one it allows up to fifteen optional decimals.
        return hasPrecision && precision > 0 ? "@" + Repeat('#', precision - 1) : "0.###############";
    default:
        return std::nullopt;
    }
}

// Shared by FormatNumber and FormatInteger; `integer` only decides whether "D" is allowed. A
// format that is not of the standard shape goes to ICU unchanged as a custom pattern. Absent for
// an empty format, an unsupported standard one, or a pattern ICU cannot build.
std::optional<std::string> FormatWith(double value, std::string_view format, std::string_view culture,
                                      bool integer)
{
    if (format.empty()) {
        return std::nullopt;
    }
    bool standard = false;
    std::optional<std::string> pattern = StandardPattern(format, integer, standard);
    // Stop here rather than fall through: ICU would take the letter of an unsupported standard
    // format as literal text and print it beside the number.
    if (standard && !pattern) {
        return std::nullopt;
    }
    icu::DecimalFormat* formatter = Formatter(culture, pattern ? *pattern : std::string(format));
    if (!formatter) {
        return std::nullopt;
    }
    icu::UnicodeString out;
    formatter->format(value, out);
    return ToUtf8(out);
}

// ---- dates ----

std::string DateSeparator(std::string_view culture) { return culture == "en-GB" ? "/" : "."; }

// Rewrites a date pattern of the composite convention in ICU's pattern language, which differs in
// places ("ddd" is a weekday there and a padded day here; letters without meaning are literals here).
std::string IcuDatePattern(std::string_view pattern, std::string_view culture)
{
    // Decides the form of month names below. Beside a day, ICU's "M" gives the form used within a
    // date, which many languages inflect; alone, "L" gives the standalone form. So "d MMMM" keeps
    // "MMMM", while "MMMM yyyy" gets "LLLL".
    const bool hasDay = pattern.find('d') != std::string_view::npos;
    std::string out;
    std::string literal;
    // Literals are gathered and quoted as one section just before the next field. Two quoted
    // sections side by side would put '' between them, which ICU reads as an apostrophe. For
    // example, "dd.MM" becomes "dd'.'MM".
    const auto flushLiteral = [&] {
        if (literal.empty()) {
            return;
        }
        out += '\'';
        for (char c : literal) {
            out += c == '\'' ? "''" : std::string(1, c);
        }
        out += '\'';
        literal.clear();
    };
    const auto emit = [&](const std::string& field) {
        flushLiteral();
        out += field;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        // Fields are handled as runs of one letter, since the length of the run selects the form:
        // "d" and "dd" are day numbers, "ddd" and "dddd" weekday names.
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        const int n = static_cast<int>(run);
        switch (c) {
        case 'd':
            emit(n <= 2 ? Repeat('d', n) : n == 3 ? "EEE" : "EEEE");
            break;
        case 'M':
            emit(n <= 2 ? Repeat('M', n) : Repeat(hasDay ? 'M' : 'L', n == 3 ? 3 : 4));
            break;
        case 'y':
            emit(n == 2 ? "yy" : n == 1 ? "y" : Repeat('y', n));
            break;
        case 'h':
        case 'H':
        case 'm':
        case 's':
            emit(Repeat(c, std::min(n, 2)));
            break;
        case 'f':
        case 'F':
            emit(Repeat('S', n));
            break;
        case 't':
            emit("a");
            break;
        case 'z':
        case 'K':
            emit("xxx");
            break;
        case '/':
            // The placeholder lands inside the quoted literal, so the separator that replaces it
            // is literal as well: "dd/MM" ends as "dd'/'MM" for en-GB and "dd'.'MM" for other
            // cultures.
            literal += Repeat('\x01', n); // placeholder, replaced below
            break;
        case '\'':
        case '"': {
            // Quoted text is copied without its quotes, up to the next quote of the same kind or,
            // if there is none, to the end of the pattern. It sets `i` itself because the run
            // counted above may cover several quotes, as in an empty pair.
            const std::size_t end = pattern.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            literal += pattern.substr(i + 1, stop - i - 1);
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        case '\\':
            if (i + 1 < pattern.size()) {
                // A backslash makes the next character literal, whatever it would mean as a field.
                // Both are consumed here, so the run length is ignored.
                literal += pattern[i + 1];
            }
            i += 2;
            continue;
        case '%':
            break;
        default:
            literal += Repeat(c, n);
            break;
        }
        i += run;
    }
    flushLiteral();
    const std::string separator = DateSeparator(culture);
    std::string result;
    for (char c : out) {
        result += c == '\x01' ? separator : std::string(1, c);
    }
    return result;
}

// ---- composite format ----

std::string Pad(std::string text, int alignment)
{
    // The width counts code points, not bytes, so "ā" takes one column although it has two bytes.
    // A positive alignment pads on the left and a negative one on the right: "ab" becomes "   ab"
    // at 5 and "ab   " at -5. Longer text is never cut.
    const auto length = static_cast<int>(ToUnicode(text).countChar32());
    const int width = std::abs(alignment);
    if (length >= width) {
        return text;
    }
    const std::string fill(static_cast<std::size_t>(width - length), ' ');
    return alignment < 0 ? text + fill : fill + text;
}

std::optional<std::string> FormatArgument(const Text::FormatArg& arg, std::string_view format,
                                          std::string_view culture)
{
    // A string ignores its format; "{0:N2}" with a string argument inserts it as it is.
    if (const auto* text = std::get_if<std::string>(&arg)) {
        return *text;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&arg)) {
        return format.empty() ? std::to_string(*integer) : Text::FormatInteger(*integer, format, culture);
    }
    // Single precision is remembered because ShortestNumber needs it: 0.1f should print "0.1", not
    // the 0.10000000149011612 it becomes when widened to double.
    const bool single = std::holds_alternative<float>(arg);
    const double value = single ? static_cast<double>(std::get<float>(arg)) : std::get<double>(arg);
    return format.empty() ? Text::ShortestNumber(value, single, culture)
                          : Text::FormatNumber(value, format, culture);
}

// Expands the items of a composite format, or returns nothing at the first error: a lone brace, a
// malformed item, an index beyond the arguments or a format that cannot be applied. For example,
// "{0,6:N2}" with 3.14159 in "en" splits into index 0, width 6 and format "N2", gives "3.14" and
// pads it to "  3.14".
std::optional<std::string> TryFormat(std::string_view format, std::span<const Text::FormatArg> args,
                                     std::string_view culture)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '}') {
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        const std::size_t close = format.find('}', i + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view item = format.substr(i + 1, close - i - 1);
        std::string_view numberFormat;
        // The colon is split off before the comma is looked for, so that the comma in "{0:#,##0}"
        // stays part of the number format and is not read as an alignment.
        if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
            numberFormat = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        int alignment = 0;
        if (const std::size_t comma = item.find(','); comma != std::string_view::npos) {
            std::string_view align = item.substr(comma + 1);
            while (!align.empty() && align.front() == ' ') {
                align.remove_prefix(1);
            }
            if (!align.empty() && align.front() == '+') {
                return std::nullopt;
            }
            const auto [end, ec] = std::from_chars(align.data(), align.data() + align.size(), alignment);
            if (ec != std::errc() || end != align.data() + align.size()) {
                return std::nullopt;
            }
            item = item.substr(0, comma);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), index);
        // The whole item must be a number: "{}", "{name}" and "{-1}" all fail here, the last
        // because an unsigned from_chars takes no sign.
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || index >= args.size()) {
            return std::nullopt;
        }
        std::optional<std::string> value = FormatArgument(args[index], numberFormat, culture);
        if (!value) {
            return std::nullopt;
        }
        out += Pad(std::move(*value), alignment);
        // Continue after the closing brace, which the loop's increment steps over.
        i = close;
    }
    return out;
}

// ---- HTML ----

const std::unordered_map<std::string_view, char32_t>& HtmlEntities()
{
    // The keys are views of string literals, which live as long as the program, so the map need
    // not own them. Names are case-sensitive: "dagger" and "Dagger" are different characters.
    static const std::unordered_map<std::string_view, char32_t> entities = [] {
        std::unordered_map<std::string_view, char32_t> map = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
            {"OElig", 0x152}, {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178},
            {"fnof", 0x192}, {"circ", 0x2C6}, {"tilde", 0x2DC}, {"ensp", 0x2002}, {"emsp", 0x2003},
            {"thinsp", 0x2009}, {"zwnj", 0x200C}, {"zwj", 0x200D}, {"ndash", 0x2013}, {"mdash", 0x2014},
            {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
            {"bdquo", 0x201E}, {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022}, {"hellip", 0x2026},
            {"permil", 0x2030}, {"prime", 0x2032}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
            {"trade", 0x2122}, {"minus", 0x2212}, {"le", 0x2264}, {"ge", 0x2265}, {"asymp", 0x2248},
            {"ne", 0x2260}, {"infin", 0x221E}, {"alpha", 0x3B1}, {"beta", 0x3B2}, {"gamma", 0x3B3},
            {"mu", 0x3BC}, {"omega", 0x3C9},
        };
        // The Latin-1 block, U+00A0 to U+00FF, in code point order.
        static constexpr std::string_view latin1[] = {
            "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf",
            "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para",
            "middot", "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave",
            "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc",
            "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc",
            "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN",
            "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave",
            "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve",
            "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml",
            "yacute", "thorn", "yuml"};
        // Each name takes its code from its position: "nbsp" is U+00A0 and "copy", nine places on,
        // U+00A9. Inserting, removing or reordering a name would shift all that follow.
        char32_t code = 0xA0;
        for (std::string_view name : latin1) {
            map.emplace(name, code++);
        }
        return map;
    }();
    return entities;
}

// Writes one code point in one to four bytes: U+20AC falls in the three-byte range and becomes E2
// 82 AC. It does not check the range; ParseReference has already refused surrogates and values
// above U+10FFFF.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Resolves what stands between "&" and ";": "#8364" and "#x20AC" both give U+20AC, and anything
// else is looked up by name. Numbers must be used up to the last digit. Zero, surrogates and
// values past the Unicode range are refused, which leaves the reference in the text as written.
std::optional<char32_t> ParseReference(std::string_view body)
{
    if (body.size() > 1 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        std::string_view digits = body.substr(hex ? 2 : 1);
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value == 0 ||
            value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        return static_cast<char32_t>(value);
    }
    const auto& entities = HtmlEntities();
    auto it = entities.find(body);
    if (it == entities.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace

std::string Text::Decompose(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    icu::UnicodeString out = nfd->normalize(ToUnicode(text), status);
    return U_FAILURE(status) ? std::string(text) : ToUtf8(out);
}

// Removes only marks that are code points of their own, so a precomposed "ē" passes unchanged
// unless Decompose has split it first.
std::string Text::DropMarks(std::string_view text)
{
    const icu::UnicodeString source = ToUnicode(text);
    icu::UnicodeString out;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            out.append(c);
        }
        i += U16_LENGTH(c);
    }
    return ToUtf8(out);
}

// The order matters: decomposition separates the marks that DropMarks then removes. "Ķirši"
// becomes "kirsi". Letters without a decomposition, such as "ł", keep their stroke.
std::string Text::ComparisonForm(std::string_view text) { return ToLowerInvariant(DropMarks(Decompose(text))); }

std::string Text::ToLowerInvariant(std::string_view text)
{
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless "ı" and keys would stop matching.
    return ToUtf8(ToUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string Text::ToUpperInvariant(std::string_view text)
{
    return ToUtf8(ToUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::string Text::ToUpper(std::string_view text, std::string_view culture)
{
    return ToUtf8(ToUnicode(text).toUpper(LocaleOf(culture)));
}

std::size_t Text::Characters(std::string_view text)
{
    // Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. A
    // letter followed by a combining mark therefore counts as two.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Returns a view into the caller's text, valid only as long as that text is. The cut falls between
// code points: two characters of "ābc" are "āb", three bytes. A count beyond the end returns the
// text whole, up to ICU's 32-bit index limit.
std::string_view Text::Leading(std::string_view text, std::size_t count)
{
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t end = 0;
    for (std::size_t n = 0; n < count && end < length; ++n) {
        U8_FWD_1(text.data(), end, length);
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string Text::Trim(std::string_view text)
{
    // ASCII alone needs no trip through UTF-16: its white space is tab to carriage return and space.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        std::size_t start = 0;
        std::size_t end = text.size();
        while (start < end && blank(text[start])) {
            ++start;
        }
        while (end > start && blank(text[end - 1])) {
            --end;
        }
        return std::string(text.substr(start, end - start));
    }
    const icu::UnicodeString source = ToUnicode(text);
    int32_t start = 0;
    int32_t end = source.length();
    while (start < end && u_isUWhiteSpace(source.char32At(start))) {
        start += U16_LENGTH(source.char32At(start));
    }
    while (end > start) {
        // Step back by a whole code point, so that a surrogate pair at the end is neither misread
        // nor split.
        const int32_t before = source.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(source.char32At(before))) {
            break;
        }
        end = before;
    }
    return ToUtf8(source.tempSubStringBetween(start, end));
}

bool Text::IsBlank(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80) {
            // The bytes so far were blank, but a non-ASCII one may belong to white space such as
            // U+00A0, which only the Unicode path of Trim recognises.
            return Trim(text).empty();
        }
        if (!std::isspace(c)) {
            return false;
        }
    }
    return true;
}

std::string Text::HtmlDecode(std::string_view text)
{
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t semicolon = text.find(';', i + 1);
            // A reference has at most eleven characters between "&" and ";". A stray ampersand
            // thus does not pair up with a semicolon far along in the text.
            if (semicolon != std::string_view::npos && semicolon - i <= 12) {
                if (auto c = ParseReference(text.substr(i + 1, semicolon - i - 1))) {
                    AppendUtf8(out, *c);
                    // Resume after the semicolon. Decoded output is not scanned again, so
                    // "&amp;lt;" yields "&lt;" and not "<".
                    i = semicolon;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> Text::FormatNumber(double value, std::string_view format, std::string_view culture)
{
    return FormatWith(value, format, culture, false);
}

std::optional<std::string> Text::FormatInteger(std::int64_t value, std::string_view format,
                                               std::string_view culture)
{
    return FormatWith(static_cast<double>(value), format, culture, true);
}

// Gives the fewest digits that read back as the same value in the given precision, with the
// culture's decimal separator and no grouping. NaN and the infinities are handled first, with
// fixed texts.
std::string Text::ShortestNumber(double value, bool singlePrecision, std::string_view culture)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "∞" : "-∞";
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain digits are used from 1e-5 up to, but not including, 1e15, and for zero; outside that
    // range the exponent form keeps the text short. So 123456.5 stays as it is and 1e15 becomes
    // "1e+15".
    const auto style = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e15) ? std::chars_format::fixed
                                                                                 : std::chars_format::scientific;
    const auto result = singlePrecision
                            ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value), style)
                            : std::to_chars(buffer, buffer + sizeof buffer, value, style);
    std::string text(buffer, result.ptr);
    if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
        text.replace(dot, 1, DecimalSeparator(culture));
    }
    return text;
}

std::string Text::PluralCategory(std::string_view shownNumber, std::string_view culture)
{
    // The number in invariant digits, its grouping dropped, with as many fraction digits as it shows.
    const std::string separator = DecimalSeparator(culture);
    std::string digits;
    // -1 means that no decimal separator has been met; from then on it counts the fraction digits.
    // In "en", "1,234.50" becomes "1234.50" with a count of 2, the comma being dropped as
    // grouping.
    int fraction = -1;
    for (std::size_t i = 0; i < shownNumber.size(); ++i) {
        const char c = shownNumber[i];
        if (IsDigit(c)) {
            digits += c;
            fraction += fraction >= 0 ? 1 : 0;
        } else if (c == '-' && digits.empty()) {
            digits += c;
        } else if (!digits.empty() && fraction < 0 && shownNumber.substr(i, separator.size()) == separator) {
            digits += '.';
            fraction = 0;
            // The separator may take several bytes; the loop's increment accounts for the last of
            // them.
            i += separator.size() - 1;
        }
    }
    if (digits.empty() || digits == "-") {
        return "other";
    }
    // The transparent comparator lets a string_view be looked up without building a string.
    // Cultures whose rules failed to load are kept as null and answer "other".
    thread_local std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> rulesByCulture;
    auto it = rulesByCulture.find(culture);
    if (it == rulesByCulture.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(LocaleOf(culture), status));
        it = rulesByCulture.emplace(std::string(culture), U_SUCCESS(status) ? std::move(rules) : nullptr).first;
    }
    if (!it->second) {
        return "other";
    }
    UErrorCode status = U_ZERO_ERROR;
    // Trailing zeros can change the category: in English "1" is "one" but "1.0" is "other". Fixing
    // the minimum and maximum fraction digits to the number shown makes ICU judge the text as the
    // reader sees it.
    const int shown = std::max(fraction, 0);
    const icu::number::FormattedNumber number =
        icu::number::NumberFormatter::withLocale(LocaleOf(culture))
            .precision(icu::number::Precision::minMaxFraction(shown, shown))
            .formatDecimal(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
    const icu::UnicodeString keyword = it->second->select(number, status);
    // ICU calls do nothing once the status holds a failure, so this one check covers both the
    // formatting and the selection.
    return U_SUCCESS(status) ? ToUtf8(keyword) : "other";
}

std::string Text::ShortestInvariant(float value)
{
    char buffer[64];
    // Without a style, to_chars picks the shorter of plain and exponent form, so 1e20f gives
    // "1e+20". The decimal point is a dot in any locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Text::ShortestPlain(float value)
{
    char buffer[64];
    // Fixed style never writes an exponent. The largest float has 39 digits, which the buffer
    // holds with room to spare.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// Widens a float by way of its shortest text, so 0.1f becomes the double 0.1 instead of
// 0.10000000149011612.
double Text::ShortestDouble(float value)
{
    const std::string text = ShortestInvariant(value);
    double result = value;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

std::string Text::FormatDate(std::int64_t ticks, std::string_view pattern, std::string_view culture)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(ToUnicode(IcuDatePattern(pattern, culture)), LocaleOf(culture), status);
    if (U_FAILURE(status)) {
        return std::string(pattern);
    }
    // Ticks already hold the wall-clock time; format them as they are, with no zone shift.
    format.adoptTimeZone(icu::TimeZone::createTimeZone("Etc/GMT"));
    // ICU counts milliseconds from 1970, so the epoch is subtracted first. The integer division
    // drops anything finer than a millisecond, and fraction digits past the third therefore print
    // as zeros.
    const UDate millis = static_cast<UDate>((ticks - Ticks::UnixEpoch) / Ticks::PerMillisecond);
    icu::UnicodeString out;
    format.format(millis, out);
    return ToUtf8(out);
}

std::string Text::Format(std::string_view format, std::span<const FormatArg> args, std::string_view culture)
{
    // All or nothing: if a single item fails, the format text is returned unexpanded, never a
    // partly filled one.
    std::optional<std::string> formatted = TryFormat(format, args, culture);
    return formatted ? std::move(*formatted) : std::string(format);
}

} // namespace engine
