#pragma once

#include <cstddef>
#include <functional>

namespace kavero::testing {

/// Runs `body` in a forked child whose files may not grow beyond `maxFileBytes`, so that writing a
/// larger file fails for real. Returns the child's exit status (`body`'s result), or -1 when the
/// child did not end normally.
int RunWithFileSizeLimit(std::size_t maxFileBytes, const std::function<int()>& body);

} // namespace kavero::testing
