// Whether a program under test ended as it should, for the tests that end it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::test_support {

// Whether the program ended by itself, with 0, within the generous bound; one
// still running is killed.
inline ::testing::AssertionResult ended_cleanly(platform::ChildProcess& program) {
    const auto status = program.wait_for(kWaitBound);
    if (!status) {
        platform::taskkill_process_tree(program);
        return ::testing::AssertionFailure() << "não terminou";
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return ::testing::AssertionSuccess();
    if (WIFSIGNALED(*status)) return ::testing::AssertionFailure() << "morto por " << ::strsignal(WTERMSIG(*status));
    return ::testing::AssertionFailure() << "saiu com " << WEXITSTATUS(*status);
}

}  // namespace kestrova::test_support
