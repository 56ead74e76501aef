// Runs against a real Secret Service (gnome-keyring in a private D-Bus
// session, see run_with_keyring.sh): round trip, carry-over and delete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/vault.hpp"

namespace kp = kestrova::platform;

namespace {

// What another Secret Service client sees under our service and user names.
std::string secret_tool_lookup(const std::string& service, const std::string& account) {
    kp::ProcessSpec launch;
    launch.argv = {"secret-tool", "lookup", "service", service, "username", account};
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(child.stdout_fd().get(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
    child.wait();
    return out;
}

}  // namespace

TEST(InTheKeyring, RoundTripMigrationAndDelete) {
    kp::Vault& vault = kp::system_vault();
    const std::string service(kp::kVaultService);
    const std::string legacy(kp::kLegacyVaultService);

    kp::VaultEntry entry(vault, service, "ai-provider:round");
    EXPECT_EQ(entry.read(), std::nullopt);
    entry.write("primeira");
    entry.write("segunda");
    EXPECT_EQ(entry.read(), "segunda");
    EXPECT_EQ(secret_tool_lookup(service, "ai-provider:round"), "segunda");

    vault.write(legacy, "opencode-provider:x", "herdada");
    auto migrated = kp::vault_entry_migrated(service, "opencode-provider:x", vault);
    EXPECT_EQ(migrated.read(), "herdada");
    EXPECT_EQ(vault.read(legacy, "opencode-provider:x"), std::nullopt);

    EXPECT_TRUE(entry.remove());
    EXPECT_FALSE(entry.remove());
    EXPECT_EQ(entry.read(), std::nullopt);
    EXPECT_TRUE(migrated.remove());
}

// Another writer (a thread here, another program with the same keyring
// elsewhere) replaces the entry again and again, each write removing the copy
// before it: a read meanwhile answers one of the copies, never an error.
TEST(InTheKeyring, AReadWhileAnotherWriterReplacesTheEntryAnswersACopy) {
    kp::Vault& vault = kp::system_vault();
    const std::string service(kp::kVaultService);
    const std::string account = "api-card:w1:replaced";
    vault.write(service, account, "copia-0");
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int copy = 1; writing; ++copy) vault.write(service, account, "copia-" + std::to_string(copy));
    });
    int answered = 0;
    for (; answered < 100; ++answered) {
        std::optional<std::string> found;
        try {
            found = vault.read(service, account);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "read " << answered << ": " << error.what();
            break;
        }
        if (!found || !found->starts_with("copia-")) break;
    }
    writing = false;
    writer.join();
    EXPECT_EQ(answered, 100);
    EXPECT_TRUE(vault.remove(service, account));
}
