#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs `write(w)` for w = 0 .. count-1, each in a child process of its own, all at once, and
// waits for them: each must end normally, a throw counting as a failure. The records file is
// shared by many processes, so its tests write from several at once.
inline void InChildren(int count, const std::function<void(int)>& write) {
    std::vector<pid_t> children;
    for (int w = 0; w < count; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                write(w);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
