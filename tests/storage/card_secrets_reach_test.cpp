// Card secrets while the system keyring is out of reach: silent (its process
// stopped), away (none runs) or locked (its unlock prompt dismissed).
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "card_secrets_fixture.hpp"
#include "storage/card_secret_vault.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/support/vault_service.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;
using test_support::kService;

// How a row keeps the keyring from the start, and lets it back.
struct Reach {
    const char* name;
    std::function<void(VaultStart&, platform::MemoryVault&)> block;
    std::function<void(VaultStart&, platform::MemoryVault&)> unblock;
};

const Reach kSilent{"a keyring that does not answer",
                    [](VaultStart&, platform::MemoryVault& keyring) { keyring.stop(true); },
                    [](VaultStart& start, platform::MemoryVault& keyring) {
                        keyring.stop(false);
                        start.now += std::chrono::minutes(2);
                    }};
const Reach kAway{"no keyring at all", [](VaultStart& start, platform::MemoryVault&) { start.keyring_runs = false; },
                  [](VaultStart& start, platform::MemoryVault&) { start.keyring_runs = true; }};
const Reach kLocked{"a locked keyring whose prompt is dismissed",
                    [](VaultStart&, platform::MemoryVault& keyring) { keyring.lock(true); },
                    [](VaultStart&, platform::MemoryVault& keyring) { keyring.lock(false); }};

json without_auth(const std::string& id) {
    json card = api_card(id, "", "");
    card["auth"]["kind"] = "none";
    return card;
}

// The keyring's entries but the copies joins set aside.
std::map<std::string, std::optional<std::string>> entries(platform::MemoryVault& keyring) {
    std::map<std::string, std::optional<std::string>> found;
    for (const auto& name : keyring.accounts(kService))
        if (!name.starts_with("earlier:")) found[name] = keyring.read(kService, name);
    return found;
}

// A keyring holding the cards' secrets of `snapshot`, saved by an earlier run.
std::shared_ptr<platform::MemoryVault> keyring_holding(SecretsFixture& f, const json& snapshot) {
    auto keyring = std::make_shared<platform::MemoryVault>();
    VaultStart first(f, keyring);
    save_current(first.store, snapshot);
    return keyring;
}

// A start that could not read the cards' secrets gives the cards blank and
// says which it could not read and why; the saves after it, once the keyring
// answers again (past its quiet minute), neither remove nor blank a secret
// the start did not read, and the cards are still unread until they are read.
TEST(CardSecretsOutOfReach, AStartThatCouldNotReadTheKeyringLosesNoSecretLater) {
    const json full = with_cards({api_card("a1", "tok-1", "pw-1"), without_auth("a2")}, {database_card("d1", "db-1")});
    const struct {
        Reach reach;
        json unread;  // the cards said to be unread
        const char* says;
    } rows[] = {
        {kSilent, card_refs({"a1", "a2"}), "quando ele voltar a responder"},
        // Without any keyring, only the cards whose settings call for a secret
        // they do not have wait for one a keyring elsewhere may keep.
        {kAway, card_refs({"a1"}), "não pode ser acessado agora"},
        {kLocked, card_refs({"a1", "a2"}), "assim que o chaveiro for desbloqueado"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reach.name);
        SecretsFixture f;
        const auto keyring = keyring_holding(f, full);
        const auto kept = entries(*keyring);
        ASSERT_EQ(kept.size(), 2u);

        VaultStart start(f, keyring);
        row.reach.block(start, *keyring);
        const json loaded = workspaces_load(start.store);
        EXPECT_EQ(loaded.contains("secretsPending"), true) << loaded.dump();
        EXPECT_EQ(loaded["state"], card_secrets_take_copy(full));
        const json asked = workspaces_secrets(start.store);
        json unread = row.unread;
        if (row.reach.name != kAway.name) unread.push_back(card_refs({"d1"}, "databases")[0]);
        EXPECT_EQ(asked["unread"], unread);
        EXPECT_NE(asked.value("error", "").find(row.says), std::string::npos) << asked.dump();

        row.reach.unblock(start, *keyring);
        json moved = loaded["state"];
        moved["workspaces"][0]["name"] = "Loja";
        EXPECT_FALSE(save_current(start.store, moved).contains("secretsUnstored"));
        EXPECT_EQ(entries(*keyring), kept);

        const json read = workspaces_secrets(start.store);
        EXPECT_EQ(read["unread"], json::array());
        EXPECT_EQ(read["cards"].size(), 2u) << read.dump();
        save_current(start.store, moved);
        EXPECT_EQ(entries(*keyring), kept);
    }
}

// A save whose secrets the keyring does not take names the cards it changed,
// and why: a keyring that does not answer is said not to answer (not to be
// locked). The user asking again ("Tentar de novo") reaches it once, even
// within the minute it is otherwise not waited on.
TEST(CardSecretsOutOfReach, ASaveNamesTheCardsItCouldNotStoreAndWhyAndAskingAgainReachesTheKeyring) {
    SecretsFixture f;
    auto keyring = std::make_shared<platform::MemoryVault>();
    const json full =
        with_cards({api_card("a1", "tok-1", ""), api_card("a2", "tok-9", "")}, {database_card("d1", "db-1")});
    {
        VaultStart first(f, keyring);
        save_current(first.store, full);
    }
    VaultStart start(f, keyring);
    EXPECT_EQ(workspaces_load(start.store)["state"], full);

    keyring->stop(true);
    json changed = full;
    changed["workspaces"][0]["apis"][0]["auth"]["token"] = "tok-2";
    const json first = save_current(start.store, changed)["secretsUnstored"];
    EXPECT_EQ(first["cards"], card_refs({"a1"}));
    EXPECT_NE(first.value("reason", "").find("não respondeu"), std::string::npos) << first.dump();
    changed["workspaces"][0]["apis"][0]["auth"]["token"] = "tok-3";
    const json second = save_current(start.store, changed)["secretsUnstored"];
    EXPECT_EQ(second["cards"], card_refs({"a1"}));
    EXPECT_NE(second.value("reason", "").find("deixou de responder"), std::string::npos) << second.dump();

    keyring->stop(false);
    EXPECT_EQ(card_secrets_keep(start.store, true), (json{{"cards", json::array()}}));
    EXPECT_EQ(keyring->read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok-3"})");
}

// What a landed save left for the keyring, when the program ends before the
// keyring takes it, waits in the private file and is what the next start
// reads and gives the keyring: a changed token, a cleared one, and the token
// typed into a card the start could not read, which keeps the fields it had
// not read. Never the older value.
TEST(CardSecretsOutOfReach, ALandedSavesSecretsOutlastTheExit) {
    const json before =
        with_cards({api_card("a1", "tok-1", "pw-1"), api_card("a2", "tok-x", "")}, {database_card("d1", "db-1")});
    const json after =
        with_cards({api_card("a1", "tok-2", "pw-1"), api_card("a2", "", "")}, {database_card("d1", "db-1")});
    const struct {
        const char* name;
        Reach reach;
        bool inside;        // blocked while the save's step waits on the keyring
        bool blocked_load;  // blocked at the start already: the cards are unread, and the user typed over one
    } rows[] = {
        {"stopped inside the save's step", kSilent, true, false},
        {"stopped before the save", kSilent, false, false},
        {"locked, its prompt dismissed", kLocked, false, false},
        {"stopped since the start, a token typed over", kSilent, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecretsFixture f;
        const auto keyring = keyring_holding(f, before);
        f.now += 1000;
        {
            VaultStart start(f, keyring);
            if (row.blocked_load) row.reach.block(start, *keyring);
            json state = workspaces_load(start.store)["state"];
            json typed = row.blocked_load ? state : after;
            if (row.blocked_load) typed["workspaces"][0]["apis"][0]["auth"]["token"] = "tok-2";
            typed["workspaces"][0]["name"] = "Loja";
            if (!row.inside) {
                if (!row.blocked_load) row.reach.block(start, *keyring);
                EXPECT_TRUE(save_current(start.store, typed).contains("secretsUnstored"));
                card_secrets_close(start.store);
            } else {
                row.reach.block(start, *keyring);
                auto saving = std::async(std::launch::async, [&] { return save_current(start.store, typed); });
                ASSERT_TRUE(test_support::wait_until(
                    [&] { return read_file(f.main).value_or("").find(R"("name":"Loja")") != std::string::npos; }));
                card_secrets_close(start.store);
                ASSERT_EQ(saving.wait_for(test_support::kWaitBound), std::future_status::ready);
                EXPECT_TRUE(saving.get().contains("secretsUnstored"));
            }
            start.store.close();
        }
        keyring->lock(false);
        keyring->stop(false);
        VaultStart next(f, keyring);
        json expected = row.blocked_load ? with_cards({api_card("a1", "tok-2", "pw-1"), api_card("a2", "tok-x", "")},
                                                      {database_card("d1", "db-1")})
                                         : after;
        expected["workspaces"][0]["name"] = "Loja";
        EXPECT_EQ(workspaces_load(next.store)["state"], expected);
        // Each field as of its own save.
        EXPECT_EQ(keyring->read(kService, "api-card:w0:a1"),
                  R"({"at":{"password":1700000000000},"password":"pw-1","token":"tok-2"})");
        EXPECT_EQ(keyring->read(kService, "api-card:w0:a2"),
                  row.blocked_load ? std::optional<std::string>(R"({"password":"","token":"tok-x"})") : std::nullopt);
        EXPECT_FALSE(fs::exists(f.data / "secrets.json"));
    }
}

// The program asks whether a keyring answers on a thread of its own as it
// starts; the page's first load waits for no answer: with a keyring that does
// not answer it comes at once, the cards' secrets left for the page to ask
// once it is drawn, and where a secret goes is not known yet.
TEST(CardSecretsOutOfReach, TheFirstLoadWaitsForNoAnswerOfTheKeyring) {
    constexpr auto kNever = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(1));
    const json full = with_cards({api_card("a1", "tok-1", "pw-1")}, {database_card("d1", "db-1")});
    SecretsFixture f;
    const auto keyring = keyring_holding(f, full);
    keyring->stop(true);
    platform::BoundedVault bounded(keyring, {kNever, kNever, kNever});
    platform::FallbackVault vault(
        bounded, [&] { return !bounded.keyring_out_of_reach(); }, [&f] { return f.data / "secrets.json"; });
    WorkspaceStore store(WorkspaceStoreTiming{[&f] { return f.now; }, 2, std::chrono::milliseconds(1)}, &vault);
    store.set_path(f.main);
    card_secrets_join_fields(vault);
    vault.probe_in_background();

    auto loading = std::async(std::launch::async, [&] { return workspaces_load(store); });
    ASSERT_EQ(loading.wait_for(test_support::kWaitBound), std::future_status::ready)
        << "the load waited on the keyring";
    const json loaded = loading.get();
    EXPECT_EQ(loaded.contains("secretsPending"), true) << loaded.dump();
    EXPECT_EQ(loaded["state"], card_secrets_take_copy(full));
    EXPECT_EQ(loaded.value("secretsPlace", json("keyring")), json()) << loaded.dump();

    keyring->stop(false);
    ASSERT_TRUE(test_support::wait_until([&] { return vault.reach_known(); }));
    EXPECT_EQ(workspaces_secrets(store)["unread"], json::array());
}

// A load later in the run (a reload, a second page) asks the keyring nothing:
// one stopped since it last answered holds no page. The cards the run has
// read come with the load; the others are left for the page to ask once it
// is drawn, and come through workspaces_secrets once the keyring answers.
TEST(CardSecretsOutOfReach, ALaterLoadWaitsForNoKeyringStoppedSinceItAnswered) {
    constexpr auto kNever = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(1));
    const json full = with_cards({api_card("a1", "tok-1", "pw-1")}, {database_card("d1", "db-1")});
    const struct {
        const char* name;
        bool read_before;  // the page asked for the secrets before the keyring stopped
    } rows[] = {{"the run read the secrets", true}, {"the run never read them", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecretsFixture f;
        const auto keyring = keyring_holding(f, full);
        // Locked at the first load: the cards are left unread, the keyring answered.
        keyring->lock(true);
        VaultStart start(f, keyring, {kNever, kNever, kNever});
        EXPECT_EQ(workspaces_load(start.store).contains("secretsPending"), true);
        keyring->lock(false);
        if (row.read_before) EXPECT_EQ(workspaces_secrets(start.store)["unread"], json::array());

        keyring->stop(true);
        auto loading = std::async(std::launch::async, [&] { return workspaces_load(start.store); });
        const bool answered = loading.wait_for(test_support::kWaitBound) == std::future_status::ready;
        keyring->stop(false);
        ASSERT_TRUE(answered) << "the load waited on the stopped keyring";
        const json loaded = loading.get();
        EXPECT_EQ(loaded.contains("secretsPending"), !row.read_before) << loaded.dump();
        EXPECT_EQ(loaded["state"], row.read_before ? full : card_secrets_take_copy(full));

        const json read = workspaces_secrets(start.store);
        EXPECT_EQ(read["unread"], json::array());
        if (!row.read_before) EXPECT_EQ(read["cards"].size(), 2u) << read.dump();
    }
}

// The window's close saves with nothing changed while the keyring, which
// answered the start, has stopped since: the close's save asks the keyring
// nothing (the stored files are settled by a later step), so it answers
// without waiting on it, however long the keyring's bounds.
TEST(CardSecretsOutOfReach, AClosesSaveWithNothingChangedAsksTheKeyringNothing) {
    constexpr auto kNever = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(1));
    const json full = with_cards({api_card("a1", "tok-1", "pw-1")}, {database_card("d1", "db-1")});
    SecretsFixture f;
    const auto keyring = keyring_holding(f, full);
    VaultStart start(f, keyring, {kNever, kNever, kNever, kNever});
    EXPECT_EQ(workspaces_load(start.store)["state"], full);
    keyring->stop(true);
    auto closing = std::async(std::launch::async, [&] {
        const platform::VaultNoWait at_once;
        return save_current(start.store, full);
    });
    const bool answered = closing.wait_for(test_support::kWaitBound) == std::future_status::ready;
    keyring->stop(false);
    ASSERT_TRUE(answered) << "the close's save waited on the stopped keyring";
    EXPECT_FALSE(closing.get().contains("secretsUnstored"));
}

}  // namespace
}  // namespace kestrova::storage
