#include "engine/core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "engine/core/log.h"

namespace engine {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, unsigned flags)
{
    uint32_t options = PCRE2_UTF;
    if (flags & IgnoreCase) {
        options |= PCRE2_CASELESS;
    }
    if (flags & UnicodeClasses) {
        options |= PCRE2_UCP;
    }
    if (flags & Multiline) {
        options |= PCRE2_MULTILINE;
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                     &error, &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        Log::Error("regex " + std::string(pattern) + " at " + std::to_string(errorOffset) + ": " +
                   reinterpret_cast<const char*>(message));
        return;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // falls back to the interpreter when unavailable
    auto owned = std::make_shared<Code>();
    owned->code = code;
    _code = std::move(owned);
}

std::optional<RegexMatch> Regex::Search(std::string_view subject, std::size_t start) const
{
    if (!_code || start > subject.size()) {
        return std::nullopt;
    }
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(_code->code, nullptr);
    if (!data) {
        return std::nullopt;
    }
    const int count = pcre2_match(_code->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                                  0, data, nullptr);
    std::optional<RegexMatch> result;
    if (count > 0) {
        uint32_t pairs = pcre2_get_ovector_count(data);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        std::vector<std::optional<RegexMatch::Span>> groups(pairs);
        for (uint32_t i = 0; i < pairs; ++i) {
            if (ovector[2 * i] != PCRE2_UNSET) {
                groups[i] = RegexMatch::Span{ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]};
            }
        }
        result.emplace(subject, std::move(groups));
    }
    // Negative counts are "no match" or an invalid subject (bad UTF-8): both read as no match.
    pcre2_match_data_free(data);
    return result;
}

std::vector<RegexMatch> Regex::FindAll(std::string_view subject) const
{
    std::vector<RegexMatch> matches;
    std::size_t start = 0;
    while (start <= subject.size()) {
        auto match = Search(subject, start);
        if (!match) {
            break;
        }
        std::size_t next = match->End();
        if (match->Length() == 0) {
            // Step over one whole UTF-8 character after an empty match.
            next = match->End() + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) {
                ++next;
            }
        }
        matches.push_back(std::move(*match));
        start = next;
    }
    return matches;
}

std::string Regex::Replace(std::string_view subject, std::string_view replacement) const
{
    std::string out;
    std::size_t copied = 0;
    for (const RegexMatch& match : FindAll(subject)) {
        out.append(subject.substr(copied, match.Offset() - copied));
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            if (c == '$' && i + 1 < replacement.size()) {
                const char next = replacement[i + 1];
                if (next == '$') {
                    out += '$';
                    ++i;
                    continue;
                }
                if (next >= '0' && next <= '9') {
                    out.append(match.Group(static_cast<std::size_t>(next - '0')));
                    ++i;
                    continue;
                }
            }
            out += c;
        }
        copied = match.End();
    }
    out.append(subject.substr(copied));
    return out;
}

} // namespace engine
