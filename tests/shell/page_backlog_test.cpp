#include "shell/common/page_backlog.hpp"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

// A page is let go only once it is more than the limit behind; any single
// message still goes to a page within it, however large.
TEST(PageBacklog, APageIsLetGoOnlyBeyondTheLimit) {
    PageBacklog backlog(100);
    EXPECT_TRUE(backlog.add(60));
    EXPECT_TRUE(backlog.add(40));
    EXPECT_TRUE(backlog.add(1)) << "at the limit, not beyond it";
    EXPECT_FALSE(backlog.add(1));
    EXPECT_EQ(backlog.bytes(), 101u) << "a refused message is not counted";
    backlog.remove(101);
    EXPECT_TRUE(backlog.add(5000));
    EXPECT_FALSE(backlog.add(1));
    backlog.remove(5000);
    EXPECT_EQ(backlog.bytes(), 0u);
}

}  // namespace
}  // namespace kestrova::shell
