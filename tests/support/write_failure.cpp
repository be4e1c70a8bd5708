/*
 * Runs a callback in a forked child under a lowered file size limit and hands the callback's
 * result back as the child's exit status.
 */
#include "support/write_failure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavero::testing {

int RunWithFileSizeLimit(std::size_t maxFileBytes, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The limit is set after the fork, so the test process keeps its own.
        rlimit limit{};
        limit.rlim_cur = maxFileBytes;
        limit.rlim_max = maxFileBytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace kavero::testing
