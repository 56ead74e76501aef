// The export key under a real keyring (gnome-keyring on the test's private
// D-Bus session) whose unlock prompts gcr's mock prompter answers as a user
// would: cancelled, or with the password.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/unix_time.hpp"
#include "card_secret_page.hpp"
#include "platform/bounded_vault.hpp"
#include "platform/data_folders.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/vault.hpp"
#include "storage/export_file.hpp"
#include "storage/export_secret.hpp"
#include "storage/workspace_export.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/test_keyring.hpp"
#include "tests/support/vault_service.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;
using test_support::kService;
const std::string kAccount(EXPORT_SECRET_ACCOUNT);
constexpr const char* kPassword = "senha";

class OwnKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keyring_ = test_support::test_keyring_start(kPassword, gcr_mock_prompter_start());
        ASSERT_TRUE(keyring_);
    }
    static void TearDownTestSuite() {
        if (keyring_) g_subprocess_force_exit(keyring_);
        gcr_mock_prompter_stop();
    }

    static fs::path kept() { return platform::local_data_dir() / "secrets.json"; }
    // Whether the private file goes, as it does once a start that meets the
    // keyring has moved what it keeps (asked in the background from the start).
    static bool kept_goes() {
        return test_support::wait_until([] { return !fs::exists(kept()); });
    }
    static fs::path target(const std::string& name) { return fs::path(std::getenv("HOME")) / name; }
    static void export_to(const fs::path& file) {
        workspaces_export(file, json::array({workspace("w")}), nullptr, platform::system_vault());
    }
    static std::string kid_of(const fs::path& file) {
        std::ifstream in(file);
        return json::parse(in)["kid"];
    }

    static inline GSubprocess* keyring_ = nullptr;
};

// Kept in the private file while there was no keyring, the export key moves to
// the keyring with the cards' secrets at the first use of the vault, whatever
// that use reads.
TEST_F(OwnKeyring, TheExportKeyTheFileKeptMovesAtTheFirstUse) {
    const std::string key(64, '7');
    fs::create_directories(kept().parent_path());
    std::ofstream(kept()) << json{{kService, {{kAccount, key}, {"api-card:w:a", R"({"token":"t"})"}}}}.dump();

    EXPECT_EQ(platform::system_vault().read(kService, "api-card:w:a"), R"({"token":"t"})");
    EXPECT_FALSE(fs::exists(kept()));
    EXPECT_EQ(platform::system_vault().private_file(), std::nullopt);
    export_to(target("primeira.kestrova"));
    EXPECT_EQ(kid_of(target("primeira.kestrova")), export_kid(key));
}

// A key the file kept while there was no keyring, found there while the
// keyring was still locked, leaves the file once the export's unlock lets the
// keyring take it, even with no save after.
TEST_F(OwnKeyring, TheExportKeyTheFileKeptLeavesItOnceTheKeyringIsUnlocked) {
    platform::system_vault().remove(kService, kAccount);
    const std::string key(64, '5');
    test_support::test_keyring_lock();
    EXPECT_TRUE(platform::system_vault().locked());
    std::ofstream(kept()) << json{{kService, {{kAccount, key}}}}.dump();

    gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
    export_to(target("desbloqueada.kestrova"));
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    EXPECT_EQ(kid_of(target("desbloqueada.kestrova")), export_kid(key));
    EXPECT_FALSE(fs::exists(kept()));
    EXPECT_EQ(platform::system_vault().read(kService, kAccount), key);
}

// A cancelled unlock is no keyring without a key: the export and the import
// are refused, no key is made anywhere, and the keyring's key still opens
// every earlier export once the keyring is unlocked.
TEST_F(OwnKeyring, ACancelledUnlockRefusesAndKeepsTheKey) {
    const fs::path earlier = target("antes.kestrova");
    export_to(earlier);

    test_support::test_keyring_lock();
    gcr_mock_prompter_expect_password_cancel();
    const std::string refused = error_of([&] { export_to(target("recusada.kestrova")); });
    EXPECT_NE(refused.find("Nada foi exportado."), std::string::npos) << refused;
    EXPECT_NE(refused.find("chaveiro do sistema está bloqueado"), std::string::npos) << refused;
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    EXPECT_FALSE(fs::exists(target("recusada.kestrova")));
    EXPECT_FALSE(fs::exists(kept()));

    gcr_mock_prompter_expect_password_cancel();
    const std::string not_read = error_of([&] { workspaces_import(earlier, platform::system_vault()); });
    EXPECT_NE(not_read.find("Nada foi importado."), std::string::npos) << not_read;

    gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
    EXPECT_EQ(workspaces_import(earlier, platform::system_vault()).workspaces, json::array({workspace("w")}));
    EXPECT_FALSE(fs::exists(kept()));
}

// With no key in a locked keyring, the key is made only where the keyring
// takes it: a cancelled unlock leaves none, in the keyring or in the file.
TEST_F(OwnKeyring, ACancelledUnlockMakesNoKeyElsewhere) {
    ASSERT_TRUE(platform::system_vault().remove(kService, kAccount));
    test_support::test_keyring_lock();
    gcr_mock_prompter_expect_password_cancel();
    const std::string refused = error_of([&] { export_to(target("sem-chave.kestrova")); });
    EXPECT_NE(refused.find("Nada foi exportado."), std::string::npos) << refused;
    EXPECT_NE(refused.find("chaveiro do sistema está bloqueado"), std::string::npos) << refused;
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    EXPECT_FALSE(fs::exists(kept()));
    EXPECT_FALSE(fs::exists(target("sem-chave.kestrova")));

    gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
    export_to(target("nova.kestrova"));
    EXPECT_EQ(kid_of(target("nova.kestrova")), export_kid(*platform::system_vault().read(kService, kAccount)));
    EXPECT_FALSE(fs::exists(kept()));
}

// One start of the real program, on the test's session bus or with no bus at
// all (no keyring then), spoken to as its page. Where the user dismisses
// every unlock the keyring asks for, a dismissal waits queued for each call.
class ProgramStart {
public:
    explicit ProgramStart(bool bus, bool unlocks_dismissed = false)
        : served_(test_support::serve(test_support::built_program(),
                                      bus ? Env{} : Env{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}})),
          page_(std::make_unique<test_support::PageClient>(served_.port, served_.token)),
          unlocks_dismissed_(unlocks_dismissed) {}
    void unlocks_dismissed(bool dismissed) { unlocks_dismissed_ = dismissed; }
    ~ProgramStart() {
        page_.reset();
        if (served_.process.try_wait()) return;
        served_.process.signal(SIGTERM);
        served_.process.wait();
    }

    // "" when it succeeded, else its error text.
    std::string export_to(const fs::path& file) {
        return outcome(
            call("workspaces_export", {{"path", file.string()}, {"workspaces", json::array({workspace("w")})}}));
    }
    std::string import(const fs::path& file) {
        const json reply = call("workspaces_import", {{"path", file.string()}});
        if (reply["ok"] == true && reply["value"]["workspaces"] != json::array({workspace("w")})) return reply.dump();
        return outcome(reply);
    }

    // The load's and a save's answers, each save made from the revision the
    // page last heard of and naming, as the page does, the secrets it holds
    // blank where it was given a value.
    json load() {
        const json answer = call("workspaces_load")["value"];
        revision_ = answer["revision"];
        shows_.loaded(answer);
        return answer;
    }
    json save(const json& state) {
        shows_.state = state;
        json args{{"snapshot", state}, {"revision", revision_}};
        for (const auto& clear : shows_.clears())
            args["cleared"].push_back({{"workspace", clear.workspace},
                                       {"list", clear.list},
                                       {"card", clear.card},
                                       {"pointer", clear.pointer},
                                       {"given", clear.given},
                                       {"at", unix_time_ms()}});
        const json answer = call("workspaces_save", args)["value"];
        revision_ = answer["revision"];
        return answer;
    }
    // The secrets the load could not give, put into the state as the page takes them.
    json take_secrets(json state) {
        shows_.state = std::move(state);
        shows_.took(call("workspaces_secrets")["value"]);
        return shows_.state;
    }
    // What the page shows once drawn: the load's state, and the secrets it
    // left pending (the start may still be asking whether the keyring
    // answers) taken from the read the page asks for next.
    json shown() { return take_secrets(load()["state"]); }
    // A save sent without waiting for its answer.
    void send_save(const json& state) {
        page_->send_call("workspaces_save", {{"snapshot", state}, {"revision", revision_}});
    }
    // The page is reloaded: a new connection, which knows only what it loads.
    void reload() {
        page_.reset();
        page_ = std::make_unique<test_support::PageClient>(served_.port, served_.token);
    }

    // Ends the program as the system does, and whether it ended within the tests' bound.
    bool end() {
        served_.process.signal(SIGTERM);
        return served_.process.wait_for(test_support::kWaitBound).has_value();
    }

private:
    using Env = std::map<std::string, std::string>;
    static std::string outcome(const json& reply) { return reply["ok"] == true ? "" : reply["error"].dump(); }

    json call(std::string_view cmd, const json& args = json::object()) {
        if (unlocks_dismissed_ && !gcr_mock_prompter_is_expecting()) gcr_mock_prompter_expect_password_cancel();
        return page_->call(cmd, args);
    }

    test_support::Served served_;
    std::unique_ptr<test_support::PageClient> page_;
    SecretsPage shows_;
    bool unlocks_dismissed_;
    std::uint64_t revision_ = 0;
};

// Starts of the program with the keyring, without it, with it again and with
// it locked: every file any of them exported imports wherever the keyring
// can be reached (without it, those made without it), a key made without a
// keyring joins the keyring under its own id, and a dismissed unlock makes
// no key anywhere.
TEST_F(OwnKeyring, EveryFileAnyKeyOfTheInstallationMadeImports) {
    const struct {
        const char* name;
        bool bus;
        bool locked;
    } rows[] = {
        {"keyring", true, false},
        {"no keyring", false, false},
        {"keyring again", true, false},
        {"locked keyring", true, true},
    };
    std::vector<fs::path> made;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.locked) test_support::test_keyring_lock();
        ProgramStart start(row.bus);
        if (row.locked) {
            gcr_mock_prompter_expect_password_cancel();
            const std::string refused = start.export_to(target("recusada.kestrova"));
            EXPECT_NE(refused.find("Nada foi exportado."), std::string::npos) << refused;
            EXPECT_FALSE(fs::exists(target("recusada.kestrova")));
            EXPECT_FALSE(fs::exists(kept()));
            gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
        }
        const fs::path file = target("tabela-" + std::to_string(made.size()) + ".kestrova");
        EXPECT_EQ(start.export_to(file), "");
        made.push_back(file);
        // Without the keyring, a file made with its key is refused for want of it.
        for (const auto& earlier : made)
            if (row.bus || kid_of(earlier) == kid_of(file))
                EXPECT_EQ(start.import(earlier), "") << earlier;
            else
                EXPECT_NE(
                    start.import(earlier).find("o chaveiro do sistema, onde ela fica, não pode ser acessado agora"),
                    std::string::npos)
                    << earlier;
        EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    }
    const std::string alone = kid_of(made[1]);
    EXPECT_NE(alone, kid_of(made[0]));
    EXPECT_TRUE(platform::system_vault().read(kService, export_secret_account(alone)).has_value());
    EXPECT_FALSE(fs::exists(kept()));
}

json with_card_secrets(const std::string& token, const std::string& password, const std::string& database) {
    json state = snapshot();
    state["workspaces"][0]["apis"] = {
        {{"id", "a1"},
         {"name", "Pedidos"},
         {"auth", {{"kind", "basic"}, {"user", "ana"}, {"token", token}, {"password", password}}}}};
    state["workspaces"][0]["databases"] = {{{"id", "d1"}, {"password", database}}};
    return state;
}

std::unique_ptr<WorkspaceStore> store_on(const fs::path& main) {
    auto store = std::make_unique<WorkspaceStore>(WorkspaceStoreTiming{});
    store->set_path(main);
    return store;
}

// With the keyring locked at start, the load asks nothing and hands the page
// its cards without their secrets, marked as pending. A token typed meanwhile
// asks to unlock at its save; dismissed, it is written nowhere, not asked for
// again, and removes nothing. Once the page asks for the pending secrets the
// keyring asks again, and the typed token is kept with the rest.
TEST_F(OwnKeyring, ALockedKeyringAtStartMovesNoCardSecretAndLosesNone) {
    const fs::path main = fs::path(std::getenv("HOME")) / "bloqueado" / "workspaces.json";
    save_current(*store_on(main), with_card_secrets("tok-1", "pw-1", "db-1"));
    test_support::test_keyring_lock();

    gcr_mock_prompter_expect_password_cancel();
    auto store = store_on(main);
    const json loaded = workspaces_load(*store);
    EXPECT_EQ(loaded.contains("secretsPending"), true) << loaded.dump();
    EXPECT_EQ(loaded["state"], with_card_secrets("", "", ""));
    EXPECT_FALSE(save_current(*store, loaded["state"]).contains("secretsFile"));
    EXPECT_TRUE(gcr_mock_prompter_is_expecting()) << "the load or its save asked to unlock the keyring";

    const json typed = with_card_secrets("tok-2", "", "");
    const std::string refused = save_current(*store, typed)["secretsUnstored"].value("reason", "");
    EXPECT_NE(refused.find("chaveiro do sistema está bloqueado"), std::string::npos) << refused;
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    gcr_mock_prompter_expect_password_cancel();
    EXPECT_FALSE(save_current(*store, typed).contains("secretsFile"));
    EXPECT_TRUE(gcr_mock_prompter_is_expecting()) << "a dismissed change asked again";
    EXPECT_FALSE(fs::exists(kept()));

    // A write the locked keyring refuses fails; it does not go to the file either.
    EXPECT_THROW(platform::system_vault().write(kService, "api-card:w0:outro", "{}"), platform::VaultLocked);
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
    EXPECT_FALSE(fs::exists(kept()));

    // A second prompt for the other card would take the password queued
    // behind the dismissal.
    gcr_mock_prompter_expect_password_cancel();
    gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
    const json dismissed = workspaces_secrets(*store);
    EXPECT_TRUE(gcr_mock_prompter_is_expecting()) << "a dismissed unlock was asked again for the next card";
    const auto slot = [](const char* pointer, const char* value) {
        return json{{"pointer", pointer}, {"value", value}, {"blank", ""}};
    };
    // The cards an answer gives, without the times of their values.
    const auto untimed = [](json cards) {
        for (auto& card : cards)
            for (auto& given : card["set"]) EXPECT_EQ(given.erase("at"), 1u) << given.dump();
        return cards;
    };
    // What the run holds of the typed token, not what the keyring holds.
    EXPECT_EQ(untimed(dismissed["cards"]),
              json::array(
                  {{{"workspace", "w0"}, {"list", "apis"}, {"card", "a1"}, {"set", {slot("/auth/token", "tok-2")}}}}));
    EXPECT_EQ(dismissed.value("error", "").rfind("Não foi possível ler as senhas e os tokens dos cards", 0), 0u)
        << dismissed.dump();

    const json read = workspaces_secrets(*store);
    EXPECT_EQ(
        untimed(read["cards"]),
        json::array(
            {{{"workspace", "w0"},
              {"list", "apis"},
              {"card", "a1"},
              {"set", {slot("/auth/token", "tok-2"), slot("/auth/password", "pw-1")}}},
             {{"workspace", "w0"}, {"list", "databases"}, {"card", "d1"}, {"set", {slot("/password", "db-1")}}}}));
    EXPECT_EQ(read.find("error"), read.end()) << read.dump();

    // The page kept what the user typed and has not taken the rest yet.
    EXPECT_FALSE(save_current(*store, typed).contains("secretsFile"));
    EXPECT_EQ(workspaces_load(*store_on(main))["state"], with_card_secrets("tok-2", "pw-1", "db-1"));
    EXPECT_FALSE(fs::exists(kept()));
}

// A snapshot whose one API card "a1" holds `token`.
json with_token(const std::string& token) {
    json state = snapshot();
    state["workspaces"][0]["apis"] = {
        {{"id", "a1"}, {"name", "Pedidos"}, {"auth", {{"kind", "bearer"}, {"token", token}, {"password", ""}}}}};
    return state;
}

// Unlocks the keyring, whatever the test before left: a dismissal it left
// queued is taken first. Asked straight, never through a vault that would
// move the program's private file itself; a write asks to unlock where a
// read of what the keyring lacks would not.
void unlock_keyring() {
    const auto keyring = platform::secret_service_vault();
    while (keyring->locked()) {
        if (!gcr_mock_prompter_is_expecting()) gcr_mock_prompter_expect_password_ok(kPassword, nullptr);
        try {
            keyring->write(kService, "desbloqueio", "-");
        } catch (const platform::VaultLocked&) {
            // that was the dismissal
        }
    }
    keyring->remove(kService, "desbloqueio");
    EXPECT_FALSE(gcr_mock_prompter_is_expecting());
}

// A token and an export key saved by a start without the keyring join it at
// the next start that has it: the load gives the newer token, the keyring
// holds it, and the private file is gone without an export or a save.
TEST_F(OwnKeyring, SecretsSavedWithoutTheKeyringJoinItAtTheNextStart) {
    unlock_keyring();
    {
        ProgramStart start(true);
        start.shown();
        EXPECT_FALSE(start.save(with_token("tok-1")).contains("secretsFile"));
        EXPECT_EQ(start.export_to(target("com-chaveiro.kestrova")), "");
    }
    {
        ProgramStart start(false);
        start.shown();
        const json saved = start.save(with_token("tok-2"));
        EXPECT_EQ(saved["secretsFile"], kept().string()) << saved.dump();
        EXPECT_EQ(saved["secretsInFile"], json::array({{{"workspace", "w0"}, {"list", "apis"}, {"card", "a1"}}}));
        EXPECT_EQ(start.export_to(target("sem-chaveiro.kestrova")), "");
    }
    ASSERT_TRUE(fs::exists(kept()));
    {
        ProgramStart start(true);
        EXPECT_EQ(start.shown(), with_token("tok-2"));
        EXPECT_TRUE(kept_goes());
        const json later = start.load();
        EXPECT_FALSE(later.contains("secretsFile")) << later.dump();
        for (const char* file : {"com-chaveiro.kestrova", "sem-chaveiro.kestrova"})
            EXPECT_EQ(start.import(target(file)), "") << file;
    }
    EXPECT_EQ(platform::system_vault().read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok-2"})");
}

// The keyring stops answering (its process stopped) while a save's secrets
// wait on it: the exit ends all the same, within its bound, the save's other
// changes on disk; and the next start, once the keyring answers again
// (taking late what the stopped one had been asked), reads the token that
// save answered with, never the older one, and the keyring holds it.
TEST_F(OwnKeyring, AnExitWithTheKeyringStoppedKeepsTheSavedTokenForTheNextStart) {
    unlock_keyring();
    const pid_t keyring = std::stoi(g_subprocess_get_identifier(keyring_));
    const fs::path main = platform::app_data_dir() / "workspaces.json";
    bool ended = false;
    json renamed = with_token("tok-2");
    renamed["workspaces"][0]["name"] = "Loja";
    {
        ProgramStart start(true);
        start.shown();
        start.save(with_token("tok-1"));
        ASSERT_EQ(::kill(keyring, SIGSTOP), 0);
        start.send_save(renamed);
        EXPECT_TRUE(test_support::wait_until(
            [&] { return read_file(main).value_or("").find("\"name\":\"Loja\"") != std::string::npos; }));
        ended = start.end();
    }
    ::kill(keyring, SIGCONT);
    EXPECT_TRUE(ended) << "the exit waited on the stopped keyring";
    const auto stored = json::parse(read_file(main).value_or("null"), nullptr, false);
    EXPECT_EQ(stored["workspaces"][0]["name"], "Loja");
    EXPECT_EQ(stored["workspaces"][0]["apis"][0]["auth"]["token"], "");
    {
        // As a page does: the load may leave the secrets to a read once the keyring is known to answer.
        ProgramStart next(true);
        EXPECT_EQ(next.shown(), renamed);
    }
    EXPECT_EQ(platform::system_vault().read(kService, "api-card:w0:a1"), R"({"password":"","token":"tok-2"})");
    EXPECT_FALSE(fs::exists(kept()));
}

// A start while the keyring does not answer (its process stopped) gives the
// cards blank and says they were not read; once the keyring answers again
// and the minute it is not waited on after that is over, the saves of those
// blank cards delete nothing, and reading them then gives every secret.
TEST_F(OwnKeyring, AStartWithTheKeyringStoppedDeletesNoCardSecretOnceItAnswersAgain) {
    unlock_keyring();
    const pid_t daemon = std::stoi(g_subprocess_get_identifier(keyring_));
    const fs::path main = fs::path(std::getenv("HOME")) / "parado" / "workspaces.json";
    const json full = with_card_secrets("tok-1", "pw-1", "db-1");
    // A start's vault, made as the program makes it, with a clock of its own.
    struct Start {
        explicit Start(const fs::path& main)
            : bounded(platform::secret_service_vault(), {}, [this] { return now; }),
              vault(
                  bounded, [this] { return !bounded.keyring_out_of_reach(); },
                  [main] { return main.parent_path() / "secrets.json"; }, std::chrono::seconds(0)),
              store(WorkspaceStoreTiming{}, &vault) {
            store.set_path(main);
        }
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        platform::BoundedVault bounded;
        platform::FallbackVault vault;
        WorkspaceStore store;
    };
    const auto held = [] {
        auto keyring = platform::secret_service_vault();
        return std::vector{keyring->read(kService, "api-card:w0:a1"), keyring->read(kService, "database-card:w0:d1")};
    };
    {
        Start first(main);
        save_current(first.store, full);
    }
    const auto kept_before = held();
    ASSERT_TRUE(kept_before[0] && kept_before[1]);

    Start start(main);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    const json loaded = workspaces_load(start.store);
    const json asked = workspaces_secrets(start.store);
    ::kill(daemon, SIGCONT);
    EXPECT_EQ(loaded.contains("secretsPending"), true) << loaded.dump();
    EXPECT_EQ(loaded["state"], with_card_secrets("", "", ""));
    EXPECT_EQ(asked["unread"], json::array({{{"workspace", "w0"}, {"list", "apis"}, {"card", "a1"}},
                                            {{"workspace", "w0"}, {"list", "databases"}, {"card", "d1"}}}));
    EXPECT_NE(asked.value("error", "").find("quando ele voltar a responder"), std::string::npos) << asked.dump();

    start.now += std::chrono::minutes(2);
    json moved = loaded["state"];
    moved["workspaces"][0]["name"] = "Loja";
    EXPECT_FALSE(save_current(start.store, moved).contains("secretsUnstored"));
    EXPECT_EQ(held(), kept_before);

    const json read = workspaces_secrets(start.store);
    EXPECT_EQ(read["unread"], json::array());
    EXPECT_EQ(read["cards"].size(), 2u) << read.dump();
    EXPECT_EQ(held(), kept_before);
}

// The API card "a1" of cards_with as the keyring holds it, by field.
std::map<std::string, std::string> keyring_fields() {
    std::map<std::string, std::string> fields;
    const auto text = platform::secret_service_vault()->read(kService, "api-card:w0:a1");
    if (!text) return fields;
    const json read = json::parse(*text);
    for (const auto& [key, value] : read.items())
        if (value.is_string()) fields[key] = value;
    return fields;
}

// Where a run meets no keyring: none runs at all, or the one that runs is
// locked and the user dismisses every unlock it asks for.
const struct KeyringAway {
    const char* name;
    bool locked;
} kKeyringAway[] = {{"no Secret Service", false}, {"locked, its unlocks dismissed", true}};

// A run of the program while the keyring is away.
std::unique_ptr<ProgramStart> start_without_keyring(const KeyringAway& away) {
    if (away.locked) test_support::test_keyring_lock();
    return std::make_unique<ProgramStart>(away.locked, away.locked);
}

// A first run, with the keyring unlocked, saves `cards` and ends.
void first_run_saves(const json& cards) {
    unlock_keyring();
    ProgramStart start(true);
    start.shown();
    start.save(cards);
}

// A header typed over a card whose token the keyring keeps, in a run while
// the keyring is away, saved twice in that run and in the next one: the next
// start with the keyring has the token and the header, and so does the
// keyring.
TEST_F(OwnKeyring, AHeaderTypedWhileTheKeyringIsAwayKeepsTheTokenTheKeyringHeld) {
    for (const auto& away : kKeyringAway) {
        SCOPED_TRACE(away.name);
        first_run_saves(cards_with("tok-1", "", "hdr-1", "db-1"));
        for (int run = 0; run < 2; ++run) {
            auto start = start_without_keyring(away);
            json shown = start->shown();
            EXPECT_EQ(shown, cards_with("", "", run == 0 ? "" : "hdr-2", "")) << run;
            shown["workspaces"][0]["apis"][0]["headers"][0]["value"] = "hdr-2";
            start->save(shown);
            start->save(start->shown());
            start.reset();
            EXPECT_TRUE(fs::exists(kept())) << "the run kept its header nowhere";
        }
        unlock_keyring();
        ProgramStart back(true);
        EXPECT_EQ(back.shown(), cards_with("tok-1", "", "hdr-2", "db-1"));
        EXPECT_EQ(keyring_fields(), (std::map<std::string, std::string>{
                                        {"token", "tok-1"}, {"password", ""}, {"/headers/@header-0/value", "hdr-2"}}));
        EXPECT_TRUE(kept_goes());
    }
}

// A token typed and then cleared, in a run while the keyring is away, over a
// card whose older token the keyring keeps, stays cleared at the next start
// with it.
TEST_F(OwnKeyring, ATokenClearedWhileTheKeyringIsAwayStaysCleared) {
    for (const auto& away : kKeyringAway) {
        SCOPED_TRACE(away.name);
        first_run_saves(cards_with("tok-0", "pw-0", "hdr-0", "db-0"));
        {
            const auto start = start_without_keyring(away);
            json shown = start->shown();
            shown["workspaces"][0]["apis"][0]["auth"]["token"] = "tok-1";
            start->save(shown);
            shown["workspaces"][0]["apis"][0]["auth"]["token"] = "";
            start->save(shown);
        }
        unlock_keyring();
        ProgramStart back(true);
        EXPECT_EQ(back.shown(), cards_with("", "pw-0", "hdr-0", "db-0"));
        EXPECT_EQ(keyring_fields()["token"], "");
        EXPECT_TRUE(kept_goes());
    }
}

// A token typed while the keyring is locked, its unlock dismissed, is what
// a reload of the page gets in that run, never the keyring's older one,
// whether the keyring is still locked or unlocked since; the page's save
// then gives the keyring the newer token, and the next start has it.
TEST_F(OwnKeyring, AReloadGetsTheTokenTheRunAcknowledgedNotTheKeyringsOlderOne) {
    unlock_keyring();
    {
        ProgramStart start(true);
        start.shown();
        start.save(cards_with("tok-1", "", "", "db-1"));
        test_support::test_keyring_lock();
        start.unlocks_dismissed(true);
        const json refused = start.save(cards_with("tok-2", "", "", "db-1"));
        EXPECT_TRUE(refused.contains("secretsUnstored")) << refused.dump();

        start.reload();
        const json locked = start.shown();
        EXPECT_EQ(locked, cards_with("tok-2", "", "", "db-1"));
        start.unlocks_dismissed(false);
        unlock_keyring();
        const json shown = start.shown();
        EXPECT_EQ(shown, cards_with("tok-2", "", "", "db-1"));
        start.save(shown);
        EXPECT_EQ(keyring_fields()["token"], "tok-2");
    }
    ProgramStart next(true);
    EXPECT_EQ(next.shown(), cards_with("tok-2", "", "", "db-1"));
    EXPECT_TRUE(kept_goes());
}

// A page that read every card clears a database password, or an API card's
// token and its credential header, while the keyring is locked and its
// unlocks dismissed (gnome-keyring's clear then removes nothing and says
// nothing): the save says the keyring did not take it, and the next start
// with the keyring unlocked has the fields cleared, in the keyring too.
TEST_F(OwnKeyring, AClearWhileTheKeyringIsLockedStaysCleared) {
    const struct {
        const char* name;
        std::vector<const char*> cleared;
        const char* entry;
        json after;
    } rows[] = {
        {"a database password",
         {"/workspaces/0/databases/0/password"},
         "database-card:w0:d1",
         cards_with("tok-1", "", "hdr-1", "")},
        {"an API token and its header",
         {"/workspaces/0/apis/0/auth/token", "/workspaces/0/apis/0/headers/0/value"},
         "api-card:w0:a1",
         cards_with("", "", "", "db-1")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        first_run_saves(cards_with("tok-1", "", "hdr-1", "db-1"));
        {
            ProgramStart start(true);
            json shown = start.shown();
            ASSERT_EQ(shown, cards_with("tok-1", "", "hdr-1", "db-1"));
            test_support::test_keyring_lock();
            start.unlocks_dismissed(true);
            for (const char* pointer : row.cleared) shown[json::json_pointer(pointer)] = "";
            const json saved = start.save(shown);
            EXPECT_TRUE(saved.contains("secretsUnstored")) << saved.dump();
        }
        unlock_keyring();
        ProgramStart back(true);
        EXPECT_EQ(back.shown(), row.after);
        EXPECT_EQ(platform::secret_service_vault()->read(kService, row.entry), std::nullopt);
        EXPECT_TRUE(kept_goes());
    }
}

// The keyring unlocked at a first start, absent at the next: the private
// file keeps the API card's newer secrets. The keyring locked at the start
// after, they reach the page from that file once it asks for the pending
// ones; the user clears the token, the credential header or both (every
// secret of the card), and the very next save sends them blank, naming the
// values it clears as the page does: the next start with the keyring
// unlocked has them cleared, neither the file's values nor the keyring's
// older ones, in the keyring too.
TEST_F(OwnKeyring, AClearInTheFirstSaveAfterTheFilesCopyWasReadStaysCleared) {
    const struct {
        const char* name;
        std::vector<const char*> pointers;  // in the card, as the program names them
        json after;
        std::map<std::string, std::string> in_keyring;
    } rows[] = {
        {"the token",
         {"/auth/token"},
         cards_with("", "", "hdr-1", "db-1"),
         {{"token", ""}, {"password", ""}, {"/headers/@header-0/value", "hdr-1"}}},
        {"the credential header",
         {"/headers/@header-0/value"},
         cards_with("tok-1", "", "", "db-1"),
         {{"token", "tok-1"}, {"password", ""}, {"/headers/@header-0/value", ""}}},
        {"both",
         {"/auth/token", "/headers/@header-0/value"},
         cards_with("", "", "", "db-1"),
         {{"token", ""}, {"password", ""}, {"/headers/@header-0/value", ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        first_run_saves(cards_with("tok-0", "", "hdr-0", "db-0"));
        {
            ProgramStart start(false);
            start.shown();
            start.save(cards_with("tok-1", "", "hdr-1", "db-1"));
        }
        ASSERT_TRUE(fs::exists(kept()));
        {
            test_support::test_keyring_lock();
            ProgramStart start(true, true);
            json shown = start.shown();
            ASSERT_EQ(shown, cards_with("tok-1", "", "hdr-1", "db-1"));
            for (const char* pointer : row.pointers) *secret_slot(shown["workspaces"][0]["apis"][0], pointer) = "";
            start.save(shown);
        }
        unlock_keyring();
        ProgramStart back(true);
        EXPECT_EQ(back.shown(), row.after);
        EXPECT_EQ(keyring_fields(), row.in_keyring);
        EXPECT_TRUE(kept_goes());
    }
}

// A serve start while the keyring is stopped answers the page's first load
// before its first question to the keyring is over (not once its bound gave
// that up: no question waits parked yet), the cards blank and pending; once
// the keyring is continued, the page's read of them gives every value.
TEST_F(OwnKeyring, AServeStartWithTheKeyringStoppedAnswersItsFirstLoadAtOnce) {
    first_run_saves(cards_with("tok-1", "", "hdr-1", "db-1"));
    const pid_t daemon = std::stoi(g_subprocess_get_identifier(keyring_));
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    ProgramStart start(true);
    const json loaded = start.load();
    ::kill(daemon, SIGCONT);
    EXPECT_TRUE(loaded.contains("secretsPending")) << loaded.dump();
    EXPECT_FALSE(loaded.contains("keyringAwaited")) << "the load waited until the keyring's bound gave it up";
    EXPECT_EQ(loaded["state"], cards_with("", "", "", ""));
    EXPECT_EQ(start.take_secrets(loaded["state"]), cards_with("tok-1", "", "hdr-1", "db-1"));
}

}  // namespace
}  // namespace kestrova::storage
