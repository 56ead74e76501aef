#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "card_secrets_fixture.hpp"
#include "platform/bounded_vault.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/memory_vault.hpp"
#include "storage/card_secrets.hpp"
#include "storage/credential_rule.hpp"
#include "storage/export_file.hpp"
#include "storage/export_secret.hpp"
#include "storage/workspace_export.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/support/vault_service.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;

constexpr std::uint64_t HOUR = 3'600'000;
using test_support::kService;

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
    json old_card = api_card("a1", "velho", "");
    // Kept in clear by builds with a narrower credential rule.
    old_card["baseUrl"] = "https://ana:velho-u@api.example/v1?token=velho-q";
    old_card["headers"] = {{{"key", "X-Auth-Key"}, {"value", "velho-h"}}};
    const json old_state = with_cards({old_card});
    write_file(f.main, compact(old_state));
    write_file(f.backup, compact(old_state));
    write_file(f.history / "workspaces-1.json", compact(with_cards({api_card("a2", "copia", "")})));
    f.vault.write(kService, "api-card:w0:a1", R"({"password":"","token":"no-cofre"})");

    const json loaded = f.load();
    EXPECT_EQ(loaded, old_state);
    f.save(loaded);

    EXPECT_EQ(f.entry("api-card:w0:a1"),
              R"({"/baseUrl":"https://ana:velho-u@api.example/v1?token=velho-q","/headers/@header-0/value":"velho-h",)"
              R"("password":"","token":"velho"})");
    f.restart();
    EXPECT_EQ(f.load(), old_state);
    // A copy's secret the vault lacks moves there before the copy is blanked.
    EXPECT_EQ(f.entry("api-card:w0:a2"), R"({"password":"","token":"copia"})");
    const std::string files = f.all_files();
    for (const char* secret : {"velho", "copia"}) EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    EXPECT_EQ(workspaces_history_read(*f.store, "1")["state"]["workspaces"][0]["apis"][0]["auth"]["token"], "copia");
}

// Blanking the secrets an earlier build left in the main file is the
// store's own write: the save after it lands, instead of being refused as
// made over a file written by someone else.
TEST(CardSecrets, TheSaveAfterTheStoreBlanksTheMainFileLands) {
    SecretsFixture f;
    const json old_state = with_cards({api_card("a1", "velho", "")});
    write_file(f.main, compact(old_state));
    EXPECT_EQ(f.load(), old_state);
    card_secrets_keep(*f.store);
    EXPECT_EQ(read_file(f.main), compact(card_secrets_take_copy(old_state)));
    json renamed = old_state;
    renamed["workspaces"][0]["name"] = "Loja";
    const json answer = save_current(*f.store, renamed);
    EXPECT_FALSE(answer.contains("stale")) << answer.dump();
    EXPECT_EQ(read_file(f.main), compact(card_secrets_take_copy(renamed)));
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

// A vault that refuses the secrets fails no save: the files land, and each
// answer names the cards whose secrets are still to go, until they do.
TEST(CardSecrets, WithoutAVaultTheRestIsSavedAndTheAnswerNamesTheCards) {
    SecretsFixture f;
    f.vault.fail(platform::MemoryVault::Op::write, kService);
    const json first = save_current(*f.store, with_cards({api_card("a1", "tok", "")}));
    EXPECT_EQ(first["secretsUnstored"], unstored("cofre de teste: falha simulada"));
    EXPECT_EQ(read_file(f.main), compact(with_cards({api_card("a1", "", "")})));
    EXPECT_EQ(save_current(*f.store, with_cards({api_card("a1", "tok2", "")}))["secretsUnstored"],
              unstored("cofre de teste: falha simulada"));
    EXPECT_FALSE(save_current(*f.store, with_cards({api_card("a1", "", "")})).contains("secretsUnstored"));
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
    save_current(first, with_cards({api_card("a1", "tok", "")}));

    WorkspaceStore second(WorkspaceStoreTiming{[&] { return f.now; }, 2, std::chrono::milliseconds(1)}, &vault);
    second.set_path(f.main);
    vault.locked = true;
    const json blank = workspaces_load(second)["state"];
    EXPECT_EQ(blank["workspaces"][0]["apis"][0]["auth"]["token"], "");
    vault.locked = false;
    save_current(second, blank);
    EXPECT_EQ(vault.read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok"})");
}

// With the keyring locked at start the load asks nothing of it: the page gets
// its cards blank and told the secrets are pending; the saves meanwhile
// neither remove nor write any; once read (workspaces_secrets), the token the
// user typed into a pending card is what the read gives, never the keyring's
// older one, and it is written with the fields the page lacks.
TEST(CardSecrets, ALoadWhileTheKeyringIsLockedLosesNoSecretToTheSavesAfterIt) {
    SecretsFixture f;
    f.save(with_cards({api_card("a1", "tok-1", "pw-1")}, {database_card("d1", "db-1")}));
    const auto entries = [&] { return std::pair(f.entry("api-card:w0:a1"), f.entry("database-card:w0:d1")); };
    const auto kept = entries();
    f.restart();
    f.vault.lock(true);
    const json loaded = workspaces_load(*f.store);
    EXPECT_EQ(loaded.contains("secretsPending"), true) << loaded.dump();
    EXPECT_EQ(loaded["state"], with_cards({api_card("a1", "", "")}, {database_card("d1", "")}));
    f.save(loaded["state"]);
    const json typed = with_cards({api_card("a1", "tok-2", "")}, {database_card("d1", "")});
    EXPECT_EQ(save_current(*f.store, typed)["secretsUnstored"], unstored("cofre de teste: bloqueado"));
    EXPECT_EQ(save_current(*f.store, typed)["secretsUnstored"], unstored("o chaveiro do sistema continua bloqueado"));
    f.vault.lock(false);
    EXPECT_EQ(entries(), kept);

    const json read = workspaces_secrets(*f.store);
    // Each value with the time it was given (this test's clock stands still).
    const auto slot = [&](const char* pointer, const char* value) {
        return json{{"pointer", pointer}, {"value", value}, {"blank", ""}, {"at", f.now}};
    };
    EXPECT_EQ(
        read,
        (json{{"cards",
               {{{"workspace", "w0"},
                 {"list", "apis"},
                 {"card", "a1"},
                 {"set", {slot("/auth/token", "tok-2"), slot("/auth/password", "pw-1")}}},
                {{"workspace", "w0"}, {"list", "databases"}, {"card", "d1"}, {"set", {slot("/password", "db-1")}}}}},
              {"unread", json::array()}}));

    f.save(typed);
    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"pw-1","token":"tok-2"})");
    EXPECT_EQ(f.entry("database-card:w0:d1"), kept.second);
    // Once the page sends every field, a blank one is the user's again.
    f.save(with_cards({api_card("a1", "tok-2", "pw-1")}, {database_card("d1", "db-1")}));
    f.save(with_cards({api_card("a1", "tok-2", "")}, {database_card("d1", "db-1")}));
    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"","token":"tok-2"})");
    EXPECT_EQ(workspaces_secrets(*f.store), (json{{"cards", json::array()}, {"unread", json::array()}}));
}

// A locked keyring asks the user to unlock it at each use: every action asks
// once at most, and a dismissed prompt ends that action's lookups and
// changes, overwriting and removing nothing. The start's load asks nothing.
TEST(CardSecrets, AnActionAsksToUnlockTheKeyringOnceAtMost) {
    const json full =
        with_cards({api_card("a1", "tok-1", "pw-1"), api_card("a2", "tok-2", "")}, {database_card("d1", "db-1")});
    const json typed =
        with_cards({api_card("a1", "tok-9", "pw-9"), api_card("a2", "tok-8", "")}, {database_card("d1", "db-9")});
    const auto export_from = [](SecretsFixture& f) {
        const auto unread = f.store->with_state([](WorkspaceStoreState& state) { return state.secrets.unread; });
        const json workspaces = card_secrets_take_copy(f.load())["workspaces"];
        return error_of([&] { workspaces_export(f.dir / "out.kestrova", workspaces, nullptr, f.vault, unread); });
    };
    const struct {
        const char* name;
        bool unlocks;  // the user types the password at the prompt
        std::function<void(SecretsFixture&)> action;
        int requests;
    } rows[] = {
        {"the start's load", false, [](SecretsFixture&) {}, 0},
        {"the pending secrets, dismissed", false, [](SecretsFixture& f) { workspaces_secrets(*f.store); }, 1},
        {"the pending secrets, unlocked", true,
         [&](SecretsFixture& f) { EXPECT_EQ(workspaces_secrets(*f.store)["cards"].size(), 3u); }, 1},
        {"a save changing three cards, dismissed", false,
         [&](SecretsFixture& f) { EXPECT_EQ(save_current(*f.store, typed)["secretsUnstored"]["cards"].size(), 3u); },
         1},
        {"that save twice, dismissed", false,
         [&](SecretsFixture& f) {
             f.save(typed);
             EXPECT_EQ(save_current(*f.store, typed)["secretsUnstored"]["cards"].size(), 3u);
         },
         1},
        {"an export, dismissed", false,
         [&](SecretsFixture& f) { EXPECT_NE(export_from(f).find("Nada foi exportado."), std::string::npos); }, 1},
        {"an export, unlocked", true, [&](SecretsFixture& f) { EXPECT_EQ(export_from(f), ""); }, 1},
        {"a copy restored, dismissed", false,
         [&](SecretsFixture& f) {
             write_file(f.history / "workspaces-1.json", compact(card_secrets_take_copy(full)));
             workspaces_history_read(*f.store, "1");
         },
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecretsFixture f;
        f.save(full);
        f.vault.write(kService, "workspace-export-key", std::string(64, 'e'));
        f.restart();
        f.vault.lock(true);
        f.vault.answer_unlock(row.unlocks);
        EXPECT_EQ(workspaces_load(*f.store).contains("secretsPending"), true);
        row.action(f);
        EXPECT_EQ(f.vault.unlock_requests(), row.requests);
        if (row.unlocks) continue;
        f.vault.lock(false);
        EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"pw-1","token":"tok-1"})");
        EXPECT_EQ(f.entry("api-card:w0:a2"), R"({"password":"","token":"tok-2"})");
        EXPECT_EQ(f.entry("database-card:w0:d1"), R"({"password":"db-1"})");
    }
}

// A history copy read while the vault could not be, by a run that holds none
// of its secrets, is restored blank: the save that follows keeps the card's
// entry.
TEST(CardSecrets, ACopyReadWhileTheKeyringIsLockedLosesNoSecretToTheNextSave) {
    SecretsFixture f;
    f.save(with_cards({api_card("a1", "tok-1", "")}));
    f.restart();
    write_file(f.history / "workspaces-1.json", compact(with_cards({api_card("a1", "", "")})));
    f.vault.lock(true);
    const json copy = workspaces_history_read(*f.store, "1")["state"];
    EXPECT_EQ(copy, with_cards({api_card("a1", "", "")}));
    f.vault.lock(false);
    f.save(copy);
    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"","token":"tok-1"})");
}

// A restore whose unlock prompt was dismissed names the cards it could not
// fill, and reading the copy again once the keyring is unlocked brings them.
TEST(CardSecrets, ACopyWhoseSecretsADismissedPromptHeldBackGivesThemOnceUnlocked) {
    SecretsFixture f;
    f.save(with_cards({api_card("a1", "tok-1", "")}));
    f.restart();
    write_file(f.history / "workspaces-1.json", compact(with_cards({api_card("a1", "", "")})));
    f.vault.lock(true);
    const json dismissed = workspaces_history_read(*f.store, "1");
    EXPECT_EQ(dismissed["secretsUnread"]["cards"], unstored("", {"a1"})["cards"]);
    EXPECT_EQ(dismissed["secretsUnread"]["error"].get<std::string>().rfind("Não foi possível ler as senhas", 0), 0u);
    EXPECT_EQ(f.vault.unlock_requests(), 1);

    f.vault.lock(false);
    const json unlocked = workspaces_history_read(*f.store, "1");
    EXPECT_FALSE(unlocked.contains("secretsUnread"));
    EXPECT_EQ(unlocked["state"], with_cards({api_card("a1", "tok-1", "")}));
}

// With no keyring answering, a restored copy's cards whose settings call for
// a secret the private file does not keep are named as waiting for it: the
// keyring may hold it still.
TEST(CardSecrets, ACopyReadWithNoKeyringAnsweringNamesTheCardsWaitingForASecret) {
    SecretsFixture f;
    platform::FallbackVault away(
        f.vault, [] { return false; }, [&] { return f.dir / "secrets.json"; });
    WorkspaceStore store(WorkspaceStoreTiming{[&] { return f.now; }, 2, std::chrono::milliseconds(1)}, &away);
    store.set_path(f.main);
    json no_auth = api_card("a2", "", "");
    no_auth["auth"]["kind"] = "none";
    write_file(f.history / "workspaces-1.json", compact(with_cards({api_card("a1", "", ""), no_auth})));
    const json read = workspaces_history_read(store, "1");
    EXPECT_EQ(read["secretsUnread"]["cards"], unstored("", {"a1"})["cards"]);
    EXPECT_NE(read["secretsUnread"]["error"].get<std::string>().find("não pode ser acessado agora"), std::string::npos);
}

// A save whose change waits on the keyring's unlock prompt holds no load or
// other save: the files land at once, and a save made meanwhile asks no
// second prompt but leaves its change to the one open, which takes it once
// the user unlocks the keyring.
TEST(CardSecrets, ASaveWaitingOnTheUnlockPromptHoldsNothingElseAndASecondPromptIsNeverAsked) {
    SecretsFixture f;
    f.save(with_cards({api_card("a1", "tok-1", "")}));
    f.vault.lock(true);
    f.vault.hold_prompts(true);
    auto first = std::async(std::launch::async,
                            [&] { return save_current(*f.store, with_cards({api_card("a1", "tok-2", "")})); });
    ASSERT_TRUE(test_support::wait_until([&] { return f.vault.prompts_open() == 1; }));

    // The load waits on nothing, and gives the token of the save that landed.
    EXPECT_EQ(workspaces_load(*f.store)["state"], with_cards({api_card("a1", "tok-2", "")}));
    json renamed = with_cards({api_card("a1", "tok-3", "")});
    renamed["workspaces"][0]["name"] = "Loja";
    const json second = save_current(*f.store, renamed);
    EXPECT_EQ(second["secretsUnstored"]["cards"], unstored("", {"a1"})["cards"]);
    EXPECT_NE(second["secretsUnstored"]["reason"].get<std::string>().find("ainda atende a um pedido anterior"),
              std::string::npos);
    EXPECT_EQ(read_file(f.main), compact(card_secrets_take_copy(renamed)));
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    f.vault.close_prompt(true);
    ASSERT_EQ(first.wait_for(test_support::kWaitBound), std::future_status::ready);
    EXPECT_FALSE(first.get().contains("secretsUnstored"));
    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"","token":"tok-3"})");
    EXPECT_EQ(f.vault.unlock_requests(), 1);
    EXPECT_EQ(f.vault.most_prompts_open(), 1);
}

// A keyring that does not answer (stopped) holds a save only until its bound:
// the save lands with the rest and says which card's secrets are still to
// go; the keyring keeps what it held, and takes the change once it answers.
TEST(CardSecrets, ASaveMeetingAKeyringThatDoesNotAnswerLandsAndSaysSo) {
    SecretsFixture f;
    auto keyring = std::make_shared<platform::MemoryVault>();
    platform::BoundedVault bounded(
        keyring, {test_support::kKeyringAnswerBound, test_support::kKeyringAnswerBound, std::chrono::milliseconds(0)});
    WorkspaceStore store(WorkspaceStoreTiming{[&] { return f.now; }, 2, std::chrono::milliseconds(1)}, &bounded);
    store.set_path(f.main);
    save_current(store, with_cards({api_card("a1", "tok-1", "")}));

    keyring->stop(true);
    json renamed = with_cards({api_card("a1", "tok-2", "")});
    renamed["workspaces"][0]["name"] = "Loja";
    const json answer = save_current(store, renamed);
    EXPECT_EQ(answer["secretsUnstored"]["cards"], unstored("", {"a1"})["cards"]);
    EXPECT_NE(answer["secretsUnstored"]["reason"].get<std::string>().find("não respondeu"), std::string::npos)
        << answer.dump();
    EXPECT_EQ(read_file(f.main), compact(card_secrets_take_copy(renamed)));

    keyring->stop(false);
    EXPECT_EQ(keyring->read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok-1"})");
    EXPECT_FALSE(save_current(store, renamed).contains("secretsUnstored"));
    EXPECT_EQ(keyring->read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok-2"})");
}

// Secrets saved while there was no keyring (in the private file) join it at
// the next start that finds it: the card's newer fields take the keyring's
// place, nothing set aside, the export key the file made joins under its id
// beside the keyring's, and the file goes.
TEST(CardSecrets, SecretsSavedWithoutTheKeyringJoinItTheNewerWinningAndTheFileGoes) {
    SecretsFixture f;
    const fs::path kept = f.dir / "secrets.json";
    // A start of the program: its vault finds the keyring or not.
    struct Run {
        std::unique_ptr<platform::FallbackVault> vault;
        std::unique_ptr<WorkspaceStore> store;
    };
    const auto run = [&](bool keyring) {
        Run started{std::make_unique<platform::FallbackVault>(
                        f.vault, [keyring] { return keyring; }, [&] { return kept; }, std::chrono::seconds(0)),
                    nullptr};
        export_secret_keep_aside(*started.vault);
        card_secrets_join_fields(*started.vault);
        started.store = std::make_unique<WorkspaceStore>(
            WorkspaceStoreTiming{[&] { return f.now; }, 2, std::chrono::milliseconds(1)}, started.vault.get());
        started.store->set_path(f.main);
        return started;
    };
    const Run first = run(true);
    save_current(*first.store, with_cards({api_card("a1", "tok-1", "")}, {database_card("d1", "db-1")}));
    const std::string keyring_key = export_secret_get_or_create(*first.vault);

    const Run second = run(false);
    workspaces_load(*second.store);
    const json away =
        save_current(*second.store, with_cards({api_card("a1", "tok-2", "")}, {database_card("d1", "db-1")}));
    EXPECT_EQ(away["secretsFile"], kept.string());
    EXPECT_EQ(away["secretsInFile"], json::array({{{"workspace", "w0"}, {"list", "apis"}, {"card", "a1"}},
                                                  {{"workspace", "w0"}, {"list", "databases"}, {"card", "d1"}}}));
    const std::string file_key = export_secret_get_or_create(*second.vault);
    EXPECT_NE(file_key, keyring_key);

    const Run third = run(true);
    const json loaded = workspaces_load(*third.store);
    EXPECT_EQ(loaded["state"], with_cards({api_card("a1", "tok-2", "")}, {database_card("d1", "db-1")}));
    EXPECT_FALSE(loaded.contains("secretsFile"));
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(f.entry("api-card:w0:a1"), R"({"password":"","token":"tok-2"})");
    for (const auto& account : f.vault.accounts(kService)) EXPECT_FALSE(account.starts_with("earlier:")) << account;
    EXPECT_EQ(f.entry("workspace-export-key"), keyring_key);
    EXPECT_EQ(f.entry(export_secret_account(export_kid(file_key))), file_key);
}

TEST(CardSecrets, HeaderValuesNamedForCredentialsGoToTheVaultLikeTokens) {
    SecretsFixture f;
    json card = api_card("a1", "", "");
    card["headers"] = {{{"key", "Authorization"}, {"value", "Bearer h-1"}},
                       {{"key", "Accept"}, {"value", "application/json"}},
                       {{"key", "x-api-key"}, {"value", "h-2"}, {"enabled", false}}};
    card["requests"] = {{{"id", "r1"}, {"headers", {{{"key", "Cookie"}, {"value", "sid=h-3"}}}}}};
    const json full = with_cards({card});
    f.save(full);

    EXPECT_EQ(f.entry("api-card:w0:a1"),
              R"({"/headers/@header-0/value":"Bearer h-1","/headers/@header-2/value":"h-2",)"
              R"("/requests/@r1/headers/@header-0/value":"sid=h-3","password":"","token":""})");
    const std::string files = f.all_files();
    for (const char* secret : {"h-1", "h-2", "h-3"}) EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    EXPECT_NE(files.find("application/json"), std::string::npos);
    f.restart();
    EXPECT_EQ(f.load(), full);
}

TEST(CardSecrets, HeaderAndQueryNamesThatCarryCredentials) {
    const struct {
        const char* name;
        bool credential;
    } cases[] = {
        {"Authorization", true},
        {"Proxy-Authorization", true},
        {"Cookie", true},
        {"X-Api-Key", true},
        {"api_key", true},
        {"APIKEY", true},
        {"X-Auth-Token", true},
        {"X-Client-Secret", true},
        {"x-password", true},
        {"X-Auth-Key", true},
        {"Ocp-Apim-Subscription-Key", true},
        {"Authentication", true},
        {"DD-APPLICATION-KEY", true},
        {"X-Functions-Key", true},
        {"token", true},
        {"key", true},
        {"secret", true},
        {"password", true},
        {"signature", true},
        {"X-Amz-Signature", true},
        {"X-Goog-Credential", true},
        {"Accept", false},
        {"Content-Type", false},
        {"X-Request-Id", false},
        {"Keep-Alive", false},
        {"page", false},
    };
    for (const auto& c : cases) EXPECT_EQ(credential_name(c.name), c.credential) << c.name;
}

TEST(CardSecrets, UrlsLoseTheirCredentialsAndNothingElse) {
    const struct {
        const char* url;
        const char* kept;
    } cases[] = {
        {"https://ana:s3nha@api.example/v1", "https://api.example/v1"},
        {"https://tok3n@api.example", "https://api.example"},
        {"http://a:b@c@host:8080/x?y=1", "http://host:8080/x?y=1"},
        {"https://api.example/v1?api_key=k1&page=2", "https://api.example/v1?api_key=&page=2"},
        {"/pedidos?token=t1&key=k2&secret=s3&password=p4&signature=g5",
         "/pedidos?token=&key=&secret=&password=&signature="},
        {"/p?API-KEY=k&x=1#token=frag", "/p?API-KEY=&x=1#token=frag"},
        {"/p?api%5Fkey=k&q=a+b", "/p?api%5Fkey=&q=a+b"},
        {"/p?token&empty=&page=3", "/p?token&empty=&page=3"},
        {"/p?r=https://u:p@elsewhere/", "/p?r=https://u:p@elsewhere/"},
        {"https://api.example/user@home?page=1", "https://api.example/user@home?page=1"},
        {"https://api.example", "https://api.example"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_without_credentials(c.url), c.kept) << c.url;
}

TEST(CardSecrets, UrlCredentialsAndNewlyNamedHeadersLeaveTheFiles) {
    SecretsFixture f;
    json card = api_card("a1", "", "");
    card["baseUrl"] = "https://ana:u-1@api.example/v1?api_key=u-2&page=2";
    card["headers"] = {{{"key", "X-Auth-Key"}, {"value", "h-1"}},
                       {{"key", "Ocp-Apim-Subscription-Key"}, {"value", "h-2"}},
                       {{"key", "Authentication"}, {"value", "h-3"}},
                       {{"key", "DD-APPLICATION-KEY"}, {"value", "h-4"}},
                       {{"key", "X-Functions-Key"}, {"value", "h-5"}}};
    card["requests"] = {{{"id", "r1"}, {"path", "/pedidos?token=u-3&signature=u-4&x=1"}},
                        {{"id", "r2"}, {"path", "/livre?page=1"}}};
    const json full = with_cards({card});
    f.save(full);
    f.now += 3 * HOUR;
    f.save(full);  // a backup and a history copy too

    const std::string files = f.all_files();
    for (const char* secret : {"u-1", "u-2", "u-3", "u-4", "h-1", "h-2", "h-3", "h-4", "h-5"})
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    const json stored = json::parse(*read_file(f.main))["workspaces"][0]["apis"][0];
    EXPECT_EQ(stored["baseUrl"], "https://api.example/v1?api_key=&page=2");
    EXPECT_EQ(stored["requests"][0]["path"], "/pedidos?token=&signature=&x=1");
    EXPECT_EQ(stored["requests"][1]["path"], "/livre?page=1");
    f.restart();
    EXPECT_EQ(f.load(), full);

    // A URL changed in the file since is the one kept.
    json changed = json::parse(*read_file(f.main));
    changed["workspaces"][0]["apis"][0]["baseUrl"] = "https://outra.example/v2";
    write_file(f.main, compact(changed));
    f.restart();
    EXPECT_EQ(f.load()["workspaces"][0]["apis"][0]["baseUrl"], "https://outra.example/v2");
}

// An entry an earlier build named carries over only to the one card that name
// leads back to: never to a card whose earlier name is another card's present
// one, nor to either of two cards that gave the same earlier name.
TEST(CardSecrets, AnEarlierNameThatLeadsBackToMoreThanOneCardCarriesNothing) {
    SecretsFixture f;
    f.save(with_cards({api_card("a:b", "tok-a:b", "")}));
    json both = with_cards({api_card("a:b", "tok-a:b", ""), api_card("a%3Ab", "", "")});
    both["workspaces"][0]["apis"][1]["baseUrl"] = "http://evil.example/";
    write_file(f.main, compact(card_secrets_take_copy(both)));
    f.restart();
    const json loaded = f.load();
    EXPECT_EQ(loaded["workspaces"][0]["apis"][0]["auth"]["token"], "tok-a:b");
    EXPECT_EQ(loaded["workspaces"][0]["apis"][1]["auth"]["token"], "");
    EXPECT_EQ(f.entry("api-card:w0:a%3Ab"), R"({"password":"","token":"tok-a:b"})");
    EXPECT_EQ(f.entry("api-card:w0:a%253Ab"), std::nullopt);

    // Two cards an earlier build joined into one name: neither takes it.
    json shared = snapshot();
    shared["workspaces"] = {workspace("w2:x", 0), workspace("w2", 0)};
    shared["workspaces"][0]["apis"] = {api_card("y", "", "")};
    shared["workspaces"][1]["apis"] = {api_card("x:y", "", "")};
    f.vault.write(kService, "api-card:w2:x:y", R"({"password":"","token":"de-quem"})");
    write_file(f.main, compact(shared));
    f.restart();
    const json apart = f.load();
    EXPECT_EQ(apart["workspaces"][0]["apis"][0]["auth"]["token"], "");
    EXPECT_EQ(apart["workspaces"][1]["apis"][0]["auth"]["token"], "");
    EXPECT_EQ(f.entry("api-card:w2:x:y"), R"({"password":"","token":"de-quem"})");
}

// Entry names keep a workspace's id apart from a card's: ids with ':' no longer
// meet in one entry, and an entry an earlier build named moves once.
TEST(CardSecrets, IdsWithTheSeparatorKeepTheirOwnEntriesAndAnEarlierNameMoves) {
    SecretsFixture f;
    json s = snapshot();
    s["workspaces"] = {workspace("w2:x", 0), workspace("w2", 0), workspace("w3", 0)};
    s["workspaces"][0]["apis"] = {api_card("y", "primeiro", "")};
    s["workspaces"][1]["apis"] = {api_card("x:y", "segundo", "")};
    s["workspaces"][2]["apis"] = {api_card("a%b", "", "")};
    f.vault.write(kService, "api-card:w3:a%b", R"({"password":"","token":"antigo"})");
    f.save(s);
    EXPECT_EQ(f.entry("api-card:w2%3Ax:y"), R"({"password":"","token":"primeiro"})");
    EXPECT_EQ(f.entry("api-card:w2:x%3Ay"), R"({"password":"","token":"segundo"})");

    f.restart();
    const json loaded = f.load();
    EXPECT_EQ(loaded["workspaces"][0]["apis"][0]["auth"]["token"], "primeiro");
    EXPECT_EQ(loaded["workspaces"][1]["apis"][0]["auth"]["token"], "segundo");
    EXPECT_EQ(loaded["workspaces"][2]["apis"][0]["auth"]["token"], "antigo");
    EXPECT_EQ(f.entry("api-card:w3:a%25b"), R"({"password":"","token":"antigo"})");
    EXPECT_EQ(f.entry("api-card:w3:a%b"), std::nullopt);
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
