#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "../platform/temp_home.hpp"
#include "shell/serve/serve_address.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/planted_files.hpp"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFile = "com.kestrova.workspace.serve";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The names in `folder`, each with its type.
std::set<std::pair<std::string, fs::file_type>> entries_of(const fs::path& folder) {
    std::set<std::pair<std::string, fs::file_type>> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.emplace(entry.path().filename().string(), entry.symlink_status().type());
    return entries;
}

// A restart serves on the address the run before it kept, so an open page
// connects again; an address others could have read or written is no secret
// and is not taken, nor a token of another form than the program makes.
TEST(ServeAddress, TheNextRunTakesTheAddressThisOneKeptOnlyFromAFileOfItsOwn) {
    TempHome home;
    EXPECT_FALSE(serve_address_read());
    serve_address_keep({4242, kToken});
    const auto kept = serve_address_read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->port, 4242);
    EXPECT_EQ(kept->token, kToken);
    EXPECT_EQ(std::filesystem::status(home.runtime() / kFile).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ::chmod((home.runtime() / kFile).c_str(), 0644);
    EXPECT_FALSE(serve_address_read());
    for (const std::string text : {"0 zz", "4242 0123456789abcdef", "4242 0123456789abcdef0123456789abcdefff",
                                   "4242 0123456789ABCDEF0123456789ABCDEF"}) {
        SCOPED_TRACE(text);
        std::ofstream(home.runtime() / kFile) << text;
        ::chmod((home.runtime() / kFile).c_str(), 0600);
        EXPECT_FALSE(serve_address_read());
    }
}

// A runtime folder others may write in is left alone: what was planted there
// is neither followed nor read, and the address is kept in the data folder.
TEST(ServeAddress, ASharedRuntimeFolderIsLeftAsItWasAndTheAddressKeptInTheDataFolder) {
    struct Case {
        const char* name;
        const char* planted;
        std::function<void(const fs::path& planted, const fs::path& other)> plant;
    };
    const Case cases[] = {
        {"the temporary, a link to another file", ".tmp",
         [](const auto& planted, const auto& other) { fs::create_symlink(other, planted); }},
        {"the temporary, a FIFO", ".tmp", [](const auto& planted, const auto&) { test_support::plant_fifo(planted); }},
        {"the file, a FIFO", "", [](const auto& planted, const auto&) { test_support::plant_fifo(planted); }},
        {"the file, huge and sparse", "",
         [](const auto& planted, const auto&) {
             test_support::plant_sparse_file(planted, std::string("4242 ") + kToken, 1ull << 30);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        fs::permissions(home.runtime(), fs::perms(01777));
        const fs::path planted = home.runtime() / (std::string(kFile) + c.planted);
        const fs::path other = home.root() / "other.txt";
        std::ofstream(other) << "the other file";
        c.plant(planted, other);
        const auto planted_entries = entries_of(home.runtime());

        const auto before = test_support::bytes_read();
        EXPECT_FALSE(serve_address_read());
        EXPECT_LT(test_support::bytes_read() - before, 65536u);
        EXPECT_TRUE(test_support::ends_without_a_fifo_partner([] { serve_address_keep({4242, kToken}); }, planted));
        const auto kept = serve_address_read();
        EXPECT_EQ(kept ? kept->token : "", kToken);
        EXPECT_EQ(test_support::read_text(home.data() / "com.kestrova.workspace" / kFile),
                  std::string("4242 ") + kToken);
        EXPECT_EQ(entries_of(home.runtime()), planted_entries);
        EXPECT_EQ(test_support::read_text(other), "the other file");
    }
}

}  // namespace
}  // namespace kestrova::shell
