// The keyring's bus name followed both ways, against a real gnome-keyring of
// the test's own (private D-Bus session, throwaway HOME): one that ends and
// starts again, or that the user unlocks elsewhere, is heard and asked, not
// the process that held the name before. Its unlock prompts are answered by
// gcr's mock prompter.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <libsecret/secret.h>

#include "platform/bounded_vault.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/vault.hpp"
#include "tests/support/test_keyring.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using test_support::wait_until;

constexpr const char* kPassword = "senha";
const std::string kService = "Kestrova-owner-test";

// How many items the keyring holds under the name, locked or not.
std::size_t items_named(const std::string& account) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", kService.c_str());
    g_variant_builder_add(&attributes, "{ss}", "username", account.c_str());
    GVariant* found = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (!found) return 0;
    GVariant* unlocked = g_variant_get_child_value(found, 0);
    GVariant* locked = g_variant_get_child_value(found, 1);
    const std::size_t count = g_variant_n_children(unlocked) + g_variant_n_children(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(found);
    return count;
}

// The vault the program makes of the keyring (see system_vault), told each
// time the keyring may be asked again.
class KeyringOwner : public ::testing::Test {
protected:
    void SetUp() override {
        prompter_ = gcr_mock_prompter_start();
        keyring_ = test_support::test_keyring_start(kPassword, prompter_);
        ASSERT_TRUE(keyring_);
        file_ = fs::path(std::getenv("HOME")) / "secrets.json";
        vault_.answers_again_watch([this] { ++told_; });
    }
    void TearDown() override {
        vault_.answers_again_watch({});
        if (keyring_) end_keyring();
        gcr_mock_prompter_stop();
    }

    // The keyring's process ends, and its name is free.
    void end_keyring() {
        g_subprocess_force_exit(keyring_);
        g_subprocess_wait(keyring_, nullptr, nullptr);
        g_clear_object(&keyring_);
        ASSERT_TRUE(wait_until([] { return !test_support::secret_service_up(); }));
    }
    // Another keyring process takes the name, with what the one before kept on disk.
    void start_another() {
        keyring_ = test_support::test_keyring_start(kPassword, prompter_);
        ASSERT_TRUE(keyring_);
    }

    const char* prompter_ = nullptr;
    GSubprocess* keyring_ = nullptr;
    fs::path file_;
    std::atomic<int> told_{0};
    BoundedVault bounded_{secret_service_vault()};
    FallbackVault vault_{bounded_, [this] { return !bounded_.keyring_out_of_reach(); }, [this] { return file_; }};
};

// The keyring is replaced while the program runs: that is told, and the next
// save goes to the one there now (not to the private file, no error of the
// name's old owner), leaving one item of the entry.
TEST_F(KeyringOwner, AReplacedKeyringIsToldAndTakesTheNextSave) {
    vault_.write(kService, "card", "antigo");
    ASSERT_EQ(vault_.read(kService, "card"), "antigo");

    end_keyring();
    start_another();
    EXPECT_TRUE(wait_until([this] { return told_ > 0; }));
    vault_.write(kService, "card", "novo");
    EXPECT_EQ(vault_.read(kService, "card"), "novo");
    EXPECT_EQ(vault_.private_file(), std::nullopt);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(items_named("card"), 1u);
}

// Unbounded and unwatched, the Secret Service itself still asks whoever owns
// the name now: the proxy libsecret kept of the old owner answers no error.
TEST_F(KeyringOwner, TheServiceAsksTheOwnerThereNowWithoutAWatch) {
    const auto keyring = secret_service_vault();
    keyring->write(kService, "raw", "antigo");

    end_keyring();
    start_another();
    keyring->write(kService, "raw", "novo");
    EXPECT_EQ(keyring->read(kService, "raw"), "novo");
    EXPECT_EQ(items_named("raw"), 1u);
}

// A keyring whose unlock was dismissed, unlocked later by the user elsewhere:
// that is told, and what was not read is read without asking again.
TEST_F(KeyringOwner, AKeyringUnlockedElsewhereIsTold) {
    vault_.write(kService, "locked", "valor");
    test_support::test_keyring_lock();
    gcr_mock_prompter_expect_password_cancel();
    EXPECT_THROW(vault_.read(kService, "locked"), VaultLocked);
    const int before = told_;

    // Another client unlocks it, the user typing the password there.
    gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_TRUE(service);
    SecretCollection* login =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_TRUE(login);
    GList* objects = g_list_append(nullptr, login);
    EXPECT_EQ(secret_service_unlock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    g_object_unref(login);
    g_object_unref(service);

    EXPECT_TRUE(wait_until([&] { return told_ > before; }));
    EXPECT_EQ(vault_.read(kService, "locked"), "valor");
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
}

}  // namespace
}  // namespace kestrova::platform
