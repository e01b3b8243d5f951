// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Crash tests: the work runs in a child process whose crash hook kills it with SIGKILL at a
// named point, as a crash or a power cut would; the test then starts the client again.
#include "support/TestContext.h"

#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qp::test {

// Runs `work` in a child process that is killed on its `count`-th pass through `point`. True
// when the child died there (and not by finishing the work or by anything else).
inline bool killedAt(TestContext& t, const std::string& point, int count,
                     const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The usual umask, so that file modes show how files were created.
        ::umask(022);
        t->crashHook = [point, count](std::string_view reached) mutable {
            if (reached == point && --count == 0)
                ::raise(SIGKILL);
        };
        work();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace qp::test
