/*
 * Checks a table of names against the path component rule, accepted ones first.
 */
#include "platform/path_component.hpp"

#include <gtest/gtest.h>

#include <string>

using kestrova::platform::is_safe_path_component;

TEST(SafePathComponent, AcceptsIdsAndRejectsWhatCouldLeaveTheFolder) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Length 128 passes and 129 fails, fixing the limit. The explicit 3 keeps the NUL inside the
    // string, which would otherwise end at "a".
    const Case cases[] = {
        {"card-1", true},
        {"3f2b_A.json", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"..\\x", false},
        {"a b", false},
        {std::string("a\0b", 3), false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_path_component(c.name), c.safe) << c.name;
}
