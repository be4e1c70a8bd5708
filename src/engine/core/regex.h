#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One match: the whole match is group 0; a group that did not take part is absent.
class RegexMatch {
public:
    struct Span {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    RegexMatch(std::string_view subject, std::vector<std::optional<Span>> groups)
        : _subject(subject), _groups(std::move(groups))
    {
    }

    std::size_t Offset() const { return _groups[0]->offset; }
    std::size_t Length() const { return _groups[0]->length; }
    std::size_t End() const { return Offset() + Length(); }
    std::size_t GroupCount() const { return _groups.size(); }
    bool Matched(std::size_t group) const { return group < _groups.size() && _groups[group].has_value(); }
    /// The group's text; empty when it did not take part.
    std::string_view Group(std::size_t group = 0) const
    {
        if (!Matched(group)) {
            return {};
        }
        return _subject.substr(_groups[group]->offset, _groups[group]->length);
    }

private:
    std::string_view _subject;
    std::vector<std::optional<Span>> _groups;
};

/// A PCRE2 pattern compiled once (with JIT where the machine has it). Patterns and subjects are
/// UTF-8; a subject that is not valid UTF-8 never matches.
class Regex {
public:
    enum Flags : unsigned {
        None = 0,
        IgnoreCase = 1u << 0,
        /// \w, \d, \b and the POSIX classes follow Unicode properties, not ASCII.
        UnicodeClasses = 1u << 1,
        Multiline = 1u << 2,
    };

    /// Logs and returns a regex that matches nothing when the pattern is invalid: a bad pattern is a
    /// programming error that must not take the app down.
    explicit Regex(std::string_view pattern, unsigned flags = None);

    bool Valid() const { return _code != nullptr; }
    bool IsMatch(std::string_view subject) const { return Search(subject).has_value(); }
    std::optional<RegexMatch> Search(std::string_view subject, std::size_t start = 0) const;
    std::vector<RegexMatch> FindAll(std::string_view subject) const;
    /// Every match replaced by `replacement`, in which $1..$9 stand for groups and $$ for '$'.
    std::string Replace(std::string_view subject, std::string_view replacement) const;

private:
    struct Code;
    std::shared_ptr<const Code> _code;
};

} // namespace engine
