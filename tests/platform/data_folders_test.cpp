#include "platform/data_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "temp_home.hpp"

namespace fs = std::filesystem;
namespace kp = kestrova::platform;

TEST(DataFolders, DataHomeFollowsXdgThenHome) {
    TempHome home;
    EXPECT_EQ(kp::app_data_dir(), home.data() / "com.kestrova.workspace");
    EXPECT_EQ(kp::local_app_data_join("x"), home.data() / "x");

    home.set("XDG_DATA_HOME", "relative/share");  // invalid by the XDG rules
    EXPECT_EQ(kp::app_data_dir(), home.home() / ".local/share/com.kestrova.workspace");

    home.unset("XDG_DATA_HOME");
    EXPECT_EQ(kp::local_data_dir(), home.home() / ".local/share/Kestrova");
}

TEST(DataFolders, NoHomeIsAClearErrorNotATemporaryFolder) {
    TempHome home;
    home.unset("XDG_DATA_HOME");
    home.unset("HOME");
    try {
        kp::local_data_dir();
        FAIL() << "expected DataFolderError";
    } catch (const kp::DataFolderError& e) {
        EXPECT_NE(std::string(e.what()).find("pasta pessoal"), std::string::npos);
    }
    EXPECT_THROW(kp::app_data_dir(), kp::DataFolderError);
}

TEST(DataFolders, ProfileAndLegacyFolder) {
    struct Case {
        const char* profile;  // nullptr: unset
        bool orvenn_dir;
        bool orvenn_file;
        bool kestrova_dir;
        const char* answer;
        bool renamed;
    };
    const Case cases[] = {
        {nullptr, true, false, false, "Kestrova", true},
        {"Dev", true, false, false, "Kestrova", true},
        {"dev ", true, false, false, "Kestrova", true},
        {"development", true, false, false, "Kestrova", true},
        {"dev", true, false, false, "Kestrova Dev", false},
        {nullptr, true, false, true, "Kestrova", false},   // both present: Orvenn stays
        {nullptr, false, true, false, "Kestrova", false},  // Orvenn is a file
        {nullptr, false, false, false, "Kestrova", false},
    };
    for (const auto& c : cases) {
        TempHome home;
        if (c.profile) home.set("KESTROVA_PROFILE", c.profile);
        const fs::path orvenn = home.data() / "Orvenn";
        if (c.orvenn_dir) {
            fs::create_directories(orvenn);
            std::ofstream(orvenn / "opencode-keys.json") << "[]";
        }
        if (c.orvenn_file) std::ofstream(orvenn) << "x";
        if (c.kestrova_dir) fs::create_directories(home.data() / "Kestrova");

        const std::string label = std::string(c.profile ? c.profile : "(unset)");
        EXPECT_EQ(kp::local_data_dir(), home.data() / c.answer) << label;
        EXPECT_EQ(fs::exists(home.data() / "Kestrova" / "opencode-keys.json"), c.renamed) << label;
        EXPECT_EQ(fs::exists(orvenn), !c.renamed && (c.orvenn_dir || c.orvenn_file)) << label;
        EXPECT_FALSE(fs::exists(home.data() / "Kestrova Dev")) << "never created here: " << label;
    }
}

TEST(DataFolders, PrivateFoldersAreCreatedForTheUserOnly) {
    TempHome home;
    const fs::path dir = kp::app_data_dir() / "sub";
    kp::create_private_dir(dir);
    kp::create_private_dir(dir);  // existing is fine
    for (const auto& made : {kp::app_data_dir(), dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    std::ofstream(home.root() / "file") << "x";
    EXPECT_THROW(kp::create_private_dir(home.root() / "file"), std::system_error);
    EXPECT_THROW(kp::create_private_dir(home.root() / "file" / "below"), std::system_error);
}
