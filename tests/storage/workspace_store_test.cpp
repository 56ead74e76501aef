#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "platform/data_folder_lock.hpp"
#include "platform/memory_vault.hpp"
#include "storage/file_stamp.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/thread_start_refused.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

constexpr const char* kBothUnreadable =
    "Não foi possível ler os workspaces salvos nem o backup. Os arquivos foram preservados; o salvamento está "
    "bloqueado para evitar perda de dados.";
constexpr const char* kSaveBlocked =
    "O salvamento está bloqueado porque os workspaces salvos e o backup não puderam ser lidos. Os arquivos foram "
    "preservados; reabra o Kestrova depois de recuperá-los.";

// A store on a data folder inside a temporary folder, with a fixed clock.
struct StoreFixture {
    TempDir dir;
    fs::path data = dir / "data";
    fs::path main = data / "workspaces.json";
    fs::path backup = data / "workspaces.backup.json";
    std::uint64_t now = 1'700'000'000'000;
    // A keyring of the test's own: the answers do not depend on the machine's.
    platform::MemoryVault vault;
    WorkspaceStore store{WorkspaceStoreTiming{[this] { return now; }, 2, std::chrono::milliseconds(1)}, &vault};

    StoreFixture() { store.set_path(main); }

    std::string save_error(const json& s) {
        return error_of([&] { save_current(store, s); });
    }
    std::string load_error() {
        return error_of([&] { workspaces_load(store); });
    }
};

TEST(WorkspaceStore, FirstStartLoadsNothingAndTheFirstSaveWritesMainAndBackup) {
    StoreFixture f;
    EXPECT_EQ(load_answer(f.store), (json{{"state", nullptr}, {"recovered", false}}));
    EXPECT_FALSE(fs::exists(f.data));  // a load writes nothing

    save_current(f.store, snapshot());
    EXPECT_EQ(read_file(f.main), compact(snapshot()));
    EXPECT_EQ(read_file(f.backup), compact(snapshot()));
    EXPECT_EQ(names_in(f.data), (std::set<std::string>{"workspaces.json", "workspaces.backup.json"}));
    EXPECT_EQ(mode_of(f.data), 0700u);
    EXPECT_EQ(mode_of(f.main), 0600u);
    EXPECT_EQ(mode_of(f.backup), 0600u);
}

TEST(WorkspaceStore, EachSaveKeepsThePreviousStateAsTheBackup) {
    StoreFixture f;
    const json a = snapshot(1, 1), b = snapshot(1, 2), c = snapshot(1, 3);
    save_current(f.store, a);
    save_current(f.store, b);
    EXPECT_EQ(read_file(f.main), compact(b));
    EXPECT_EQ(read_file(f.backup), compact(a));
    save_current(f.store, c);
    EXPECT_EQ(read_file(f.main), compact(c));
    EXPECT_EQ(read_file(f.backup), compact(b));
    EXPECT_EQ(mode_of(f.backup), 0600u);
    // Only the two files and the history folder: no temporary file is left.
    EXPECT_EQ(names_in(f.data),
              (std::set<std::string>{"workspaces.json", "workspaces.backup.json", "workspace-history"}));
}

// Two pages loaded the same revision: the first page's save lands, the
// second's would write over it unseen and is refused, from any revision but
// the stored one, also one a page kept across a restart.
TEST(WorkspaceStore, ASnapshotNotMadeFromTheStoredRevisionIsRefusedAndTheStoredOneStaysWhole) {
    struct Case {
        const char* label;
        std::int64_t from;  // the stale save's revision, relative to the one both pages loaded
        bool restart;
    };
    const Case cases[] = {
        {"the revision both pages loaded", 0, false},
        {"a revision never given out", 2, false},
        {"the newest revision of the run before a restart", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StoreFixture f;
        save_current(f.store, snapshot(1, 1));
        const std::uint64_t loaded = workspaces_load(f.store)["revision"];
        std::vector<std::uint64_t> heard;
        f.store.on_landed([&heard](std::uint64_t revision) { heard.push_back(revision); });
        json first = snapshot(2, 3, 1);
        first["theme"] = "light";
        EXPECT_EQ(workspaces_save(f.store, first, loaded), (json{{"revision", loaded + 1}}));
        const auto names = names_in(f.data);

        std::optional<WorkspaceStore> restarted;
        if (c.restart) {
            f.now += 1000;  // a second later, as restarts go
            restarted.emplace(WorkspaceStoreTiming{[&f] { return f.now; }, 2, std::chrono::milliseconds(1)}, &f.vault);
            restarted->set_path(f.main);
        }
        WorkspaceStore& store = restarted ? *restarted : f.store;
        const std::uint64_t stored = store.revision();
        json second = snapshot(1, 1);
        second["workspaces"][0]["nodes"][0]["position"]["x"] = 400;
        EXPECT_EQ(workspaces_save(store, second, loaded + c.from), (json{{"stale", true}, {"revision", stored}}));

        EXPECT_EQ(read_file(f.main), compact(first));
        EXPECT_EQ(read_file(f.backup), compact(snapshot(1, 1)));
        EXPECT_EQ(names_in(f.data), names);
        EXPECT_EQ(workspaces_load(store), (json{{"state", first}, {"recovered", false}, {"revision", stored}}));
        EXPECT_EQ(heard, std::vector<std::uint64_t>{loaded + 1});
    }
}

TEST(WorkspaceStore, LoadGivesBackUnknownMembersAsEqualValues) {
    StoreFixture f;
    json s = snapshot();
    s["zeta"] = json{{"b", 1}, {"a", json::array({1.5, "x", nullptr})}};
    s["workspaces"][0]["nodes"][0]["shell"] = "zsh";
    save_current(f.store, s);
    EXPECT_EQ(load_answer(f.store), (json{{"state", s}, {"recovered", false}}));
    // Written compact, keys in byte order.
    EXPECT_EQ(read_file(f.main), s.dump());
}

TEST(WorkspaceStore, CorruptMainWithValidBackupRecoversAndKeepsTheBackup) {
    StoreFixture f;
    write_file(f.main, "{not json");
    write_file(f.backup, compact(snapshot(1, 4)));
    EXPECT_EQ(load_answer(f.store), (json{{"state", snapshot(1, 4)}, {"recovered", true}}));

    // The next save leaves the backup alone and rewrites the main file...
    save_current(f.store, snapshot(1, 5));
    EXPECT_EQ(read_file(f.backup), compact(snapshot(1, 4)));
    EXPECT_EQ(read_file(f.main), compact(snapshot(1, 5)));
    // ...and the one after rotates as usual.
    save_current(f.store, snapshot(1, 6));
    EXPECT_EQ(read_file(f.backup), compact(snapshot(1, 5)));
    EXPECT_EQ(read_file(f.main), compact(snapshot(1, 6)));
}

TEST(WorkspaceStore, MissingMainWithBackupRecovers) {
    StoreFixture f;
    write_file(f.backup, compact(snapshot(2)));
    EXPECT_EQ(load_answer(f.store), (json{{"state", snapshot(2)}, {"recovered", true}}));
}

TEST(WorkspaceStore, SaveIsBlockedAfterALoadThatFoundNothingUsable) {
    struct Case {
        const char* label;
        std::optional<std::string> main;
        std::optional<std::string> backup;
    };
    const Case cases[] = {
        {"corrupt main, no backup", "{", std::nullopt},
        {"invalid main, no backup", R"({"version":2})", std::nullopt},
        {"no main, corrupt backup", std::nullopt, "[1,"},
        {"both corrupt", "x", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StoreFixture f;
        if (c.main) write_file(f.main, *c.main);
        if (c.backup) write_file(f.backup, *c.backup);
        EXPECT_EQ(f.load_error(), kBothUnreadable);
        EXPECT_EQ(f.save_error(snapshot()), kSaveBlocked);
        EXPECT_EQ(f.save_error(snapshot()), kSaveBlocked);
        // Nothing was touched.
        EXPECT_EQ(read_file(f.main), c.main);
        EXPECT_EQ(read_file(f.backup), c.backup);
        EXPECT_EQ(names_in(f.data).size(), std::size_t(c.main.has_value()) + c.backup.has_value());

        // Once the files are mended by hand, a load lifts the block.
        write_file(f.main, compact(snapshot(1, 2)));
        EXPECT_EQ(workspaces_load(f.store)["recovered"], false);
        save_current(f.store, snapshot(1, 3));
        EXPECT_EQ(read_file(f.main), compact(snapshot(1, 3)));
    }
}

TEST(WorkspaceStore, AFolderInPlaceOfTheMainFileIsUnreadableNotMissing) {
    StoreFixture f;
    fs::create_directories(f.main);
    EXPECT_EQ(f.load_error(), kBothUnreadable);
}

TEST(WorkspaceStore, SaveWithoutLoadOverAnUnreadableMainWritesTheBackupFirst) {
    StoreFixture f;
    write_file(f.main, "garbage");
    save_current(f.store, snapshot(1, 2));
    EXPECT_EQ(read_file(f.backup), compact(snapshot(1, 2)));
    EXPECT_EQ(read_file(f.main), compact(snapshot(1, 2)));
}

TEST(WorkspaceStore, RefusedSnapshotsTouchNothing) {
    StoreFixture f;
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 2));

    json bad = snapshot();
    bad["version"] = 1.0;
    EXPECT_EQ(f.save_error(bad), "Formato de workspaces inválido.");
    EXPECT_EQ(f.save_error(json::array()), "Formato de workspaces inválido.");

    // Exactly 10,000,000 bytes of compact JSON is stored; one more is refused.
    json big = snapshot(1, 1);
    const std::size_t base = compact(big).size();
    big["global"] = std::string(MAX_SNAPSHOT_BYTES - base, 'g');
    ASSERT_EQ(compact(big).size(), MAX_SNAPSHOT_BYTES);
    json bigger = big;
    bigger["global"] = std::string(MAX_SNAPSHOT_BYTES - base + 1, 'g');
    const auto names = names_in(f.data);
    EXPECT_EQ(f.save_error(bigger), "Os workspaces excedem o limite de 10 MB.");
    EXPECT_EQ(names_in(f.data), names);
    EXPECT_EQ(read_file(f.main), compact(snapshot(1, 2)));
    EXPECT_EQ(read_file(f.backup), compact(snapshot(1, 1)));

    save_current(f.store, big);
    EXPECT_EQ(read_file(f.main)->size(), MAX_SNAPSHOT_BYTES);
}

TEST(WorkspaceStore, AFailedBackupRotationLeavesTheMainFileIntact) {
    StoreFixture f;
    save_current(f.store, snapshot(1, 1));
    save_current(f.store, snapshot(1, 2));
    // A folder (not empty) where the backup should be.
    fs::remove(f.backup);
    write_file(f.backup / "inside", "x");
    const std::string error = f.save_error(snapshot(1, 3));
    EXPECT_EQ(error, "Não foi possível guardar o backup " + f.backup.string() + ": Is a directory");
    EXPECT_EQ(read_file(f.main), compact(snapshot(1, 2)));
    EXPECT_EQ(read_file(f.backup / "inside"), "x");
    EXPECT_EQ(names_in(f.data),
              (std::set<std::string>{"workspaces.json", "workspaces.backup.json", "workspace-history"}));
    EXPECT_EQ(load_answer(f.store), (json{{"state", snapshot(1, 2)}, {"recovered", false}}));
}

TEST(WorkspaceStore, AFailedMainWriteLeavesTheBackupIntact) {
    StoreFixture f;
    write_file(f.backup, compact(snapshot(1, 7)));
    write_file(f.main / "inside", "x");  // a folder where the main file should be
    EXPECT_EQ(f.save_error(snapshot(1, 8)),
              "Não foi possível substituir o arquivo " + f.main.string() + ": Is a directory");
    EXPECT_EQ(read_file(f.backup), compact(snapshot(1, 7)));
    EXPECT_EQ(read_file(f.main / "inside"), "x");
    EXPECT_EQ(names_in(f.data), (std::set<std::string>{"workspaces.json", "workspaces.backup.json"}));
}

TEST(WorkspaceStore, CommandsWaitForThePathThenGiveUp) {
    WorkspaceStore store(WorkspaceStoreTiming{nullptr, 3, std::chrono::milliseconds(1)});
    EXPECT_THROW(workspaces_load(store), StorageError);
    try {
        save_current(store, snapshot());
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "A pasta de dados do app ainda não está pronta. Tente novamente.");
    }
    store.set_path("/first/workspaces.json");
    store.set_path("/second/workspaces.json");
    EXPECT_EQ(store.wait_for_path(), fs::path("/first/workspaces.json"));
}

TEST(WorkspaceStore, AFailureInsideTheLockPoisonsIt) {
    StoreFixture f;
    EXPECT_THROW(f.store.with_state([](WorkspaceStoreState&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(f.load_error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(f.save_error(snapshot()), "poisoned lock: another task failed inside");
}

TEST(WorkspaceStore, AStorageFailureDoesNotPoisonTheLock) {
    StoreFixture f;
    write_file(f.main, "{");
    EXPECT_EQ(f.load_error(), kBothUnreadable);
    write_file(f.main, compact(snapshot()));
    EXPECT_EQ(workspaces_load(f.store)["state"], snapshot());
}

// A save killed at any moment leaves the main file and the backup each whole:
// the old state or the new one, never a part.
TEST(WorkspaceStore, AKilledSaveLeavesWholeFiles) {
    StoreFixture f;
    const json a = snapshot(40, 8, 3), b = snapshot(41, 8, 3);
    save_current(f.store, a);
    save_current(f.store, b);
    std::srand(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WorkspaceStore store;
            store.set_path(f.main);
            for (int i = 0;; ++i) save_current(store, i % 2 ? a : b);
        }
        // Not a wait for anything: it picks the moment of the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + std::rand() % 150000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const fs::path& file : {f.main, f.backup}) {
            const auto bytes = read_file(file);
            ASSERT_TRUE(bytes) << file << " round " << round;
            EXPECT_TRUE(*bytes == compact(a) || *bytes == compact(b)) << file << " round " << round;
        }
    }
}

TEST(WorkspaceBackupPath, ReplacesTheExtension) {
    EXPECT_EQ(workspace_backup_path("/d/workspaces.json"), fs::path("/d/workspaces.backup.json"));
}

// The file reader stops at 128 levels: a snapshot that deep saved once would
// leave neither file loadable, so it is refused before anything is written.
TEST(WorkspaceStore, OnlyWhatTheReaderCanReadBackIsSaved) {
    StoreFixture f;
    json deepest = snapshot(1, 1);
    deepest["theme"] = nested(126);  // 127 levels with the snapshot itself
    save_current(f.store, deepest);
    EXPECT_EQ(load_answer(f.store), (json{{"state", deepest}, {"recovered", false}}));

    for (std::size_t levels : {127u, 10'000u}) {
        SCOPED_TRACE(levels);
        json deeper = snapshot(2, 1);
        deeper["theme"] = nested(levels);
        EXPECT_EQ(f.save_error(deeper),
                  "Os workspaces têm níveis de aninhamento demais para serem lidos de volta (o limite é 127); nada "
                  "foi salvo.");
        EXPECT_EQ(read_file(f.main), compact(deepest));
    }
}

// Killed writes leave their temporaries; the start that holds the data
// folders removes exactly those, and one that does not hold them none.
TEST(WorkspaceStore, OnlyTheHolderOfTheDataFoldersSweepsTheTemporariesOfKilledWrites) {
    TempHome home;
    const fs::path data = home.data() / "com.kestrova.workspace";
    const fs::path history = data / "workspace-history";
    const std::string left = ".workspaces-0f8fad5b-d9cb-469f-a165-70867728950e.tmp";
    write_file(data / left, "meio");
    write_file(history / left, "meio");
    write_file(data / ".workspaces-outro.tmp", "de outro programa");
    write_file(home.root() / "fora.json", "fora");
    fs::create_symlink(home.root() / "fora.json", data / ".workspaces-11111111-2222-4333-8444-555555555555.tmp");
    fs::create_directories(data / ".workspaces-66666666-7777-4888-9999-000000000000.tmp");
    write_file(data / "workspaces.json", compact(snapshot()));
    const auto everything = names_in(data);

    WorkspaceStore outsider;
    workspace_store_path_init(outsider, nullptr);
    EXPECT_EQ(names_in(data), everything);
    EXPECT_EQ(names_in(history), std::set<std::string>{left});

    const auto held =
        platform::DataFolderLock::take(data, std::chrono::steady_clock::now() + test_support::kWaitBound, {});
    WorkspaceStore store;
    workspace_store_path_init(store, &held);
    EXPECT_EQ(names_in(data),
              (std::set<std::string>{"workspaces.json", "workspace-history", "data-folder.lock",
                                     ".workspaces-outro.tmp", ".workspaces-11111111-2222-4333-8444-555555555555.tmp",
                                     ".workspaces-66666666-7777-4888-9999-000000000000.tmp"}));
    EXPECT_TRUE(names_in(history).empty());
    EXPECT_EQ(read_file(home.root() / "fora.json"), "fora");
}

// Waits until the file system's clock has moved on from the last change of
// `file`, so that a change made now gets a later change time.
bool clock_past_last_change(const fs::path& file) {
    const fs::path probe = file.parent_path() / "relogio";
    return test_support::wait_until([&] {
        write_file(probe, "x");
        return file_stamp(probe).changed_ns > file_stamp(file).changed_ns;
    });
}

// Writes `bytes` over `file` in place, as a copy that keeps the times does.
void copy_keeping_times(const fs::path& file, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(clock_past_last_change(file));
    write_file(file, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Someone else wrote the main file after the store last read or wrote it
// (another program, a restore by hand, a copy from a backup): a save from
// the stored revision would write over what no page has seen. It is stale,
// and stays so until a load takes the file, which every page hears of. A
// main file that is gone holds nothing to write over: the save lands, and
// nothing the backup still holds comes back.
TEST(WorkspaceStore, ASaveOverAFileWrittenBySomeoneElseIsStaleUntilALoadTakesIt) {
    const json before = snapshot(1, 1), ours = snapshot(1, 2), mine = snapshot(1, 3);
    json theirs = snapshot(2, 2);
    json same_size = ours;
    same_size["theme"] = "dusk";
    struct Case {
        const char* label;
        std::function<void(const StoreFixture&)> write;
        std::optional<json> found;  // what the load finds; none when the save lands at once
    };
    const std::vector<Case> cases{
        {"another program replaced it",
         [&](const StoreFixture& f) {
             write_file(f.data / "outro.tmp", compact(theirs));
             fs::rename(f.data / "outro.tmp", f.main);
         },
         theirs},
        {"a restore by hand rewrote it in place", [&](const StoreFixture& f) { write_file(f.main, compact(theirs)); },
         theirs},
        {"a copy kept its size and times",
         [&](const StoreFixture& f) { copy_keeping_times(f.main, compact(same_size)); }, same_size},
        {"it was removed", [](const StoreFixture& f) { fs::remove(f.main); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StoreFixture f;
        save_current(f.store, before);
        save_current(f.store, ours);
        const std::uint64_t stored = f.store.revision();
        std::vector<std::uint64_t> heard;
        f.store.on_landed([&heard](std::uint64_t revision) { heard.push_back(revision); });
        c.write(f);
        const auto on_disk = read_file(f.main);

        if (!c.found) {
            EXPECT_EQ(workspaces_save(f.store, mine, stored), (json{{"revision", stored + 1}}));
            EXPECT_EQ(read_file(f.main), compact(mine));
            EXPECT_EQ(read_file(f.backup), compact(before));
            continue;
        }
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(workspaces_save(f.store, mine, stored), (json{{"stale", true}, {"revision", stored}}));
        EXPECT_EQ(read_file(f.main), on_disk);
        EXPECT_TRUE(heard.empty());

        const json loaded = workspaces_load(f.store);
        EXPECT_EQ(loaded["state"], *c.found);
        const std::uint64_t taken = loaded["revision"];
        EXPECT_GT(taken, stored);
        EXPECT_EQ(heard, std::vector<std::uint64_t>{taken});
        EXPECT_EQ(workspaces_save(f.store, mine, taken), (json{{"revision", taken + 1}}));
        EXPECT_EQ(read_file(f.main), compact(mine));
    }
}

// Saves `large` (megabytes: its writing takes a while) on a thread of its
// own and runs `meanwhile` once the save's first write, the creation of its
// temporary file, is there.
void during_a_large_save(StoreFixture& f, const json& large, const std::function<void()>& meanwhile) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, f.data.c_str(), IN_CREATE), 0);
    std::thread saving([&] { save_current(f.store, large); });
    pollfd created{watch, POLLIN, 0};
    const int ready = ::poll(&created, 1, static_cast<int>(test_support::kWaitBound.count() * 1000));
    EXPECT_EQ(ready, 1);
    if (ready == 1) meanwhile();
    saving.join();
    ::close(watch);
}

// A page reloaded right after a change loads while the old page's last save
// may still be writing: the load waits for that save and finds the change.
TEST(WorkspaceStore, ALoadThatComesDuringASaveFindsWhatItSaves) {
    StoreFixture f;
    save_current(f.store, snapshot(1, 1));
    const json changed = snapshot(300, 60);
    during_a_large_save(f, changed, [&] { EXPECT_EQ(workspaces_load(f.store)["state"], changed); });
}

// At the program's end the store lets the save under way land, and writes
// nothing after it; the files stay readable.
TEST(WorkspaceStore, ClosingWaitsForTheSaveUnderWayAndRefusesLaterWrites) {
    StoreFixture f;
    save_current(f.store, snapshot(1, 1));
    const json last = snapshot(300, 60);
    during_a_large_save(f, last, [&] {
        f.store.close();
        EXPECT_EQ(read_file(f.main), compact(last));
    });
    EXPECT_EQ(f.save_error(snapshot(1, 2)), "O Kestrova está sendo encerrado.");
    EXPECT_EQ(error_of([&] { workspaces_history_clear(f.store); }), "O Kestrova está sendo encerrado.");
    EXPECT_EQ(read_file(f.main), compact(last));
    EXPECT_EQ(load_answer(f.store)["state"], last);
}

// A snapshot is written out on a few threads; where none can start, the
// saving thread writes it all, and the store goes on.
TEST(WorkspaceStore, ASaveWhereNoThreadCanStartStillWritesEverything) {
    StoreFixture f;
    const json many = snapshot(8, 2);
    {
        test_support::ThreadStartRefused refused;
        EXPECT_EQ(f.save_error(many), "");
    }
    EXPECT_EQ(read_file(f.main), compact(many));
    EXPECT_EQ(workspaces_load(f.store)["state"], many);
}

}  // namespace
}  // namespace kestrova::storage
