/*
 * Saves one AI provider and one OpenCode key into folders that do not exist yet, then reads the
 * permission bits of what was created. Both saves use an in-memory vault, so only the list files
 * reach the disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "accounts/ai_provider_store.hpp"
#include "accounts/opencode_keys.hpp"
#include "platform/memory_vault.hpp"
#include "platform/private_file.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace ka = kestrova::accounts;
namespace kp = kestrova::platform;
namespace fs = std::filesystem;
using kestrova::accounts::testing::read_text;

namespace {

// The mask drops the file type bits and keeps the special bits, so a stray setgid would show. If
// stat fails, the zeroed struct gives mode 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(ListFile, NewFoldersAndTheFileAreTheUsersOnly) {
    TempHome home;
    kp::MemoryVault vault;
    const fs::path app = home.data() / "a" / "com.kestrova.workspace";
    const fs::path local = home.data() / "b" / "Kestrova";
    ka::ai_provider_save({app / "ai-providers.json", &vault}, {"", "Local", "http://127.0.0.1:1/v1", "m"}, "sk-1");
    ka::opencode_key_save({local / "opencode-keys.json", &vault}, "groq", "Groq", "gsk-1");

    // The parents are checked too, because a save creates both missing levels.
    for (const auto& dir : {app, app.parent_path(), local, local.parent_path()}) EXPECT_EQ(mode_of(dir), 0700u) << dir;
    for (const auto& file : {app / "ai-providers.json", local / "opencode-keys.json"}) {
        EXPECT_EQ(mode_of(file), 0600u) << file;
        EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << file;
    }
    // A folder that already exists keeps its own mode.
    fs::permissions(home.data(), fs::perms(0750));
    // 0750 differs from the 0700 of new folders, so tightening an existing folder would be
    // noticed.
    kp::private_file_write(home.data() / "x.json", "[]");
    EXPECT_EQ(mode_of(home.data()), 0750u);
    EXPECT_EQ(read_text(home.data() / "x.json"), "[]");
}

}  // namespace
