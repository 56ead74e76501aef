/*
 * Checks how the scripts folder is chosen: from a resources folder, from the program's own
 * location, and through scripts_dir, which joins the two. The first two are asked directly with
 * paths laid out in a temporary home. The last keeps its answer in state shared by the whole
 * process, so the order of calls in its test matters.
 */
#include "app/scripts_dir.hpp"
#include "platform/build_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../platform/temp_home.hpp"

namespace fs = std::filesystem;
namespace ka = kestrova::app;

namespace {

void make_probe(const fs::path& folder, bool as_folder) {
    const fs::path probe = folder / ka::kAdapterProbe;
    // The stream below creates no folders, so a file probe needs its parents made first; a folder
    // probe is itself the last folder made.
    fs::create_directories(as_folder ? probe : probe.parent_path());
    if (!as_folder) std::ofstream(probe) << "// adapter";
}

}  // namespace

TEST(ScriptsDir, ResourcesCandidateNeedsTheAdapterAsAFile) {
    TempHome home;
    const fs::path with_file = home.root() / "file-res";
    const fs::path with_folder = home.root() / "folder-res";
    make_probe(with_file / "runtime", false);
    make_probe(with_folder / "runtime", true);
    EXPECT_EQ(ka::scripts_dir_resources_candidate(with_file), with_file / "runtime");
    EXPECT_EQ(ka::scripts_dir_resources_candidate(with_folder), std::nullopt);
    EXPECT_EQ(ka::scripts_dir_resources_candidate(home.root() / "missing"), std::nullopt);
}

// Only a program inside a build tree, however deep, reaches the source tree
// that build tree names; a copy elsewhere keeps to its own folder.
TEST(ScriptsDir, FallbackTakesTheProgramFolderThenTheSourceTreeOfItsBuildTree) {
    TempHome home;
    const fs::path build = home.root() / "build";
    // Never created, so the fallback must give back the path written in the marker without asking
    // that it exist.
    const fs::path source = home.root() / "no-such-source";
    fs::create_directories(build / "tests" / "app");
    std::ofstream(build / kestrova::platform::kBuildTreeMarker) << source.string() << "\n";
    const fs::path copy = home.root() / "copy" / "bin";
    fs::create_directories(copy);

    EXPECT_EQ(ka::scripts_dir_fallback_for(build / "kestrova"), source);
    EXPECT_EQ(ka::scripts_dir_fallback_for(build / "tests" / "app" / "app_tests"), source);
    EXPECT_EQ(ka::scripts_dir_fallback_for(copy / "kestrova"), copy);
    EXPECT_EQ(ka::scripts_dir_fallback_for(std::nullopt), "/");
    make_probe(build, true);  // any kind of entry will do here
    // The same call gave the source tree before the probe was laid here, so the program's own
    // folder is tried ahead of the build tree's marker.
    EXPECT_EQ(ka::scripts_dir_fallback_for(build / "kestrova"), build);
}

TEST(ScriptsDir, TheResourcesCellIsSetOnceAndWinsOverTheFallback) {
    TempHome home;
    const fs::path first = home.root() / "first";
    const fs::path second = home.root() / "second";
    make_probe(first / "runtime", false);
    make_probe(second / "runtime", false);

    (void)ka::scripts_dir();  // fills the fallback first
    // A folder without the adapter must leave the cell free, or the valid one given next would be
    // turned away.
    ka::scripts_dir_from_resources(home.root() / "nothing-here");
    EXPECT_NE(ka::scripts_dir(), first / "runtime");
    ka::scripts_dir_from_resources(first);
    ka::scripts_dir_from_resources(second);
    EXPECT_EQ(ka::scripts_dir(), first / "runtime");
}
