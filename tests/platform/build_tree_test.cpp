/*
 * Builds one small folder tree per table row under a temporary home, with a marker file at its
 * top, then asks build_tree_top about a program path in its bin folder. The row's modes, link and
 * owner decide whether the top must be found.
 */
#include "platform/build_tree.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_home.hpp"

namespace fs = std::filesystem;

namespace {

// A build tree's marker is taken only where nobody but the user can have put
// it or changed it; another one is passed over, as if there were none.
TEST(BuildTree, AMarkerIsTrustedOnlyWhereOnlyTheUserCanWrite) {
    struct Case {
        const char* name;
        fs::perms folder;
        fs::perms marker;
        // Rows that stop early take false here, so a row is expected to be refused unless it says
        // otherwise; only the first does.
        bool link = false;
        bool other_owner = false;
        bool trusted = false;
    };
    const Case cases[] = {
        {"the user's own", fs::perms(0755), fs::perms(0644), false, false, true},
        {"a folder anyone writes", fs::perms(0777), fs::perms(0644)},
        {"a shared folder such as /tmp", fs::perms(01777), fs::perms(0644)},
        {"a folder its group writes", fs::perms(0775), fs::perms(0644)},
        {"a marker anyone writes", fs::perms(0755), fs::perms(0666)},
        {"a marker its group writes", fs::perms(0755), fs::perms(0664)},
        {"a marker that is a link", fs::perms(0755), fs::perms(0644), true},
        {"a folder of another user", fs::perms(0755), fs::perms(0644), false, true},
    };
    TempHome home;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a folder away.
        if (c.other_owner && ::geteuid() != 0) continue;
        // A fresh numbered folder per case keeps one row's modes and owner from reaching the next.
        const fs::path top = home.root() / std::to_string(++n);
        fs::create_directories(top / "bin");
        const fs::path marker = top / kestrova::platform::kBuildTreeMarker;
        if (c.link) {
            // The link's target holds the same line as a plain marker, so only the link itself
            // sets this case apart.
            std::ofstream(home.root() / "elsewhere") << "/src\n";
            fs::create_symlink(home.root() / "elsewhere", marker);
        } else {
            std::ofstream(marker) << "/src\n";
            // Set explicitly because the umask would strip bits at creation: under 022, a
            // requested 0666 becomes 0644.
            fs::permissions(marker, c.marker);
        }
        fs::permissions(top, c.folder);
        if (c.other_owner) ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
        // Only bin exists; no kestrova file is made in it.
        const auto found = kestrova::platform::build_tree_top(top / "bin" / "kestrova");
        EXPECT_EQ(found.has_value(), c.trusted);
        if (found) EXPECT_EQ(*found, top);
    }
}

}  // namespace
