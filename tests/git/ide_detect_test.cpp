// IDE detection over a fake system and home, the executables the user picked,
// and opening a folder in one.
#include "git/ide_detect.hpp"

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "git/git_runner.hpp"
#include "git/ide_choices.hpp"
#include "tests/git/git_fixture.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/planted_files.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Points IDE detection and launching at folders under the test's home through roots_, which holds
// a two-folder PATH, a system root, a user root and, in some tests, a file of picked programs.
// Tests plant small scripts with program() and compare the labels, paths and order that detected()
// returns. For launches, the script writes what it was given to a file that the test waits for.
// The picks file is written through ide_choice_keep and read back, and is also replaced by a FIFO,
// a link or a file that others control, which must be refused.
class IdeDetectTest : public GitFixture {
protected:
    fs::path program(const fs::path& path, const std::string& script = "#!/bin/sh\n") {
        write(path, script);
        // Sets the execute bit, without which detection passes a file over. The path is returned
        // so that a test can expect it in the list.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // Keeps the order of ide_detect, so the comparisons below check the order as well as the
    // content.
    Entries detected() {
        Entries out;
        for (const auto& entry : ide_detect(roots_)) out.emplace_back(entry.label, entry.path);
        return out;
    }
    std::string failure(const std::string& ide, const std::string& folder) {
        try {
            ide_launch(roots_, ide, folder);
        } catch (const GitError& error) {
            return error.what();
        }
        return "(sem erro)";
    }

    // These two are declared before roots_ because members are initialised in the order of their
    // declaration and roots_ copies both.
    fs::path sys_ = dir("sys");
    fs::path user_ = dir("user");
    IdeRoots roots_{dir("bin").string() + ":" + dir("bin2").string(), sys_, user_};
};

TEST_F(IdeDetectTest, AnEmptyMachineHasNone) { EXPECT_TRUE(detected().empty()); }

TEST_F(IdeDetectTest, EditorsFromPathInstallsAndExports) {
    const auto code_path = program(dir("bin") / "code");
    const auto code_share = program(sys_ / "usr/share/code/bin/code");
    const auto codium = program(sys_ / "var/lib/flatpak/exports/bin/com.vscodium.codium");
    const auto zed = program(user_ / ".local/bin/zeditor");
    const auto subl = program(sys_ / "snap/bin/subl");
    write(sys_ / "opt/cursor/cursor");  // not executable
    program(dir("bin2") / "code");      // a later PATH entry of the same name is not looked at
    // One label may appear twice when the programs differ: the PATH hit comes first, then the one
    // under usr/share. Cursor is absent for want of the execute bit.
    EXPECT_EQ(detected(), (Entries{{"VS Code", code_path.string()},
                                   {"VS Code", code_share.string()},
                                   {"VSCodium", codium.string()},
                                   {"Zed", zed.string()},
                                   {"Sublime Text", subl.string()}}));
}

TEST_F(IdeDetectTest, JetBrainsLaunchersAndTheLastSortingProductFolder) {
    const auto idea = program(user_ / ".local/share/JetBrains/Toolbox/scripts/idea");
    program(sys_ / "opt/idea-IU-2024.2/bin/idea.sh");  // hidden by the Toolbox launcher
    program(sys_ / "opt/PyCharm 2023.3/bin/pycharm.sh");
    // This folder sorts after "PyCharm 2023.3", since a lower-case p (0x70) follows an upper-case
    // P (0x50), so its script is the one expected.
    const auto pycharm = program(sys_ / "opt/pycharm-2024.1/bin/pycharm.sh");
    const auto goland = program(sys_ / "opt/GoLand-2023.1/bin/goland.sh");
    // It sorts after GoLand-2023.1 and would win if the name alone decided.
    fs::create_directories(sys_ / "opt/goland-2024.1/bin");  // no script: passed over
    const auto rider = program(user_ / ".local/share/JetBrains/Toolbox/apps/rider/bin/rider.sh");
    // Not expected in the list below: the copy in the Toolbox apps folder takes its place.
    program(sys_ / "opt/Rider/bin/rider.sh");
    EXPECT_EQ(detected(), (Entries{{"IntelliJ IDEA", idea.string()},
                                   {"Rider", rider.string()},
                                   {"PyCharm", pycharm.string()},
                                   {"GoLand", goland.string()}}));
}

TEST_F(IdeDetectTest, OnlyADetectedIdeOpensAFolder) {
    const fs::path said = dir("abriu.txt");
    // The script records its working folder and its arguments, and renames the finished file into
    // place so that the wait below never meets a partial one.
    const auto code = program(dir("bin") / "code", "#!/bin/sh\necho \"$PWD|$*\" > '" + said.string() + ".tmp' && mv '" +
                                                       said.string() + ".tmp' '" + said.string() + "'\n");
    // It is executable but lies outside every root, so it is refused for not being detected and
    // not for being unable to run.
    const auto stranger = program(dir("outro/editor"));
    const fs::path project = dir("projeto");
    fs::create_directories(project / "sub");

    const std::string not_found = "A IDE selecionada não foi encontrada. Escolha outra nas opções do Git.";
    EXPECT_EQ(failure(stranger.string(), project.string()), not_found);
    EXPECT_EQ(failure(code.string(), dir("nada").string()), "A pasta não existe.");
    EXPECT_EQ(failure(code.string(), ""), "A pasta não existe.");

    EXPECT_EQ(failure(code.string(), (project / "sub" / "..").string()), "(sem erro)");
    ASSERT_TRUE(git_test::file_appears(said));
    std::ifstream in(said);
    std::string line;
    std::getline(in, line);
    // Both halves are the plain project path: "projeto/sub/.." was reduced to "projeto" before it
    // served as working folder and as argument.
    EXPECT_EQ(line, project.string() + "|" + project.string());

    // Deleted after detection: the executable is tested before the folder.
    fs::remove(code);
    EXPECT_EQ(failure(code.string(), dir("nada").string()), not_found);
}

TEST_F(IdeDetectTest, AnExecutablePickedInTheWindowIsKeptListedAndOpens) {
    // The file the window's chooser keeps picks in is the one ide_list reads.
    roots_.choices = ide_choices_file();
    ASSERT_EQ(ide_roots_from_environment().choices, roots_.choices);
    const fs::path said = dir("abriu.txt");
    const auto helix = program(dir("outro/hx"), "#!/bin/sh\necho \"$*\" > '" + said.string() + "'\n");
    const fs::path project = dir("projeto");
    fs::create_directories(project);
    write(dir("notas.txt"));
    fs::create_symlink(helix, dir("atalho"));

    // Only an executable file is kept; nothing is written for the others.
    for (const std::string& refused :
         {dir("notas.txt").string(), dir("outro").string(), dir("nada").string(), std::string()}) {
        try {
            ide_choice_keep(roots_.choices, refused);
            ADD_FAILURE() << refused << " was kept";
        } catch (const GitError& error) {
            EXPECT_STREQ(error.what(), "O arquivo escolhido não é um programa executável.") << refused;
        }
    }
    // Checked before the first accepted pick, as that one creates the file.
    EXPECT_FALSE(fs::exists(roots_.choices));

    // A link is kept as the program it names, once.
    ide_choice_keep(roots_.choices, helix.string());
    ide_choice_keep(roots_.choices, dir("atalho").string());
    EXPECT_EQ(ide_choices_read(roots_.choices), std::vector<std::string>{helix.string()});
    // Exactly 0600. The mode matters because a list that other users may change is refused when
    // read, as a later test shows.
    EXPECT_EQ(fs::status(roots_.choices).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A picked program has no known product name, so its file name becomes the label.
    EXPECT_EQ(detected(), (Entries{{"hx", helix.string()}}));

    EXPECT_EQ(failure(helix.string(), project.string()), "(sem erro)");
    ASSERT_TRUE(git_test::file_appears(said));

    // Gone from the disk, it is neither listed nor started.
    fs::remove(helix);
    EXPECT_TRUE(detected().empty());
    EXPECT_EQ(failure(helix.string(), project.string()),
              "A IDE selecionada não foi encontrada. Escolha outra nas opções do Git.");
}

// A FIFO under the picks' name is read without waiting on it: nothing picked
// is listed, and a new pick is refused rather than written over picks never
// read.
TEST_F(IdeDetectTest, PicksThatCannotBeReadAreListedNoneAndNotWrittenOver) {
    roots_.choices = dir("escolhas.json");
    test_support::plant_fifo(roots_.choices);
    const auto helix = program(dir("outro/hx"));
    // Starts with a dummy entry, so the list is empty at the end only if detected() really ran and
    // returned nothing.
    Entries listed{{"-", "-"}};
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of the
    // picks would hang here.
    EXPECT_TRUE(test_support::ends_without_a_fifo_partner([&] { listed = detected(); }, roots_.choices));
    EXPECT_TRUE(listed.empty());
    std::string refusal;
    EXPECT_TRUE(test_support::ends_without_a_fifo_partner(
        [&] {
            try {
                ide_choice_keep(roots_.choices, helix.string());
            } catch (const GitError& error) {
                refusal = error.what();
            }
        },
        roots_.choices));
    EXPECT_TRUE(refusal.starts_with("Não foi possível ler as IDEs escolhidas em " + roots_.choices.string()))
        << refusal;
    // Still a FIFO: a save that renamed a new file over the path would have left a regular one.
    EXPECT_TRUE(fs::is_fifo(roots_.choices));
}

// A list of picks someone else could have written names no program to run:
// it is listed none, a new pick is refused with why, and the list is left as
// it was.
TEST_F(IdeDetectTest, PicksAnotherUserCouldHaveWrittenAreNotRun) {
    // A real executable, so a list that was believed would show it. The empty result below
    // therefore comes from refusing the list and not from a missing program.
    const auto planted = program(dir("alheio/hx"));
    const std::string list = "[\"" + planted.string() + "\"]";
    const auto helix = program(dir("outro/hx"));
    struct Row {
        const char* name;
        bool needs_root;
        // Puts the row's list, or the link to it, at the path it is given.
        std::function<void(const fs::path&)> plant;
        // The words for what was found, placed in the middle of the expected sentence.
        const char* what;
    };
    const std::vector<Row> rows = {
        {"a link to another user's list", false,
         [&](const fs::path& at) {
             write(dir("alheio/escolhas.json"), list);
             fs::create_symlink(dir("alheio/escolhas.json"), at);
         },
         "um link"},
        {"another user's list", true,
         [&](const fs::path& at) {
             write(at, list);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         "um arquivo de outro usuário (uid 65534)"},
        {"a list others may change", false,
         [&](const fs::path& at) {
             write(at, list);
             // An explicit change of mode is not reduced by the umask, so group and others really
             // get write access.
             fs::permissions(at, fs::perms(0666));
         },
         "um arquivo que outros usuários podem alterar"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && ::geteuid() != 0) continue;  // another user's file needs root to be made
        // The distance from the first row gives 0, 1 or 2, so each row has a file of its own, such
        // as escolhas-0.json. This needs row to be a reference into rows and not a copy.
        roots_.choices = dir(std::string("escolhas-") + std::to_string(&row - rows.data()) + ".json");
        row.plant(roots_.choices);
        // Reading for the list raises no error to the caller; only keeping a new pick, below,
        // explains the refusal.
        EXPECT_TRUE(detected().empty());
        try {
            ide_choice_keep(roots_.choices, helix.string());
            ADD_FAILURE() << "kept";
        } catch (const GitError& error) {
            EXPECT_EQ(std::string(error.what()), "Não foi possível ler as IDEs escolhidas em " +
                                                     roots_.choices.string() + ": ali há " + row.what +
                                                     ", e o Kestrova só roda o que um arquivo seu indica. Apague o "
                                                     "que está ali e escolha as IDEs de novo.");
        }
        // The refused pick was neither added nor used to replace what was there.
        EXPECT_EQ(test_support::read_text(roots_.choices), list);
    }
}

TEST(IdeEntriesJsonTest, LabelThenPath) {
    // Compares the exact text, so the order of the keys and the absence of spaces count too.
    EXPECT_EQ(ide_entries_write_json({{"Zed", "/usr/bin/zed"}}), R"([{"label":"Zed","path":"/usr/bin/zed"}])");
    // No entries give an empty array and not null.
    EXPECT_EQ(ide_entries_write_json({}), "[]");
}

}  // namespace
}  // namespace kestrova::git
