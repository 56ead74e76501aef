#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/fallback_vault.hpp"
#include "platform/memory_vault.hpp"
#include "temp_home.hpp"
#include "tests/support/thread_start_refused.hpp"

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

TEST(FallbackVault, WithoutAKeyringSecretsLastInAPrivateFileThatGoesWhenEmpty) {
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
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_EQ(f.vault.private_file(), std::nullopt);
    // The watcher heard the file come with the first secret and go with the last.
    EXPECT_EQ(f.heard, (std::vector<std::optional<std::filesystem::path>>{f.file, std::nullopt}));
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

// The file's copy of an entry the keyring holds another of was saved while
// the keyring was away: by default it takes the keyring's place, and the
// keyring's is kept under a name of its own; a join rule may keep the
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
        f.keyring.inner.write(kNew, "workspace-export-key", "do-chaveiro");
        if (row.por_id) f.keyring.inner.write(kNew, "por-id", row.por_id);
        if (row.keyring_copy_stays)
            f.vault.join_rule([](const std::string&, const std::string&, const std::string&, const std::string&) {
                return kp::Vault::Join{false, "por-id"};
            });
        f.usable = true;
        EXPECT_EQ(f.vault.read(kNew, "workspace-export-key"), row.file_keeps ? "do-arquivo" : row.in_place);
        EXPECT_EQ(f.keyring.inner.read(kNew, "workspace-export-key"), row.in_place);
        EXPECT_EQ(f.vault.private_file().has_value(), row.file_keeps);
        if (row.keyring_copy_stays) {
            EXPECT_EQ(f.keyring.inner.read(kNew, "por-id"), row.por_id ? row.por_id : "do-arquivo");
            continue;
        }
        const auto aside = f.keyring.inner.accounts(kNew);
        ASSERT_EQ(aside.size(), 2u);
        EXPECT_EQ(aside[0].rfind("earlier:workspace-export-key:", 0), 0u) << aside[0];
        EXPECT_EQ(f.keyring.inner.read(kNew, aside[0]), "do-chaveiro");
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
    f.vault.join_rule([](const std::string&, const std::string& account, const std::string&, const std::string&) {
        return kp::Vault::Join{false, account + ":por-id"};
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
        if (row.held) f.keyring.inner.write(kNew, "workspace-export-key", row.held);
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
