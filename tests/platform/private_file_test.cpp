#include "platform/private_file.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "temp_home.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/planted_files.hpp"

namespace kp = kestrova::platform;
namespace fs = std::filesystem;
using kestrova::test_support::bytes_read;
using kestrova::test_support::ends_without_a_fifo_partner;
using kestrova::test_support::read_text;

// Whatever lies under the temporary's name (a link, a FIFO, the leftover of a
// cut write) goes and a file of its own takes its place: no other file is
// written through it, and the write never waits for a reader.
TEST(PrivateFile, AWriteMakesItsTemporaryAfreshThroughNoLinkAndNoFifo) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& temporary, const fs::path& other)> plant;
    };
    const Case cases[] = {
        {"a link to another file",
         [](const auto& temporary, const auto& other) { fs::create_symlink(other, temporary); }},
        {"a hard link to another file",
         [](const auto& temporary, const auto& other) { fs::create_hard_link(other, temporary); }},
        {"a FIFO", [](const auto& temporary, const auto&) { kestrova::test_support::plant_fifo(temporary); }},
        {"the leftover of a cut write, open to others",
         [](const auto& temporary, const auto&) {
             std::ofstream(temporary) << "half a list";
             fs::permissions(temporary, fs::perms(0666));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path file = home.data() / "list.json";
        const fs::path temporary = home.data() / "list.json.tmp";
        const fs::path other = home.root() / "other.txt";
        std::ofstream(other) << "the other file";
        fs::permissions(other, fs::perms(0644));
        c.plant(temporary, other);

        EXPECT_TRUE(ends_without_a_fifo_partner([&] { kp::private_file_write(file, "[1]"); }, temporary));
        EXPECT_EQ(read_text(file), "[1]");
        EXPECT_EQ(fs::symlink_status(file).permissions(), fs::perms(0600));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_EQ(read_text(other), "the other file");
        EXPECT_EQ(fs::status(other).permissions(), fs::perms(0644));
    }
}

// A read takes at most its bound: a bigger file is refused before it is
// read, and a FIFO or a device under the name is refused without waiting
// for a writer or reading what it makes up.
TEST(PrivateFile, AReadTakesNoMoreThanItsBoundAndNothingButAFile) {
    constexpr std::size_t kBound = 4096;
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> plant;
        std::optional<std::string> text;  // nullopt: refused
    };
    const Case cases[] = {
        {"a file within the bound", [](const auto& file) { std::ofstream(file) << "[1]"; }, "[1]"},
        {"a file of exactly the bound", [](const auto& file) { std::ofstream(file) << std::string(kBound, 'x'); },
         std::string(kBound, 'x')},
        {"a file one byte past the bound",
         [](const auto& file) { std::ofstream(file) << std::string(kBound + 1, 'x'); }, std::nullopt},
        {"a huge sparse file",
         [](const auto& file) { kestrova::test_support::plant_sparse_file(file, "[1]", 1ull << 30); }, std::nullopt},
        {"a FIFO", [](const auto& file) { kestrova::test_support::plant_fifo(file); }, std::nullopt},
        {"a link to a device", [](const auto& file) { fs::create_symlink("/dev/null", file); }, std::nullopt},
        {"a folder", [](const auto& file) { fs::create_directory(file); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path file = home.data() / "list.json";
        c.plant(file);
        std::optional<std::string> text;
        bool refused = false;
        const auto before = bytes_read();
        EXPECT_TRUE(ends_without_a_fifo_partner(
            [&] {
                try {
                    text = kp::private_file_read(file, kBound);
                } catch (const std::system_error&) {
                    refused = true;
                }
            },
            file));
        EXPECT_LE(bytes_read() - before, 2 * kBound);
        EXPECT_EQ(refused, !c.text);
        if (c.text) EXPECT_EQ(text, c.text);
    }
}
