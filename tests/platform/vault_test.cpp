#include <gtest/gtest.h>

#include "platform/memory_vault.hpp"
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
