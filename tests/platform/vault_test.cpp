#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "platform/bounded_vault.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/linux/proc_scan.hpp"
#include "platform/memory_vault.hpp"
#include "temp_home.hpp"
#include "tests/support/thread_start_refused.hpp"
#include "tests/support/wait_until.hpp"

namespace kp = kestrova::platform;
using Op = kp::MemoryVault::Op;

namespace {
const std::string kNew(kp::kVaultService);
const std::string kOld(kp::kLegacyVaultService);
const std::string kAccount = "ai-provider:p1";
}  // namespace

TEST(VaultEntryMigrated, CarriesALegacySecretOverOnce) {
    kp::MemoryVault vault;
    vault.write(kOld, kAccount, "s3cret");
    auto entry = kp::vault_entry_migrated(kNew, kAccount, vault);
    EXPECT_EQ(entry.service(), kNew);
    EXPECT_EQ(entry.read(), "s3cret");
    EXPECT_EQ(vault.read(kOld, kAccount), std::nullopt);
}

TEST(VaultEntryMigrated, EntryUnderBothNamesKeepsBoth) {
    kp::MemoryVault vault;
    vault.write(kNew, kAccount, "new");
    vault.write(kOld, kAccount, "old");
    auto entry = kp::vault_entry_migrated(kNew, kAccount, vault);
    EXPECT_EQ(entry.read(), "new");
    EXPECT_EQ(vault.read(kOld, kAccount), "old");
}

TEST(VaultEntryMigrated, FailuresAreSilentAndLoseNothing) {
    struct Case {
        const char* name;
        Op op;
        const std::string& service;
        std::optional<std::string> new_after;
        bool legacy_kept;
    };
    const Case cases[] = {
        // The new entry cannot be read (not absent): no carry-over.
        {"new read fails", Op::read, kNew, std::nullopt, true},
        // The write fails: the legacy entry stays for the next start.
        {"new write fails", Op::write, kNew, std::nullopt, true},
        {"legacy read fails", Op::read, kOld, std::nullopt, true},
        // Deleting the legacy entry fails after the write: both hold it.
        {"legacy delete fails", Op::remove, kOld, "s3cret", true},
    };
    for (const auto& c : cases) {
        kp::MemoryVault vault;
        vault.write(kOld, kAccount, "s3cret");
        vault.fail(c.op, c.service);
        auto entry = kp::vault_entry_migrated(kNew, kAccount, vault);
        EXPECT_EQ(entry.account(), kAccount) << c.name;
        if (c.op != Op::read || c.service != kNew) {
            EXPECT_EQ(vault.read(kNew, kAccount), c.new_after) << c.name;
        }
        if (c.op != Op::read || c.service != kOld) {
            EXPECT_EQ(vault.read(kOld, kAccount).has_value(), c.legacy_kept) << c.name;
        }
    }
}

TEST(VaultEntryMigrated, NamesTheVaultCannotAddressFail) {
    kp::MemoryVault vault;
    EXPECT_THROW(kp::vault_entry_migrated(kNew, "", vault), kp::VaultError);
    EXPECT_THROW(kp::vault_entry_migrated(kNew, std::string("a\0b", 3), vault), kp::VaultError);
    EXPECT_THROW(kp::vault_entry_migrated(kNew, "\xff", vault), kp::VaultError);
}

TEST(VaultEntry, RoundTripAndDelete) {
    kp::MemoryVault vault;
    kp::VaultEntry entry(vault, kNew, kAccount);
    EXPECT_EQ(entry.read(), std::nullopt);
    entry.write("a");
    entry.write("b");
    EXPECT_EQ(entry.read(), "b");
    EXPECT_TRUE(entry.remove());
    EXPECT_FALSE(entry.remove());
    EXPECT_EQ(entry.read(), std::nullopt);
}

// The system vault calls libsecret on a thread of its own; one that cannot
// start is the vault's failure, which every caller handles.
TEST(SystemVault, AThreadThatCannotStartIsAVaultFailure) {
    kestrova::test_support::ThreadStartRefused refused;
    EXPECT_THROW((void)kp::system_vault().read(kNew, kAccount), kp::VaultError);
    EXPECT_THROW(kp::system_vault().write(kNew, kAccount, "x"), kp::VaultError);
    EXPECT_THROW((void)kp::system_vault().remove(kNew, kAccount), kp::VaultError);
}

namespace {

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A keyring that refuses writes while `refusing` is set, and everything while
// `shut` is, as a locked one whose unlock prompt was dismissed; `uses`
// counts the calls that would have asked to unlock it.
struct RefusingKeyring final : kp::Vault {
    kp::MemoryVault inner;
    bool refusing = false;
    bool shut = false;
    bool forgetting = false;  // takes writes without keeping them
    int uses = 0;
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        ++uses;
        if (shut) throw kp::VaultLocked("bloqueado");
        return inner.read(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        ++uses;
        if (shut) throw kp::VaultLocked("bloqueado");
        if (refusing) throw kp::VaultError("recusado");
        if (!forgetting) inner.write(service, account, secret);
    }
    bool remove(const std::string& service, const std::string& account) override {
        ++uses;
        if (shut) throw kp::VaultLocked("bloqueado");
        return inner.remove(service, account);
    }
    std::optional<kp::VaultCopy> read_copy(const std::string& service, const std::string& account) override {
        ++uses;
        if (shut) throw kp::VaultLocked("bloqueado");
        return inner.read_copy(service, account);
    }
    std::vector<std::string> accounts(const std::string& service) override { return inner.accounts(service); }
    bool locked() override { return shut; }
};

struct FallbackFixture {
    TempHome home;
    std::filesystem::path file = home.data() / "Kestrova" / "secrets.json";
    RefusingKeyring keyring;
    bool usable;
    int probes = 0;
    kp::FallbackVault vault;
    // What the watcher heard, in order.
    std::vector<std::optional<std::filesystem::path>> heard;

    explicit FallbackFixture(bool keyring_usable)
        : usable(keyring_usable),
          vault(
              keyring,
              [this] {
                  ++probes;
                  return usable;
              },
              [this] { return file; }, std::chrono::seconds(0)) {
        vault.private_file_watch([this](const std::optional<std::filesystem::path>& now) { heard.push_back(now); });
    }
};

}  // namespace

// The file goes once a keyring has taken the removals it kept for the older
// copies a keyring may hold.
TEST(FallbackVault, WithoutAKeyringSecretsLastInAPrivateFileThatGoesOnceItKeepsNothing) {
    FallbackFixture f(false);
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
    f.vault.write(kNew, kAccount, "s3cret");
    f.vault.write(kNew, "outra", "x");
    EXPECT_EQ(f.vault.read(kNew, kAccount), "s3cret");
    EXPECT_EQ(f.keyring.inner.read(kNew, kAccount), std::nullopt);
    EXPECT_EQ(f.vault.private_file(), f.file);
    EXPECT_EQ(mode_of(f.file), 0600u);
    EXPECT_EQ(mode_of(f.file.parent_path()), 0700u);

    EXPECT_TRUE(f.vault.remove(kNew, kAccount));
    EXPECT_FALSE(f.vault.remove(kNew, kAccount));
    EXPECT_TRUE(f.vault.remove(kNew, "outra"));
    EXPECT_EQ(f.vault.read(kNew, kAccount), std::nullopt);
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
    // The watcher heard the file come with the first secret and go with the last.
    EXPECT_EQ(f.heard, (std::vector<std::optional<std::filesystem::path>>{f.file, std::nullopt}));
    f.usable = true;
    EXPECT_EQ(f.vault.read(kNew, "outra"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(f.file));
}

// A keyring that starts after the program takes everything the file kept,
// the export key as well as card secrets, at the next use of the vault.
TEST(FallbackVault, AKeyringThatStartsLaterTakesAllTheFileKept) {
    FallbackFixture f(false);
    f.vault.write(kNew, "workspace-export-key", "k-1");
    f.vault.write(kNew, "api-card:w:a", "t-1");
    ASSERT_EQ(f.vault.private_file(), f.file);

    f.usable = true;
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
    EXPECT_EQ(f.keyring.inner.read(kNew, "workspace-export-key"), "k-1");
    EXPECT_EQ(f.keyring.inner.read(kNew, "api-card:w:a"), "t-1");
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_EQ(f.heard, (std::vector<std::optional<std::filesystem::path>>{f.file, std::nullopt}));
}

// Once a keyring that refused writes takes one again, it takes those it refused.
TEST(FallbackVault, AKeyringThatTakesWritesAgainTakesThoseItRefused) {
    FallbackFixture f(true);
    f.keyring.refusing = true;
    f.vault.write(kNew, "workspace-export-key", "k-1");
    EXPECT_EQ(f.heard, (std::vector<std::optional<std::filesystem::path>>{f.file}));
    f.keyring.refusing = false;
    f.vault.write(kNew, "api-card:w:a", "t-1");
    EXPECT_EQ(f.keyring.inner.read(kNew, "workspace-export-key"), "k-1");
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
    EXPECT_EQ(f.heard, (std::vector<std::optional<std::filesystem::path>>{f.file, std::nullopt}));
}

// The file's copy of an entry the keyring holds an older copy of was saved
// while the keyring was away: by default it takes the keyring's place, and
// the keyring's is kept under a name of its own; a join rule may keep the
// keyring's in place and the file's under the name it gives. Either way the
// file's copy leaves only once the keyring gives both back, and a name
// already holding another secret is never overwritten.
TEST(FallbackVault, AFileCopyJoinsAKeyringHoldingAnotherAndNothingIsLost) {
    const struct {
        const char* name;
        bool keyring_copy_stays;  // a join rule keeps it, and the file's goes to "por-id"
        const char* por_id;       // what "por-id" holds already
        const char* in_place;     // what the keyring holds under the name afterwards
        bool file_keeps;
    } rows[] = {
        {"the default rule", false, nullptr, "do-arquivo", false},
        {"a rule keeping the keyring's copy", true, nullptr, "do-chaveiro", false},
        {"the rule's name already holds that copy", true, "do-arquivo", "do-chaveiro", false},
        {"the rule's name holds another secret", true, "outra", "do-chaveiro", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FallbackFixture f(false);
        f.vault.write(kNew, "workspace-export-key", "do-arquivo");
        f.keyring.inner.write_copy(kNew, "workspace-export-key", {"do-chaveiro", 1});
        if (row.por_id) f.keyring.inner.write(kNew, "por-id", row.por_id);
        if (row.keyring_copy_stays)
            f.vault.join_rule([](const std::string&, const std::string&, const kp::VaultCopy& file_copy,
                                 const std::optional<kp::VaultCopy>& keyring_copy, kp::Vault::Join& join) {
                join = {*keyring_copy, "por-id", file_copy};
            });
        f.usable = true;
        EXPECT_EQ(f.vault.read(kNew, "workspace-export-key"), row.file_keeps ? "do-arquivo" : row.in_place);
        EXPECT_EQ(f.keyring.inner.read(kNew, "workspace-export-key"), row.in_place);
        EXPECT_EQ(f.vault.private_file().has_value(), row.file_keeps);
        if (row.keyring_copy_stays) {
            EXPECT_EQ(f.keyring.inner.read(kNew, "por-id"), row.por_id ? row.por_id : "do-arquivo");
            continue;
        }
        EXPECT_EQ(f.keyring.inner.accounts(kNew),
                  (std::vector<std::string>{"earlier:workspace-export-key:1", "workspace-export-key"}));
        EXPECT_EQ(f.keyring.inner.read(kNew, "earlier:workspace-export-key:1"), "do-chaveiro");
    }
}

// create answers only on the keyring's own word: a keyring that cannot be
// read or that refuses the write is a failure, never a reason to use the file.
TEST(FallbackVault, CreateTakesOnlyTheKeyringsAnswer) {
    const struct {
        const char* name;
        bool usable;
        bool locked;
        bool refusing;
        bool held;
        const char* outcome;  // "made", "held" or "failed"
    } cases[] = {
        {"keyring without the entry", true, false, false, false, "made"},
        {"keyring holding one", true, false, false, true, "held"},
        {"keyring that cannot be read", true, true, false, true, "failed"},
        {"keyring that refuses the write", true, false, true, false, "failed"},
        {"no keyring at all", false, false, false, false, "made"},
    };
    for (const auto& c : cases) {
        FallbackFixture f(c.usable);
        if (c.held) f.keyring.inner.write(kNew, kAccount, "antiga");
        f.keyring.shut = c.locked;
        f.keyring.refusing = c.refusing;
        const std::string outcome = [&] {
            try {
                return f.vault.create(kNew, kAccount, "nova") ? "made" : "held";
            } catch (const kp::VaultError&) {
                return "failed";
            }
        }();
        EXPECT_EQ(outcome, c.outcome) << c.name;
        f.keyring.shut = false;
        EXPECT_EQ(f.vault.read(kNew, kAccount), c.held              ? "antiga"
                                                : outcome == "made" ? "nova"
                                                                    : std::optional<std::string>())
            << c.name;
        EXPECT_EQ(f.vault.private_file().has_value(), !c.usable) << c.name;
    }
}

TEST(FallbackVault, AWriteTheKeyringRefusesIsKeptInTheFileAndMovesOnceItTakesIt) {
    FallbackFixture f(true);
    f.vault.write(kNew, "no-chaveiro", "a");
    EXPECT_EQ(f.keyring.inner.read(kNew, "no-chaveiro"), "a");
    EXPECT_EQ(f.vault.private_file(), std::nullopt);

    f.keyring.refusing = true;
    f.vault.write(kNew, kAccount, "s3cret");
    EXPECT_EQ(f.vault.private_file(), f.file);
    EXPECT_EQ(f.vault.read(kNew, kAccount), "s3cret");  // still in the file

    f.keyring.refusing = false;
    EXPECT_EQ(f.vault.read(kNew, kAccount), "s3cret");
    EXPECT_EQ(f.keyring.inner.read(kNew, kAccount), "s3cret");
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
}

TEST(FallbackVault, ADamagedFileIsNeverOverwritten) {
    FallbackFixture f(false);
    std::filesystem::create_directories(f.file.parent_path());
    std::ofstream(f.file) << "{ meio";
    EXPECT_THROW(f.vault.write(kNew, kAccount, "s3cret"), kp::VaultError);
    EXPECT_THROW(f.vault.read(kNew, kAccount), kp::VaultError);
    EXPECT_EQ(f.vault.private_file(), f.file);
    std::ifstream in(f.file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ meio");
}

// A locked keyring is never worked around: a write it refuses fails instead
// of going to the file, and what the file keeps is not moved (nor the keyring
// asked to unlock for it) until the keyring is unlocked.
TEST(FallbackVault, ALockedKeyringIsNeitherWorkedAroundNorAskedToUnlockByAMove) {
    FallbackFixture f(false);
    f.vault.write(kNew, "api-card:w:a", "t-1");
    f.keyring.shut = true;
    f.usable = true;
    EXPECT_THROW(f.vault.write(kNew, kAccount, "s3cret"), kp::VaultLocked);
    EXPECT_EQ(f.vault.read(kNew, "api-card:w:a"), "t-1");
    EXPECT_EQ(f.vault.private_file(), f.file);
    EXPECT_TRUE(f.vault.locked());
    EXPECT_EQ(f.keyring.uses, 1) << "only the refused write reached the keyring";

    f.keyring.shut = false;
    EXPECT_FALSE(f.vault.locked());
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
    EXPECT_EQ(f.keyring.inner.read(kNew, "api-card:w:a"), "t-1");
    EXPECT_EQ(f.vault.read(kNew, kAccount), std::nullopt);
}

// read_all gives every copy as it found them, the file's first, even when the
// file's joined the keyring meanwhile.
TEST(FallbackVault, ReadAllGivesEveryCopyTheFileFirst) {
    FallbackFixture f(false);
    f.vault.write(kNew, "workspace-export-key", "do-arquivo");
    f.keyring.inner.write(kNew, "workspace-export-key", "do-chaveiro");
    f.keyring.inner.write(kNew, "igual", "x");
    f.vault.join_rule([](const std::string&, const std::string& account, const kp::VaultCopy& file_copy,
                         const std::optional<kp::VaultCopy>& keyring_copy, kp::Vault::Join& join) {
        if (keyring_copy) join = {*keyring_copy, account + ":por-id", file_copy};
    });
    f.usable = true;
    EXPECT_EQ(f.vault.read_all(kNew, "workspace-export-key"), (std::vector<std::string>{"do-arquivo", "do-chaveiro"}));
    EXPECT_EQ(f.vault.read_all(kNew, "igual"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(f.vault.read_all(kNew, "nenhuma"), (std::vector<std::string>{}));
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
}

// A keyring still locked at its first use passes the file by; once a read
// reaches it unlocked, the file's copy moves there, and leaves the file only
// when the keyring gives it back.
TEST(FallbackVault, TheFilesCopyLeavesOnceTheKeyringGivesItBack) {
    const struct {
        const char* name;
        bool forgetting;
        const char* held;  // what the keyring already holds, nullptr for nothing
        bool file_keeps;
    } rows[] = {
        {"keyring unlocked after its first use", false, nullptr, false},
        {"keyring that keeps nothing it is given", true, nullptr, true},
        {"keyring holding another secret", false, "do-chaveiro", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FallbackFixture f(false);
        f.vault.write(kNew, "workspace-export-key", "do-arquivo");
        if (row.held) f.keyring.inner.write_copy(kNew, "workspace-export-key", {row.held, 1});
        f.keyring.shut = true;
        f.keyring.forgetting = row.forgetting;
        f.usable = true;
        EXPECT_TRUE(f.vault.locked());
        EXPECT_EQ(f.vault.private_file(), f.file);

        f.keyring.shut = false;
        const auto all = f.vault.read_all(kNew, "workspace-export-key");
        EXPECT_EQ(all.front(), "do-arquivo");
        EXPECT_EQ(std::filesystem::exists(f.file), row.file_keeps);
        EXPECT_EQ(f.keyring.inner.read(kNew, "workspace-export-key"),
                  row.forgetting ? std::optional<std::string>() : "do-arquivo");
    }
}

namespace {

// A keyring that holds the first write of one secret to one account, once
// it has taken it, until the test lets it go: the moment a program is
// between the keyring's write and what comes after it.
struct HeldKeyring final : kp::Vault {
    kp::MemoryVault inner;
    bool shut = false;  // locked, and its unlock prompt dismissed
    std::mutex mutex;
    std::condition_variable changed;
    std::string held;  // "<account>=<secret>" of the write held
    bool holding = false;
    bool released = false;

    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        if (shut) throw kp::VaultLocked("bloqueado");
        return inner.read(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        if (shut) throw kp::VaultLocked("bloqueado");
        inner.write(service, account, secret);
        std::unique_lock lock(mutex);
        if (holding || account + "=" + secret != held) return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool remove(const std::string& service, const std::string& account) override {
        if (shut) throw kp::VaultLocked("bloqueado");
        return inner.remove(service, account);
    }
    bool locked() override { return shut; }

    bool wait_holding() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kestrova::test_support::kWaitBound, [this] { return holding; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// The private file as a run without the keyring left it.
void left_in_file(const std::filesystem::path& file, const std::string& account, const std::string& entry) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({")" << kNew << R"(": {")" << account << R"(": )" << entry << "}}";
}

}  // namespace

// A write of an entry under way when a read finds the file's older copy of
// it: the read answers the write's value, and the file's copy never goes
// over it nor sets it aside.
TEST(FallbackVault, AWriteUnderWayWhenTheFilesCopyIsReadStaysLive) {
    TempHome home;
    const auto file = home.data() / "Kestrova" / "secrets.json";
    HeldKeyring keyring;
    keyring.inner.write(kNew, "api-card:w:a", "do-chaveiro");
    kp::FallbackVault vault(
        keyring, [] { return true; }, [&] { return file; }, std::chrono::seconds(0));
    EXPECT_EQ(vault.read(kNew, "outra"), std::nullopt);
    left_in_file(file, "api-card:w:a", R"("do-arquivo")");

    keyring.held = "api-card:w:a=nova";
    auto writing = std::async(std::launch::async, [&] { vault.write(kNew, "api-card:w:a", "nova"); });
    ASSERT_TRUE(keyring.wait_holding());
    EXPECT_EQ(vault.read(kNew, "api-card:w:a"), "nova");
    keyring.release();
    writing.get();
    EXPECT_EQ(vault.read(kNew, "api-card:w:a"), "nova");
    EXPECT_EQ(keyring.inner.accounts(kNew), (std::vector<std::string>{"api-card:w:a"}));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Whether thread `tid` of this process sleeps: waits on a lock or a condition.
bool thread_sleeps(pid_t tid) {
    const std::string stat = kp::read_proc_file("/proc/self/task/" + std::to_string(tid) + "/stat");
    const auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

// The start's move of an entry the file kept, under way in the background
// when a read of that entry comes (the page's first read of its cards): the
// read answers the copy the move joins in the keyring, never the file's copy
// alone, which lacks what only the keyring's held.
TEST(FallbackVault, AReadDuringTheStartsMoveOfItsEntryAnswersTheJoinedCopy) {
    TempHome home;
    const auto file = home.data() / "Kestrova" / "secrets.json";
    HeldKeyring keyring;
    keyring.inner.write(kNew, "api-card:w:a", "token");
    left_in_file(file, "api-card:w:a", R"("header")");
    kp::FallbackVault vault(
        keyring, [] { return true; }, [&] { return file; }, std::chrono::seconds(0));
    // Both copies' fields kept, as the cards' rule keeps them.
    vault.join_rule([](const std::string&, const std::string&, const kp::VaultCopy& file_copy,
                       const std::optional<kp::VaultCopy>& keyring_copy, kp::Vault::Join& join) {
        join = {{file_copy.secret + "+" + (keyring_copy ? keyring_copy->secret : ""), 0}, "", {}};
    });
    keyring.held = "api-card:w:a=header+token";
    vault.probe_in_background();
    ASSERT_TRUE(keyring.wait_holding());

    std::atomic<pid_t> reader = 0;
    auto reading = std::async(std::launch::async, [&] {
        reader = ::gettid();
        return vault.read(kNew, "api-card:w:a");
    });
    EXPECT_TRUE(kestrova::test_support::wait_until([&] {
        return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               (reader != 0 && thread_sleeps(reader));
    }));
    keyring.release();
    EXPECT_EQ(reading.get(), "header+token");
    EXPECT_EQ(keyring.inner.read(kNew, "api-card:w:a"), "header+token");
    EXPECT_FALSE(std::filesystem::exists(file));
    // The start's question is over before the vault goes.
    EXPECT_TRUE(kestrova::test_support::wait_until([&] { return vault.reach_known(); }));
}

// A program that ended after the keyring took a write but before the file's
// older copy of the entry went (the keyring was locked when that copy was to
// move): the next start reads the write's value, and the file's copy goes.
TEST(FallbackVault, AnEndBetweenTheKeyringsWriteAndTheFilesRemovalBringsNoOlderValueBack) {
    TempHome home;
    const auto file = home.data() / "Kestrova" / "secrets.json";
    HeldKeyring keyring;
    left_in_file(file, "api-card:w:a", R"("do-arquivo")");
    kp::FallbackVault ended(
        keyring, [] { return true; }, [&] { return file; }, std::chrono::seconds(0));
    keyring.shut = true;
    EXPECT_TRUE(ended.locked());
    keyring.shut = false;

    keyring.held = "api-card:w:a=nova";
    auto writing = std::async(std::launch::async, [&] { ended.write(kNew, "api-card:w:a", "nova"); });
    ASSERT_TRUE(keyring.wait_holding());
    kp::FallbackVault next(
        keyring, [] { return true; }, [&] { return file; }, std::chrono::seconds(0));
    EXPECT_EQ(next.read(kNew, "api-card:w:a"), "nova");
    EXPECT_FALSE(std::filesystem::exists(file));
    keyring.release();
    writing.get();
    EXPECT_EQ(keyring.inner.read(kNew, "api-card:w:a"), "nova");
}

// Where the file's copy (or removal) of an entry meets the keyring's, the one
// written later stays and the other is kept aside as the entry's one earlier
// copy; a copy of today's files, which keep no time, was saved while the
// keyring was away, so the later. Nothing is left in the file.
TEST(FallbackVault, WhereTwoCopiesMeetTheOneWrittenLaterWins) {
    const std::string acct = "api-card:w:a";
    const struct {
        const char* name;
        const char* in_file;  // the entry as the file keeps it
        bool keyring_holds;   // "do-chaveiro", written at 5000
        std::optional<std::string> live;
        std::vector<std::string> earlier;  // the accounts of earlier copies afterwards, with their secrets
    } rows[] = {
        {"a copy of today's files", R"("do-arquivo")", true, "do-arquivo", {"earlier:api-card:w:a:5000=do-chaveiro"}},
        {"the file's copy written later",
         R"({"secret": "do-arquivo", "written": 6000})",
         true,
         "do-arquivo",
         {"earlier:api-card:w:a:5000=do-chaveiro"}},
        {"the keyring's copy written later",
         R"({"secret": "do-arquivo", "written": 4000})",
         true,
         "do-chaveiro",
         {"earlier:api-card:w:a:4000=do-arquivo"}},
        {"a copy the keyring does not hold",
         R"({"secret": "do-arquivo", "written": 4000})",
         false,
         "do-arquivo",
         {"earlier:api-card:w:a:1000=mais-antiga"}},
        {"a removal made later",
         R"({"removed": true, "written": 6000})",
         true,
         std::nullopt,
         {"earlier:api-card:w:a:1000=mais-antiga"}},
        {"a removal made earlier",
         R"({"removed": true, "written": 4000})",
         true,
         "do-chaveiro",
         {"earlier:api-card:w:a:1000=mais-antiga"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        const auto file = home.data() / "Kestrova" / "secrets.json";
        kp::MemoryVault keyring;
        keyring.write_copy(kNew, "earlier:" + acct + ":1000", {"mais-antiga", 1000});
        if (row.keyring_holds) keyring.write_copy(kNew, acct, {"do-chaveiro", 5000});
        left_in_file(file, acct, row.in_file);
        kp::FallbackVault vault(
            keyring, [] { return true; }, [&] { return file; }, std::chrono::seconds(0));
        EXPECT_EQ(vault.read(kNew, acct), row.live);
        EXPECT_EQ(keyring.read(kNew, acct), row.live);
        std::vector<std::string> earlier;
        for (const auto& name : keyring.accounts(kNew))
            if (name.starts_with("earlier:")) earlier.push_back(name + "=" + keyring.read(kNew, name).value_or("?"));
        EXPECT_EQ(earlier, row.earlier);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// With no keyring answering, what the file does not keep is unknown, not
// absent: reading it fails. A keyring that does not answer takes nothing,
// and nothing goes to the file in its place; without any keyring the file
// keeps the writes, and a removal of what it kept stays there, to remove
// the older copy a keyring may hold once one answers.
TEST(FallbackVault, WhatNoKeyringCanTellIsUnknownNotAbsent) {
    using namespace std::chrono_literals;
    {
        SCOPED_TRACE("a keyring that does not answer");
        TempHome home;
        const auto file = home.data() / "Kestrova" / "secrets.json";
        auto keyring = std::make_shared<kp::MemoryVault>();
        keyring->write(kNew, "no-chaveiro", "t-0");
        kp::BoundedVault bounded(keyring, {20ms, 20ms, 1h});
        kp::FallbackVault vault(
            bounded, [&] { return !bounded.keyring_out_of_reach(); }, [&] { return file; }, 0s);
        left_in_file(file, "no-arquivo", R"("t-1")");
        keyring->stop(true);
        EXPECT_THROW(vault.read(kNew, "no-chaveiro"), kp::VaultUnanswered);
        EXPECT_EQ(vault.read(kNew, "no-arquivo"), "t-1");
        EXPECT_THROW(vault.write(kNew, "nova", "t-2"), kp::VaultUnanswered);
        EXPECT_THROW(vault.remove(kNew, "no-chaveiro"), kp::VaultUnanswered);
        EXPECT_EQ(vault.private_accounts(kNew), (std::vector<std::string>{"no-arquivo"}));
        keyring->stop(false);
        EXPECT_EQ(keyring->read(kNew, "no-chaveiro"), "t-0");
    }
    {
        SCOPED_TRACE("no keyring at all");
        TempHome home;
        const auto file = home.data() / "Kestrova" / "secrets.json";
        kp::MemoryVault keyring;
        keyring.write_copy(kNew, "no-chaveiro", {"t-0", 1000});
        bool usable = false;
        kp::FallbackVault vault(
            keyring, [&] { return usable; }, [&] { return file; }, 0s);
        EXPECT_THROW(vault.read(kNew, "no-chaveiro"), kp::VaultAway);
        vault.write(kNew, "no-chaveiro", "t-1");
        EXPECT_EQ(vault.read(kNew, "no-chaveiro"), "t-1");
        EXPECT_TRUE(vault.remove(kNew, "no-chaveiro"));
        EXPECT_EQ(vault.read(kNew, "no-chaveiro"), std::nullopt);
        EXPECT_EQ(vault.private_file(), std::nullopt);
        usable = true;
        EXPECT_EQ(vault.read(kNew, "no-chaveiro"), std::nullopt);
        EXPECT_EQ(keyring.read(kNew, "no-chaveiro"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// A caller that must answer at once (the window's close) neither asks again a
// keyring that did not answer, however long ago, nor waits on another
// thread's question to it; the others ask it as before.
TEST(FallbackVault, ACallerThatMustAnswerAtOnceWaitsOnNoQuestionToTheKeyring) {
    using namespace std::chrono_literals;
    TempHome home;
    const auto file = home.data() / "Kestrova" / "secrets.json";
    kp::MemoryVault keyring;
    int probes = 0;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> asking = false;
    kp::FallbackVault vault(
        keyring,
        [&]() -> bool {
            ++probes;
            if (probes == 1) throw kp::VaultUnanswered("parado");
            asking = true;
            answered.wait();
            return true;
        },
        [&] { return file; }, 0s);
    EXPECT_THROW(vault.write(kNew, "a", "1"), kp::VaultUnanswered);
    {
        const kp::VaultNoWait at_once;
        EXPECT_THROW(vault.write(kNew, "a", "2"), kp::VaultUnanswered);
        EXPECT_EQ(vault.place(), kp::Vault::Place::unknown);
    }
    EXPECT_EQ(probes, 1) << "the keyring was asked again";
    // Another thread asks it, and its answer is slow to come.
    auto other = std::async(std::launch::async, [&] { vault.write(kNew, "a", "3"); });
    ASSERT_TRUE(kestrova::test_support::wait_until([&] { return asking.load(); }));
    {
        const kp::VaultNoWait at_once;
        EXPECT_THROW(vault.write(kNew, "a", "4"), kp::VaultUnanswered);
    }
    answer.set_value();
    other.get();
    EXPECT_EQ(keyring.read(kNew, "a"), "3");
}
