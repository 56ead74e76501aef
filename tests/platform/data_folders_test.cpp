#include "platform/data_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

// What another user (uid 65534) may have left in folder B, or instead of it,
// while it was open to all: the program makes a folder below B (as the
// writers of database client files, browser profiles and the other files
// agents and tools are given do) and looks at one (as before naming it to a
// tool or pruning it). The user's own folders open to others are made
// private; another user's folder, a link, or a file is refused with why and
// how to mend it, and nothing is written through it.
TEST(DataFolders, FolderBAndTheFoldersBelowItAreTheUsersOwn) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        bool needs_root;
        // Plants under folder `b`; `mine` and `theirs` are folders open to all,
        // the user's and (as root) another user's.
        std::function<void(const fs::path& b, const fs::path& mine, const fs::path& theirs)> plant;
        const char* refused_at;  // below B ("" for B itself); nullptr when the folders are used
        std::string what;        // below B: what lies there
    };
    const auto folder = [](const fs::path& at, unsigned mode) {
        fs::create_directories(at);
        fs::permissions(at, fs::perms(mode));
    };
    const std::vector<Row> rows = {
        {"folder B open to all", false, [&](const auto& b, const auto&, const auto&) { folder(b, 0777); }, nullptr, ""},
        {"pg open to all", false,
         [&](const auto& b, const auto&, const auto&) {
             folder(b, 0700);
             folder(b / "pg", 0777);
         },
         nullptr, ""},
        {"folder B, a link to a folder of the user's", false,
         [](const auto& b, const auto& mine, const auto&) { fs::create_directory_symlink(mine, b); }, nullptr, ""},
        {"folder B, another user's", true,
         [&](const auto& b, const auto&, const auto&) {
             folder(b, 0777);
             ASSERT_EQ(::chown(b.c_str(), 65534, 65534), 0);
         },
         "", ""},
        {"folder B, a link to another user's folder", true,
         [](const auto& b, const auto&, const auto& theirs) { fs::create_directory_symlink(theirs, b); }, "", ""},
        {"pg, a link to another user's folder", false,
         [&](const auto& b, const auto&, const auto& theirs) {
             folder(b, 0700);
             fs::create_directory_symlink(theirs, b / "pg");
         },
         "pg", "um link"},
        {"pg, a link to a folder of the user's", false,
         [&](const auto& b, const auto& mine, const auto&) {
             folder(b, 0700);
             fs::create_directory_symlink(mine, b / "pg");
         },
         "pg", "um link"},
        {"pg, another user's folder", true,
         [&](const auto& b, const auto&, const auto&) {
             folder(b / "pg", 0777);
             ASSERT_EQ(::chown((b / "pg").c_str(), 65534, 65534), 0);
         },
         "pg", "uma pasta de outro usuário (uid 65534)"},
        {"redis, a link in the instance's folder", false,
         [&](const auto& b, const auto&, const auto& theirs) {
             folder(b / "pg" / "inst", 0700);
             fs::create_directory_symlink(theirs, b / "pg" / "inst" / "redis");
         },
         "pg/inst/redis", "um link"},
        {"pg, a file", false,
         [&](const auto& b, const auto&, const auto&) {
             folder(b, 0700);
             std::ofstream(b / "pg") << "x";
         },
         "pg", "um arquivo comum"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && !root) continue;  // another user's folder needs root to be made
        TempHome home;
        const fs::path b = kp::local_data_dir();
        const fs::path mine = home.root() / "minha";
        const fs::path theirs = home.root() / "outra";
        folder(mine, 0777);
        folder(theirs, 0777);
        if (root) ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        row.plant(b, mine, theirs);
        const fs::path leaf = b / "pg" / "inst" / "redis";

        std::string expected;
        if (row.refused_at && !*row.refused_at) {
            const bool link = fs::is_symlink(b);
            expected = "A pasta de dados " + b.string() + (link ? " (um link para " + theirs.string() + ")" : "") +
                       " pertence a outro usuário (uid 65534), que pode mudar o que o Kestrova guarda nela; ela não "
                       "foi usada. Mova-a para outro lugar (ou passe-a para você com chown) e abra o Kestrova de novo.";
        } else if (row.refused_at) {
            expected = "O Kestrova não grava em " + (b / row.refused_at).string() + ": ali há " + row.what +
                       ", não uma pasta dele. Apague ou mova o que está ali e tente de novo.";
        }
        for (const bool create : {false, true}) {
            SCOPED_TRACE(create ? "made" : "looked at");
            try {
                if (create)
                    kp::create_private_dir(leaf);
                else
                    kp::private_dir_check(leaf);
                EXPECT_EQ(expected, "") << "used";
            } catch (const kp::DataFolderError& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
        }
        EXPECT_TRUE(fs::is_empty(theirs)) << "written through";
        if (row.refused_at) {
            const fs::path at = b / row.refused_at;
            if (fs::is_directory(at)) EXPECT_TRUE(fs::is_empty(at)) << "written in " << at;
            EXPECT_TRUE(fs::is_empty(mine)) << "written through";
            continue;
        }
        EXPECT_TRUE(fs::is_directory(leaf));
        for (const fs::path& made : {b, b / "pg", b / "pg" / "inst", leaf})
            EXPECT_EQ(fs::status(made).permissions(), fs::perms(0700)) << made;
    }
}
