/*
 * Exercises the atomic write and the file copy against real folders, each test in its own TempDir.
 * A call is followed by reading back bytes, modes and folder listings, so both the result and
 * anything left behind are checked. Failures surface as StorageError, whose exact text is compared
 * through failure_of.
 */
#include <gtest/gtest.h>

#include "storage/atomic_write.hpp"
#include "storage/storage_error.hpp"
#include "storage_fixture.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

// Returns the StorageError text, or "" when the write succeeded. Other exception types pass
// through and fail the test.
std::string failure_of(const fs::path& target, std::string_view bytes) {
    try {
        workspace_atomic_write(target, bytes);
    } catch (const StorageError& e) {
        return e.what();
    }
    return "";
}

TEST(WorkspaceAtomicWrite, CreatesMissingFoldersPrivateAndTheFileOwnerOnly) {
    TempDir dir;
    const fs::path target = dir / "a/b/workspaces.json";
    workspace_atomic_write(target, "{}");
    EXPECT_EQ(read_file(target), "{}");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a/b"), 0700u);
    EXPECT_EQ(names_in(dir / "a/b"), (std::set<std::string>{"workspaces.json"}));
}

TEST(WorkspaceAtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    // Longer than the new content, so bytes left over from an overwrite in place would show.
    write_file(dir / "f.json", "old content, longer than the new");
    // A temporary file left by an earlier crash does not disturb the write.
    write_file(dir / ".workspaces-00000000-0000-4000-8000-000000000000.tmp", "stale");
    workspace_atomic_write(dir / "f.json", "new");
    EXPECT_EQ(read_file(dir / "f.json"), "new");
    EXPECT_EQ(names_in(dir.root()),
              (std::set<std::string>{"f.json", ".workspaces-00000000-0000-4000-8000-000000000000.tmp"}));
}

TEST(WorkspaceAtomicWrite, FailuresLeaveTheTargetAsItWas) {
    TempDir dir;
    // A folder where the file should be: the rename fails, the folder stays.
    write_file(dir / "target.json/inside", "kept");
    EXPECT_EQ(failure_of(dir / "target.json", "new"),
              "Não foi possível substituir o arquivo " + (dir / "target.json").string() + ": Is a directory");
    EXPECT_EQ(read_file(dir / "target.json/inside"), "kept");
    // The listing shows that the failed rename left no temporary file beside the target.
    EXPECT_EQ(names_in(dir.root()), (std::set<std::string>{"target.json"}));

    // A file where the folder should be.
    write_file(dir / "plain", "x");
    EXPECT_EQ(failure_of(dir / "plain/target.json", "new"),
              "Não foi possível criar a pasta " + (dir / "plain").string() + ": Not a directory");
    EXPECT_EQ(read_file(dir / "plain"), "x");

    // A bare file name has no parent folder, which is refused before any folder is named in the
    // message.
    EXPECT_EQ(failure_of("workspaces.json", "new"), "Pasta de dados inválida.");
}

TEST(WorkspaceFileCopy, CopiesBytesAndReportsAMissingSource) {
    TempDir dir;
    // The explicit length 3 keeps the zero byte; without it the string would end at "a".
    write_file(dir / "from", std::string("a\0b", 3));
    workspace_file_copy(dir / "from", dir / "to");
    EXPECT_EQ(read_file(dir / "to"), std::string("a\0b", 3));
    EXPECT_EQ(mode_of(dir / "to"), 0600u);
    // The copy throws on a missing source, and the earlier content of the target survives.
    EXPECT_THROW(workspace_file_copy(dir / "none", dir / "to"), StorageError);
    EXPECT_EQ(read_file(dir / "to"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace kestrova::storage
