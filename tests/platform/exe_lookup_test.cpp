/*
 * Builds a temporary tree of decoy and real "tool" entries, then checks which one the lookup
 * returns, first from an explicit list and then from PATH.
 */
#include "platform/exe_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_home.hpp"

namespace fs = std::filesystem;
namespace kp = kestrova::platform;

namespace {

void make_file(const fs::path& path, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
}

}  // namespace

TEST(FindExeInPath, SkipsWhatIsNotAnExecutableFile) {
    TempHome home;
    const fs::path root = home.root();
    fs::create_directories(root / "dir-entry" / "tool");        // a folder named like it
    make_file(root / "plain" / "tool", fs::perms::owner_read);  // not executable
    make_file(root / "rel" / "tool", fs::perms::owner_all);     // only reachable relatively
    make_file(root / "good" / "tool", fs::perms::owner_all);
    make_file(root / "later" / "tool", fs::perms::owner_all);
    make_file(root / "ext" / "other.sh", fs::perms::owner_all);
    // With root as working directory, "rel" leads to an executable tool, so a lookup that accepted
    // relative entries would stop there.
    fs::current_path(root);

    // Decoys come before "good", and "later" after it, so the expected result proves both the
    // skipping and first-match order.
    const std::string list = ":rel:" + (root / "dir-entry").string() + ":" + (root / "plain").string() + ":" +
                             (root / "ext").string() + ":" + (root / "good").string() + ":" + (root / "later").string();
    EXPECT_EQ(kp::find_exe_in_path_list("tool", list), root / "good" / "tool");
    EXPECT_EQ(kp::find_exe_in_path_list("other", list), std::nullopt);  // no extension guessing
    // root/good/tool exists and is executable, so nullopt here means a name containing a slash is
    // refused.
    EXPECT_EQ(kp::find_exe_in_path_list("good/tool", root.string()), std::nullopt);
    EXPECT_EQ(kp::find_exe_in_path_list("", list), std::nullopt);
    EXPECT_EQ(kp::find_exe_in_path_list("tool", ""), std::nullopt);

    home.set("PATH", list);
    EXPECT_EQ(kp::find_exe_in_path("tool"), root / "good" / "tool");
    home.unset("PATH");
    EXPECT_EQ(kp::find_exe_in_path("tool"), std::nullopt);
    // The working directory is process-wide, so leave the temporary tree.
    fs::current_path("/");
}
