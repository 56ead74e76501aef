// The start-up sweep of old uploads in a throwaway data folder.
#include "project_cards/attachments_sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "tests/platform/temp_home.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lets a sweep run to its end.
const std::function<bool()> kNeverStop = [] { return false; };

TEST(AttachmentsSweep, RemovesUploadsUnchangedForMoreThanThirtyDays) {
    TempHome home;
    const fs::path root = home.data() / "Kestrova" / "attachments";
    const auto now = fs::file_time_type::clock::now();
    // The age goes on the folder, while the note inside keeps a fresh time. It must be set last,
    // since creating the note updates the folder's own time.
    auto upload = [&](const fs::path& folder, fs::file_time_type::duration age) {
        fs::create_directories(folder);
        std::ofstream(folder / "nota.txt") << "x";
        fs::last_write_time(folder, now - age);
        return folder;
    };
    // One second past the limit is enough, and time spent before the sweep only adds to the age.
    const fs::path expired = upload(root / "a1" / "1-expirado", kAttachmentKeep + 1s);
    const fs::path recent = upload(root / "a1" / "2-recente", 24h * 29);
    // A negative age puts the time a day ahead, as after a clock change; such an upload stays.
    const fs::path future = upload(root / "b2" / "3-futuro", -24h);
    const fs::path other_session = upload(root / "b2" / "4-antigo", kAttachmentKeep + 24h);
    // A stray file is not an upload, and a link is never followed.
    std::ofstream(root / "a1" / "solto.txt") << "x";
    fs::last_write_time(root / "a1" / "solto.txt", now - kAttachmentKeep - 24h);
    // The link stands where a session folder would, and its target holds an expired upload that a
    // sweep following it would remove.
    const fs::path outside = upload(home.root() / "fora" / "5-antigo", kAttachmentKeep + 24h);
    fs::create_directory_symlink(outside.parent_path(), root / "ligada");

    attachments_sweep(kNeverStop);

    EXPECT_FALSE(fs::exists(expired));
    EXPECT_FALSE(fs::exists(other_session));
    EXPECT_TRUE(fs::exists(recent / "nota.txt"));
    EXPECT_TRUE(fs::exists(future / "nota.txt"));
    EXPECT_TRUE(fs::exists(root / "a1" / "solto.txt"));
    EXPECT_TRUE(fs::exists(outside / "nota.txt"));
    // The session folder still holds the future upload, so it must survive the removal of its
    // neighbour.
    EXPECT_TRUE(fs::is_directory(root / "b2"));
}

// The sweep must cope with a missing root and must not create it.
TEST(AttachmentsSweep, ANeverUsedDataFolderIsLeftAlone) {
    TempHome home;
    attachments_sweep(kNeverStop);
    EXPECT_FALSE(fs::exists(home.data() / "Kestrova"));
}

// The program's exit does not wait for a long sweep: it ends between folders.
TEST(AttachmentsSweep, AnExitEndsItBetweenFolders) {
    TempHome home;
    const fs::path root = home.data() / "Kestrova" / "attachments";
    std::vector<fs::path> uploads;
    for (const char* name : {"1-antigo", "2-antigo", "3-antigo"}) {
        uploads.push_back(root / "a1" / name);
        fs::create_directories(uploads.back());
        fs::last_write_time(uploads.back(), fs::file_time_type::clock::now() - kAttachmentKeep - 24h);
    }
    // Counts on disk at each call, so the stop condition turns true as soon as three folders
    // become two.
    const auto left = [&] {
        return static_cast<std::size_t>(
            std::ranges::count_if(uploads, [](const fs::path& p) { return fs::exists(p); }));
    };
    // The exit comes once the first expired folder is gone.
    attachments_sweep([&] { return left() < uploads.size(); });
    // Exactly one is gone, so the condition is asked again after each removal. Which one is left
    // open, as directory order is unspecified.
    EXPECT_EQ(left(), uploads.size() - 1);
}

}  // namespace
}  // namespace kestrova::project_cards
