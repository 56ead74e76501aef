#include "platform/data_folder_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <optional>

#include "platform/data_folders.hpp"
#include "temp_home.hpp"
#include "tests/support/wait_until.hpp"

namespace kp = kestrova::platform;
using kestrova::test_support::kWaitBound;

namespace {

kp::StartDeadline waiting_deadline() { return std::chrono::steady_clock::now() + kWaitBound; }

}  // namespace

// One program at a time holds the data folders: a later one waits while the
// holder ends, says once that it waits, and gives up at its deadline.
TEST(DataFolderLock, ALaterTakerWaitsForTheHolderUntilItsDeadline) {
    TempHome home;
    const auto folder = home.data() / "com.kestrova.workspace";
    std::optional<kp::DataFolderLock> held = kp::DataFolderLock::take(folder, waiting_deadline(), {});
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    int told = 0;
    EXPECT_THROW(kp::DataFolderLock::take(folder, std::chrono::steady_clock::now(), [&] { ++told; }),
                 kp::PreviousProgramBusy);
    EXPECT_EQ(told, 1);

    std::promise<void> waiting;
    auto later = std::async(std::launch::async, [&] {
        return kp::DataFolderLock::take(folder, waiting_deadline(), [&] { waiting.set_value(); });
    });
    ASSERT_EQ(waiting.get_future().wait_for(kWaitBound), std::future_status::ready);
    held.reset();
    ASSERT_EQ(later.wait_for(kWaitBound), std::future_status::ready);
    EXPECT_EQ(later.get().folder(), folder);
}

// The data folder is made the user's own before its lock is taken, and what
// lies under the lock's name that is not a file of this user is reported
// with its path, never followed.
TEST(DataFolderLock, AnOpenFolderIsMadePrivateAndWhatIsPlantedAtTheLockIsReported) {
    namespace fs = std::filesystem;
    TempHome home;
    const auto folder = home.data() / "com.kestrova.workspace";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0777));
    const auto lock = folder / "data-folder.lock";
    fs::create_symlink(home.root() / "alvo", lock);
    try {
        kp::DataFolderLock::take(folder, waiting_deadline(), {});
        ADD_FAILURE() << "taken through a link";
    } catch (const kp::DataFolderError& e) {
        EXPECT_EQ(std::string(e.what()), "O Kestrova não usa " + lock.string() +
                                             ": ali há um link, não um arquivo dele. Apague o que está ali e abra o "
                                             "Kestrova de novo.");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.root() / "alvo")));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
}
