/*
 * Checks the marker that records a finished onboarding by pairing the two calls, one that writes
 * it and one that asks for it, over a temporary home built for each test. Most tests first lay
 * something on disk at the marker's path or its folder's, then look at both the answer and what is
 * left on disk. Failures are expected as a UserError whose text is checked where it matters.
 */
#include "app/onboarding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "../platform/temp_home.hpp"
#include "base/user_error.hpp"

namespace fs = std::filesystem;
namespace ka = kestrova::app;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long long now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TEST(Onboarding, MarkSeenWritesTheSecondsAndIsSeenAfter) {
    TempHome home;
    const fs::path marker = home.data() / "com.kestrova.workspace" / "onboarding-done";
    EXPECT_FALSE(ka::onboarding_seen());
    // The first pass creates the folder and the marker, the second meets an existing one.
    // Appending would fail here: two stamps of ten digits make twenty, too many for stoll, which
    // would throw.
    for (int i = 0; i < 2; ++i) {
        const long long before = now_seconds();
        ka::onboarding_mark_seen();
        const std::string content = read_file(marker);
        // An assert rather than an expect, because stoll throws on empty text.
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content.find_first_not_of("0123456789"), std::string::npos) << content;
        EXPECT_GE(std::stoll(content), before);
        EXPECT_LE(std::stoll(content), now_seconds());
    }
    EXPECT_TRUE(ka::onboarding_seen());
    struct stat st {};
    ASSERT_EQ(::stat(marker.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits, so 040700 compares as 0700: the owner alone may enter the
    // folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Onboarding, OnlyARegularFileCounts) {
    TempHome home;
    fs::create_directories(home.data() / "com.kestrova.workspace" / "onboarding-done");
    EXPECT_FALSE(ka::onboarding_seen());
    EXPECT_THROW(ka::onboarding_mark_seen(), kestrova::UserError);  // the system's "Is a directory"
}

// A link under the marker's name is neither taken for the marker nor written through.
TEST(Onboarding, ALinkUnderTheMarkersNameIsNotFollowed) {
    TempHome home;
    const fs::path folder = home.data() / "com.kestrova.workspace";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // link to it is read.
    std::ofstream(home.root() / "outro") << "intacto";
    fs::create_symlink(home.root() / "outro", folder / "onboarding-done");
    EXPECT_FALSE(ka::onboarding_seen());
    ka::onboarding_mark_seen();
    EXPECT_EQ(read_file(home.root() / "outro"), "intacto");
    EXPECT_TRUE(ka::onboarding_seen());
}

TEST(Onboarding, FailuresAnswerTheirText) {
    TempHome home;
    // A plain file takes the place of the folder, so nothing can be created below it.
    std::ofstream(home.data() / "com.kestrova.workspace") << "not a folder";
    try {
        ka::onboarding_mark_seen();
        FAIL();
    } catch (const kestrova::UserError& e) {
        EXPECT_STREQ(e.what(), "Not a directory");
    }

    home.unset("HOME");
    home.unset("XDG_DATA_HOME");
    // The unary plus turns each lambda into a plain function pointer. Without it the two have
    // different types and the braced list would not compile.
    for (auto call : {+[] { ka::onboarding_seen(); }, +[] { ka::onboarding_mark_seen(); }}) {
        try {
            call();
            FAIL();
        } catch (const kestrova::UserError& e) {
            EXPECT_NE(std::string(e.what()).find("pasta pessoal"), std::string::npos);
        }
    }
}
