#pragma once

#include <algorithm>
#include <ranges>

namespace engine {

/// Whether `value` is an element of `range` (a list of strings asked for a string view, say).
template <std::ranges::input_range Range, typename Value>
bool Contains(const Range& range, const Value& value)
{
    return std::ranges::find(range, value) != std::ranges::end(range);
}

} // namespace engine
