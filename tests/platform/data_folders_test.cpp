#include "platform/data_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_home.hpp"

namespace {

namespace fs = std::filesystem;

// Another user of the machine: nobody.
constexpr uid_t kOther = 65534;

// One thing laid under the test's own folder: a folder of that mode (made
// another user's when `theirs`), or a link to `link` ("@" for the test's
// folder; another user's link when `theirs`), or with neither a file.
struct Plant {
    const char* at;
    unsigned mode = 0;
    bool theirs = false;
    const char* link = nullptr;
};

// Every "@" of a template written as the test's own folder.
std::string at_top(std::string text, const fs::path& top) {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + top.string().size()))
        text.replace(at, 1, top.string());
    return text;
}

// Lays the plants in order under `top`, the test's private folder.
void lay(const fs::path& top, const std::vector<Plant>& plants) {
    for (const auto& plant : plants) {
        const fs::path at = top / plant.at;
        fs::create_directories(at.parent_path());
        if (plant.link) {
            fs::create_directory_symlink(at_top(plant.link, top), at);
            if (plant.theirs) ASSERT_EQ(::lchown(at.c_str(), kOther, kOther), 0) << at;
        } else if (plant.mode) {
            fs::create_directories(at);
            fs::permissions(at, fs::perms(plant.mode));
            if (plant.theirs) ASSERT_EQ(::chown(at.c_str(), kOther, kOther), 0) << at;
        } else {
            std::ofstream(at) << "x";
        }
    }
}

// A folder below folder B looked at, then made: each answers `expected`, the
// refusal ("" when the folders are used).
void expect_below_b(const fs::path& leaf, const std::string& expected) {
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "made" : "looked at");
        try {
            if (create)
                kestrova::platform::create_private_dir(leaf);
            else
                kestrova::platform::private_dir_check(leaf);
            EXPECT_EQ(expected, "") << "used";
        } catch (const kestrova::platform::DataFolderError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

}  // namespace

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
// private; another user's folder or a file is refused with why and how to
// mend it, and nothing is written through it. (Links below B: next test.)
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
        {"pg, another user's folder", true,
         [&](const auto& b, const auto&, const auto&) {
             folder(b / "pg", 0777);
             ASSERT_EQ(::chown((b / "pg").c_str(), 65534, 65534), 0);
         },
         "pg", "uma pasta de outro usuário (uid 65534)"},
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
        expect_below_b(leaf, expected);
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

// The path to a data folder, as OpenSSH judges the path to a home: every
// folder on the way, along the paths links lead to, is root's or the user's
// and writable by nobody else; a sticky folder open to all (as /tmp) only
// where the path goes on in a name of the user's own. A path found wanting is
// refused before anything is made on it, with the folder, its owner or mode,
// and the mend. Another user's folders and links need root to be made.
TEST(DataFolders, ThePathToADataFolderIsRootsAndTheUsersOnly) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        std::vector<Plant> plants;
        const char* data_home;  // below the test's folder
        const char* what;       // the fault, "@" for the test's folder; nullptr when the data folder is used
        const char* mend;
    };
    const char* const kOwnerMend = "use uma pasta fora dela ou passe-a para você ou para root (chown)";
    const char* const kOpenWhat = "a pasta @/o pode ser alterada por outros usuários (modo 0777)";
    const char* const kOpenMend = "rode chmod go-w \"@/o\"";
    const char* const kStickyMend = "use uma pasta sua dentro de @/t";
    const std::vector<Row> rows = {
        {"private folders all the way", {{"a", 0755}}, "a/share", nullptr, nullptr},
        {"another user's folder on the way",
         {{"o", 0755, true}},
         "o/share",
         "a pasta @/o pertence a outro usuário (uid 65534)",
         kOwnerMend},
        {"a folder its group may write",
         {{"g", 0770}},
         "g/share",
         "a pasta @/g pode ser alterada por outros usuários (modo 0770)",
         "rode chmod go-w \"@/g\""},
        {"a folder open to all", {{"o/share", 0700}, {"o", 0777}}, "o/share", kOpenWhat, kOpenMend},
        {"a sticky folder open to all, then the user's",
         {{"t", 01777}, {"t/minha", 0700}},
         "t/minha/share",
         nullptr,
         nullptr},
        {"the data home in a sticky folder open to all", {{"t", 01777}}, "t/share", nullptr, nullptr},
        {"a sticky folder open to all, then another user's",
         {{"t", 01777}, {"t/o", 0755, true}},
         "t/o/share",
         "a pasta @/t é aberta a todos (modo 1777) e o caminho segue nela por @/t/o, uma pasta de outro usuário "
         "(uid 65534)",
         kStickyMend},
        {"a link of another user's in a sticky folder",
         {{"t", 01777}, {"minha", 0700}, {"t/l", 0, true, "@/minha"}},
         "t/l/share",
         "a pasta @/t é aberta a todos (modo 1777) e o caminho segue nela por @/t/l, um link de outro usuário "
         "(uid 65534)",
         kStickyMend},
        {"a link of the user's in a sticky folder",
         {{"t", 01777}, {"minha", 0700}, {"t/l", 0, false, "@/minha"}},
         "t/l/share",
         nullptr,
         nullptr},
        {"the data home a link to a folder open to all",
         {{"o", 0777}, {"l", 0, false, "@/o"}},
         "l",
         kOpenWhat,
         kOpenMend},
        {"the data home a link to another user's folder open to all",
         {{"o", 0777, true}, {"l", 0, false, "@/o"}},
         "l",
         "a pasta @/o pertence a outro usuário (uid 65534)",
         kOwnerMend},
        {"a link two deep, to a folder in another user's",
         {{"o/x", 0700}, {"o", 0755, true}, {"a/b", 0700}, {"a/b/share", 0, false, "@/o/x"}},
         "a/b/share",
         "a pasta @/o pertence a outro usuário (uid 65534)",
         kOwnerMend},
        {"a relative link climbing into a folder open to all",
         {{"o/s", 0700}, {"o", 0777}, {"a", 0700}, {"a/share", 0, false, "../o/s"}},
         "a/share",
         kOpenWhat,
         kOpenMend},
        {"a link to a link to the user's private folder",
         {{"minha", 0700}, {"l2", 0, false, "@/minha"}, {"l1", 0, false, "l2"}},
         "l1",
         nullptr,
         nullptr},
        {"a link that leads to itself",
         {{"l", 0, false, "@/l"}},
         "l/share",
         "o caminho passa por links demais (em @/l)",
         "use um caminho com menos links"},
        {"a link to a link to a folder open to all",
         {{"o/s", 0700}, {"o", 0777}, {"l2", 0, false, "@/o/s"}, {"l1", 0, false, "@/l2"}},
         "l1",
         kOpenWhat,
         kOpenMend},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!root && std::ranges::any_of(row.plants, &Plant::theirs)) continue;
        TempHome home;
        const fs::path top = home.root() / "caminho";
        lay(top, {{".", 0700}});
        lay(top, row.plants);
        home.set("XDG_DATA_HOME", (top / row.data_home).string());
        for (const fs::path& dir : {kp::app_data_dir(), kp::local_data_dir()}) {
            try {
                kp::data_dir_own(dir);
                EXPECT_EQ(row.what, nullptr) << "used";
                EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0700));
            } catch (const kp::DataFolderError& e) {
                ASSERT_NE(row.what, nullptr) << e.what();
                EXPECT_EQ(std::string(e.what()), "A pasta de dados " + dir.string() +
                                                     " não foi usada: no caminho até ela, " + at_top(row.what, top) +
                                                     ", e quem pode alterá-la pode trocar o que o Kestrova guarda "
                                                     "ali. Para usá-la, " +
                                                     at_top(row.mend, top) + " e abra o Kestrova de novo.");
                std::error_code looked;
                EXPECT_FALSE(fs::exists(dir, looked)) << "made on a path others may change";
            }
        }
    }
}

// A folder below folder B that the user moved to a disk of their own and
// linked back: used as B is when the link leads to a folder of the user's
// that others cannot change (made private when others may read it), on a
// path that passes the data folders' own check; any other link is refused
// with why and what works, and nothing is written through it. Links at B's
// first level and three deep.
TEST(DataFolders, ALinkBelowFolderBIsUsedWhenItLeadsToAPrivateFolderOfTheUsers) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        std::vector<Plant> plants;
        const char* target;  // where the link leads, below the test's folder
        const char* why;     // "@" for the test's folder; nullptr when used
        const char* mend;
    };
    const char* const kPointElsewhere = "aponte o link para uma pasta sua";
    const std::vector<Row> rows = {
        {"the user's private folder", {{"disco/pg", 0700}}, "disco/pg", nullptr, nullptr},
        {"the user's folder others may read", {{"disco/pg", 0755}}, "disco/pg", nullptr, nullptr},
        {"the user's folder through a second link",
         {{"disco/pg", 0700}, {"atalho", 0, false, "@/disco"}},
         "atalho/pg",
         nullptr,
         nullptr},
        {"the user's folder open to all",
         {{"disco/pg", 0777}},
         "disco/pg",
         "ele leva a uma pasta que outros usuários podem alterar (modo 0777)",
         "rode chmod 700 \"@/disco/pg\", ou aponte o link para uma pasta sua"},
        {"another user's folder",
         {{"disco/pg", 0700, true}},
         "disco/pg",
         "ele leva a uma pasta de outro usuário (uid 65534)",
         kPointElsewhere},
        {"the user's folder inside a folder open to all",
         {{"aberta/pg", 0700}, {"aberta", 0777}},
         "aberta/pg",
         "no caminho até @/aberta/pg, a pasta @/aberta pode ser alterada por outros usuários (modo 0777)",
         "rode chmod go-w \"@/aberta\", ou aponte o link para uma pasta sua"},
        {"the user's folder inside another user's",
         {{"outra/pg", 0700}, {"outra", 0755, true}},
         "outra/pg",
         "no caminho até @/outra/pg, a pasta @/outra pertence a outro usuário (uid 65534)",
         "use uma pasta fora dela ou passe-a para você ou para root (chown), ou aponte o link para uma pasta sua"},
        {"a file", {{"arquivo"}}, "arquivo", "ele não leva a uma pasta", kPointElsewhere},
        {"nothing", {}, "sumiu", "ele não leva a uma pasta", kPointElsewhere},
    };
    for (const auto& row : rows) {
        for (const char* below : {"pg", "pg/inst/redis"}) {
            SCOPED_TRACE(std::string(row.name) + ", at " + below);
            if (!root && std::ranges::any_of(row.plants, &Plant::theirs)) continue;
            TempHome home;
            const fs::path top = home.root() / "caminho";
            lay(top, {{".", 0700}});
            lay(top, row.plants);
            const fs::path b = kp::local_data_dir();
            const fs::path target = top / row.target;
            const fs::path link = b / below;
            fs::create_directories(link.parent_path());
            fs::create_directory_symlink(target, link);
            const fs::path leaf = b / "pg" / "inst" / "redis" / "dump";
            std::string expected;
            if (row.why)
                expected = "O Kestrova não usa " + link.string() + ", um link para " + target.string() + ": " +
                           at_top(row.why, top) +
                           ". Um link abaixo da pasta de dados só é usado quando leva a uma pasta sua, fechada aos "
                           "outros, num caminho que só você e root podem alterar; numa pasta de outro usuário, ou que "
                           "outros podem alterar, eles poderiam trocar o que o Kestrova grava ali. Para usá-lo, " +
                           at_top(row.mend, top) + " e tente de novo.";
            expect_below_b(leaf, expected);
            if (row.why) {
                if (fs::is_directory(target)) EXPECT_TRUE(fs::is_empty(target)) << "written through the link";
                continue;
            }
            EXPECT_TRUE(fs::is_directory(leaf));
            EXPECT_EQ(fs::status(link).permissions(), fs::perms(0700));
            EXPECT_EQ(fs::canonical(leaf), fs::canonical(target) / leaf.lexically_relative(link)) << "made elsewhere";
        }
    }
}
