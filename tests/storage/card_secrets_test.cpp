#include <gtest/gtest.h>

#include "platform/memory_vault.hpp"
#include "storage/card_secrets.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

constexpr std::uint64_t HOUR = 3'600'000;
constexpr const char* kService = "Kestrova";

json api_card(const std::string& id, const std::string& token, const std::string& password) {
    return {{"id", id},
            {"name", "Pedidos"},
            {"baseUrl", "http://127.0.0.1:1"},
            {"auth", {{"kind", "basic"}, {"user", "ana"}, {"token", token}, {"password", password}, {"header", ""}}}};
}

json database_card(const std::string& id, const std::string& password) {
    return {{"id", id}, {"engine", "postgres"}, {"alias", "db"}, {"password", password}};
}

// One workspace "w0" with the given API and database cards.
json with_cards(json apis, json databases = json::array()) {
    json s = snapshot();
    s["workspaces"][0]["apis"] = std::move(apis);
    s["workspaces"][0]["databases"] = std::move(databases);
    return s;
}

struct SecretsFixture {
    TempDir dir;
    fs::path data = dir / "data";
    fs::path main = data / "workspaces.json";
    fs::path backup = data / "workspaces.backup.json";
    fs::path history = data / "workspace-history";
    std::uint64_t now = 1'700'000'000'000;
    platform::MemoryVault vault;
    std::unique_ptr<WorkspaceStore> store = fresh_store();

    SecretsFixture() = default;

    std::unique_ptr<WorkspaceStore> fresh_store() {
        auto made = std::make_unique<WorkspaceStore>(
            WorkspaceStoreTiming{[this] { return now; }, 2, std::chrono::milliseconds(1)}, &vault);
        made->set_path(main);
        return made;
    }
    // A new run of the program on the same files and vault.
    void restart() { store = fresh_store(); }
    json load() { return workspaces_load(*store)["state"]; }
    std::optional<std::string> save(const json& s) { return workspaces_save(*store, s); }
    std::optional<std::string> entry(const std::string& name) { return vault.read(kService, name); }
    // Every stored file's bytes.
    std::string all_files() {
        std::string bytes = read_file(main).value_or("") + read_file(backup).value_or("");
        for (const auto& name : names_in(history)) bytes += read_file(history / name).value_or("");
        return bytes;
    }
};

TEST(CardSecrets, SecretsGoToTheVaultAndComeBackOnTheNextRun) {
    SecretsFixture f;
    const json full = with_cards({api_card("a1", "tok-123", "pw-456")}, {database_card("d1", "db-789")});
    f.save(full);

    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"pw-456","token":"tok-123"})");
    EXPECT_EQ(f.entry("database-card:w0:d1"), R"({"password":"db-789"})");
    const std::string files = f.all_files();
    for (const char* secret : {"tok-123", "pw-456", "db-789"}) EXPECT_EQ(files.find(secret), std::string::npos);
    // The keys stay, blank, for builds that expect them.
    const json stored = json::parse(*read_file(f.main));
    EXPECT_EQ(stored["workspaces"][0]["apis"][0]["auth"]["token"], "");
    EXPECT_EQ(stored["workspaces"][0]["apis"][0]["auth"]["user"], "ana");
    EXPECT_EQ(stored["workspaces"][0]["databases"][0]["password"], "");

    f.restart();
    EXPECT_EQ(f.load(), full);
}

TEST(CardSecrets, ABlankValueRemovesItsEntry) {
    SecretsFixture f;
    f.save(with_cards({api_card("a1", "tok", "")}));
    ASSERT_TRUE(f.entry("api-card:w0:a1"));
    f.save(with_cards({api_card("a1", "", "")}));
    EXPECT_EQ(f.entry("api-card:w0:a1"), std::nullopt);
}

TEST(CardSecrets, AnEarlierBuildsFileWinsAndIsBlankedEverywhereAtTheNextSave) {
    SecretsFixture f;
    const json old_state = with_cards({api_card("a1", "velho", "")});
    write_file(f.main, compact(old_state));
    write_file(f.backup, compact(old_state));
    write_file(f.history / "workspaces-1.json", compact(with_cards({api_card("a2", "copia", "")})));
    f.vault.write(kService, "api-card:w0:a1", R"({"password":"","token":"no-cofre"})");

    const json loaded = f.load();
    EXPECT_EQ(loaded, old_state);
    f.save(loaded);

    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"","token":"velho"})");
    // A copy's secret the vault lacks moves there before the copy is blanked.
    EXPECT_EQ(f.entry("api-card:w0:a2"), R"({"password":"","token":"copia"})");
    const std::string files = f.all_files();
    for (const char* secret : {"velho", "copia"}) EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    EXPECT_EQ(workspaces_history_read(*f.store, "1")["workspaces"][0]["apis"][0]["auth"]["token"], "copia");
}

TEST(CardSecrets, AnEntryGoesOnceNoStoredCopyNamesItsCard) {
    SecretsFixture f;
    f.save(with_cards({api_card("a1", "tok", "")}));
    f.now += HOUR;
    f.save(with_cards({api_card("a1", "tok", "")}));  // a history copy names a1
    f.save(with_cards(json::array()));
    EXPECT_TRUE(f.entry("api-card:w0:a1"));  // the backup and the copy still name it
    f.save(with_cards(json::array()));
    EXPECT_TRUE(f.entry("api-card:w0:a1"));  // the copy still does
    EXPECT_EQ(workspaces_history_clear(*f.store), 1u);
    EXPECT_EQ(f.entry("api-card:w0:a1"), std::nullopt);
}

TEST(CardSecrets, WithoutAVaultTheRestIsSavedAndOnlyTheFirstSaveSaysSo) {
    SecretsFixture f;
    f.vault.fail(platform::MemoryVault::Op::write, kService);
    EXPECT_EQ(f.save(with_cards({api_card("a1", "tok", "")})),
              "O chaveiro do sistema não está disponível: os workspaces foram salvos, mas senhas e tokens dos cards "
              "valem só até fechar o Kestrova.");
    EXPECT_EQ(read_file(f.main), compact(with_cards({api_card("a1", "", "")})));
    EXPECT_EQ(f.save(with_cards({api_card("a1", "tok2", "")})), std::nullopt);
}

// A vault whose reads fail while `locked` is set, as a keyring that could not be unlocked.
struct LockableVault final : platform::Vault {
    platform::MemoryVault inner;
    bool locked = false;
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        if (locked) throw platform::VaultError("trancado");
        return inner.read(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        inner.write(service, account, secret);
    }
    bool remove(const std::string& service, const std::string& account) override {
        return inner.remove(service, account);
    }
};

TEST(CardSecrets, AnEntryTheLoadCouldNotReadIsNotRemovedByTheBlankItGave) {
    SecretsFixture f;
    LockableVault vault;
    WorkspaceStore first(WorkspaceStoreTiming{[&] { return f.now; }, 2, std::chrono::milliseconds(1)}, &vault);
    first.set_path(f.main);
    workspaces_save(first, with_cards({api_card("a1", "tok", "")}));

    WorkspaceStore second(WorkspaceStoreTiming{[&] { return f.now; }, 2, std::chrono::milliseconds(1)}, &vault);
    second.set_path(f.main);
    vault.locked = true;
    const json blank = workspaces_load(second)["state"];
    EXPECT_EQ(blank["workspaces"][0]["apis"][0]["auth"]["token"], "");
    vault.locked = false;
    workspaces_save(second, blank);
    EXPECT_EQ(vault.read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok"})");
}

TEST(CardSecrets, TakeBlanksOnlyTheSecretFieldsOfCardsWithIds) {
    json s = with_cards({api_card("a1", "t", "p"), {{"name", "sem id"}, {"auth", {{"token", "x"}}}}},
                        {database_card("d1", "")});
    const CardSecrets secrets = card_secrets_take(s);
    EXPECT_EQ(secrets, (CardSecrets{{"api-card:w0:a1", {{"token", "t"}, {"password", "p"}}},
                                    {"database-card:w0:d1", {{"password", ""}}}}));
    EXPECT_EQ(s["workspaces"][0]["apis"][1]["auth"]["token"], "x");
    EXPECT_EQ(card_secret_names(s), (std::set<std::string>{"api-card:w0:a1", "database-card:w0:d1"}));
}

}  // namespace
}  // namespace kestrova::storage
