/*
 * Runs the import of workspace files from a legacy application folder into the current one against
 * real files in a temporary directory. Each test lays out the two folders, calls
 * legacy_identifier_import and then compares names, contents and sometimes modes in the current
 * folder. The entry orvenn-imported is the state that ties runs together: once it exists the
 * import leaves the folder alone, and while it is absent a later run may still import. The tests
 * therefore check the marker as carefully as the data.
 */
#include <gtest/gtest.h>

#include "storage/legacy_import.hpp"
#include "storage_fixture.hpp"
#include "tests/platform/temp_home.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

constexpr const char* kIdentifier = "com.kestrova.workspace";

// Both paths are built from dir, so dir has to stay the first member. Neither folder is created
// here: a test that writes nothing into current starts as a fresh installation. The import is
// handed only current and has to find the legacy folder beside it.
struct LegacyFixture {
    TempDir dir;
    fs::path current = dir / "com.kestrova.workspace";
    fs::path legacy = dir / "com.orvenn.workspace";

    void import() { legacy_identifier_import(kIdentifier, current); }
    std::set<std::string> current_names() { return names_in(current); }
    // An absent file gives nullopt and an empty one gives "", so comparing the marker with ""
    // proves both that it exists and that it holds nothing.
    std::optional<std::string> mine(const char* name) { return read_file(current / name); }
};

// The three texts differ from one another, so an equality check also tells which source file the
// bytes came from.
const std::string kEmptyCanvas = compact(snapshot(1, 0));
const std::string kWithNodes = compact(snapshot(2, 3));
const std::string kLegacyBackup = compact(snapshot(2, 2));

TEST(LegacyImport, FreshInstallationTakesTheLegacyFiles) {
    LegacyFixture f;
    write_file(f.legacy / "workspaces.json", kWithNodes);
    write_file(f.legacy / "workspaces.backup.json", kLegacyBackup);
    f.import();
    EXPECT_EQ(f.mine("workspaces.json"), kWithNodes);
    EXPECT_EQ(f.mine("workspaces.backup.json"), kLegacyBackup);
    EXPECT_EQ(f.mine("orvenn-imported"), "");
    EXPECT_EQ(mode_of(f.current), 0700u);
    EXPECT_EQ(mode_of(f.current / "workspaces.json"), 0600u);
    // The legacy folder is only read.
    EXPECT_EQ(names_in(f.legacy), (std::set<std::string>{"workspaces.json", "workspaces.backup.json"}));
}

TEST(LegacyImport, FreshWithoutALegacyBackupCopiesTheMainFileOnly) {
    LegacyFixture f;
    // With no current data there is nothing to weigh against, so even text that does not parse is
    // copied byte for byte. The same kind of text is refused when a current main file exists.
    write_file(f.legacy / "workspaces.json", "{corrupt");
    f.import();
    EXPECT_EQ(f.current_names(), (std::set<std::string>{"workspaces.json", "orvenn-imported"}));
    EXPECT_EQ(f.mine("workspaces.json"), "{corrupt");
}

TEST(LegacyImport, TakeOverKeepsTheCurrentFilesAside) {
    LegacyFixture f;
    // The trailing space is something compact output lacks, so the check on the kept copy would
    // fail if the backup were parsed and written again instead of being moved as it is.
    const std::string current_backup = compact(snapshot(1, 0, 0)) + " ";
    write_file(f.current / "workspaces.json", kEmptyCanvas);
    write_file(f.current / "workspaces.backup.json", current_backup);
    write_file(f.legacy / "workspaces.json", kWithNodes);
    f.import();
    EXPECT_EQ(f.mine("workspaces.json"), kWithNodes);
    EXPECT_EQ(f.mine("workspaces.pre-orvenn.json"), kEmptyCanvas);
    // No legacy backup: the current one is moved aside, never deleted.
    EXPECT_EQ(f.mine("workspaces.backup.json"), std::nullopt);
    EXPECT_EQ(f.mine("workspaces.backup.pre-orvenn.json"), current_backup);
    // Comparing the whole set of names also catches a leftover temporary file, which checks on
    // single files would miss.
    EXPECT_EQ(f.current_names(), (std::set<std::string>{"workspaces.json", "workspaces.pre-orvenn.json",
                                                        "workspaces.backup.pre-orvenn.json", "orvenn-imported"}));
}

TEST(LegacyImport, TakeOverWithALegacyBackupReplacesBothAndKeepsBothAside) {
    LegacyFixture f;
    const std::string current_backup = compact(snapshot(3, 0));
    write_file(f.current / "workspaces.json", kEmptyCanvas);
    write_file(f.current / "workspaces.backup.json", current_backup);
    write_file(f.legacy / "workspaces.json", kWithNodes);
    write_file(f.legacy / "workspaces.backup.json", kLegacyBackup);
    f.import();
    EXPECT_EQ(f.mine("workspaces.json"), kWithNodes);
    EXPECT_EQ(f.mine("workspaces.backup.json"), kLegacyBackup);
    EXPECT_EQ(f.mine("workspaces.pre-orvenn.json"), kEmptyCanvas);
    EXPECT_EQ(f.mine("workspaces.backup.pre-orvenn.json"), current_backup);
    EXPECT_EQ(f.mine("orvenn-imported"), "");
}

// The legacy file takes over only when the current main file is readable and has no nodes while
// the legacy one is valid and has some. Each row breaks one of these conditions, and the outcome
// is still final: the marker is written, so the question is not asked again.
TEST(LegacyImport, KeepsTheCurrentDataAndOnlyMarks) {
    struct Case {
        const char* label;
        // nullopt means the file is not written before the import and must still be absent after
        // it.
        std::optional<std::string> current_main;
        std::optional<std::string> current_backup;
        std::string legacy_main;
    };
    const Case cases[] = {
        {"current holds nodes", kWithNodes, std::nullopt, compact(snapshot(5, 5))},
        {"current main missing, backup present", std::nullopt, kEmptyCanvas, kWithNodes},
        {"current main corrupt", "{", std::nullopt, kWithNodes},
        {"legacy without nodes", kEmptyCanvas, std::nullopt, compact(snapshot(4, 0))},
        {"legacy corrupt", kEmptyCanvas, std::nullopt, "[1,"},
        {"legacy invalid", kEmptyCanvas, std::nullopt, R"({"version":2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LegacyFixture f;
        if (c.current_main) write_file(f.current / "workspaces.json", *c.current_main);
        if (c.current_backup) write_file(f.current / "workspaces.backup.json", *c.current_backup);
        write_file(f.legacy / "workspaces.json", c.legacy_main);
        // A legacy backup is there in every row, so an import that copied it without taking the
        // main file would show up.
        write_file(f.legacy / "workspaces.backup.json", kLegacyBackup);
        f.import();
        EXPECT_EQ(f.mine("workspaces.json"), c.current_main);
        EXPECT_EQ(f.mine("workspaces.backup.json"), c.current_backup);
        // The 1 is the marker. With the main file missing and a backup present the sum is 1 + 0 +
        // 1 = 2, which leaves no room for a pre-orvenn copy.
        EXPECT_EQ(f.current_names().size(), 1u + c.current_main.has_value() + c.current_backup.has_value());
        EXPECT_EQ(f.mine("orvenn-imported"), "");
    }
}

TEST(LegacyImport, DoesNothingWhenItShouldNot) {
    {
        SCOPED_TRACE("marker present");
        LegacyFixture f;
        write_file(f.current / "orvenn-imported", "");
        write_file(f.legacy / "workspaces.json", kWithNodes);
        f.import();
        EXPECT_EQ(f.current_names(), std::set<std::string>{"orvenn-imported"});
    }
    {
        SCOPED_TRACE("marker is a folder");
        LegacyFixture f;
        // Any entry of that name counts as the marker, not just a regular file.
        fs::create_directories(f.current / "orvenn-imported");
        write_file(f.legacy / "workspaces.json", kWithNodes);
        f.import();
        EXPECT_EQ(f.current_names(), std::set<std::string>{"orvenn-imported"});
    }
    {
        SCOPED_TRACE("no legacy workspaces file: stays armed, no marker");
        LegacyFixture f;
        write_file(f.legacy / "workspaces.backup.json", kLegacyBackup);
        fs::create_directories(f.legacy / "workspaces.json");  // not a file
        f.import();
        EXPECT_FALSE(fs::exists(f.current));
    }
    {
        SCOPED_TRACE("another application identifier");
        LegacyFixture f;
        write_file(f.legacy / "workspaces.json", kWithNodes);
        // The legacy data would qualify for import here, so the identifier alone is what stops it,
        // before the current folder is even created.
        legacy_identifier_import("com.kestrova.other", f.current);
        EXPECT_FALSE(fs::exists(f.current));
    }
}

TEST(LegacyImport, AFailedSafetyCopyLeavesEverythingAndTheImportArmed) {
    LegacyFixture f;
    write_file(f.current / "workspaces.json", kEmptyCanvas);
    // The folder has a file inside, so it cannot simply be replaced by the safety copy. That copy
    // has to succeed before the main file is overwritten; otherwise the only current data would be
    // lost.
    write_file(f.current / "workspaces.pre-orvenn.json" / "inside", "x");  // a folder in the way
    write_file(f.legacy / "workspaces.json", kWithNodes);
    f.import();
    EXPECT_EQ(f.mine("workspaces.json"), kEmptyCanvas);
    EXPECT_FALSE(fs::exists(f.current / "orvenn-imported"));

    // Once the way is clear, the next start imports.
    fs::remove_all(f.current / "workspaces.pre-orvenn.json");
    f.import();
    EXPECT_EQ(f.mine("workspaces.json"), kWithNodes);
    EXPECT_EQ(f.mine("workspaces.pre-orvenn.json"), kEmptyCanvas);
    EXPECT_EQ(f.mine("orvenn-imported"), "");
}

TEST(LegacyImport, AFolderThatCannotBeCreatedLeavesNoMarker) {
    LegacyFixture f;
    // A regular file sits at the folder's own path, so neither data nor marker can be placed
    // there. The import must return quietly and leave that file's text intact.
    write_file(f.current, "a file where the folder should be");
    write_file(f.legacy / "workspaces.json", kWithNodes);
    f.import();
    EXPECT_EQ(read_file(f.current), "a file where the folder should be");
}

TEST(LegacyImport, TheSetupFormUsesTheProgramsDataFolder) {
    TempHome home;
    const fs::path legacy = home.data() / "com.orvenn.workspace";
    write_file(legacy / "workspaces.json", kWithNodes);
    legacy_identifier_import();
    EXPECT_EQ(read_file(home.data() / "com.kestrova.workspace" / "workspaces.json"), kWithNodes);
    EXPECT_TRUE(fs::exists(home.data() / "com.kestrova.workspace" / "orvenn-imported"));

    // Without a home folder there is nothing to do, and nothing fails.
    home.unset("HOME");
    // Both variables have to go, since XDG_DATA_HOME can name a data folder even without HOME.
    home.unset("XDG_DATA_HOME");
    legacy_identifier_import();
}

}  // namespace
}  // namespace kestrova::storage
