// Card secrets under a real Secret Service (gnome-keyring in a private D-Bus
// session, see tests/platform/run_with_keyring.sh), and with no session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "platform/vault.hpp"
#include "storage/secrets_file_events.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"

namespace ks = kestrova::storage;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json snapshot_with(const std::string& token, const std::string& password, const std::string& workspace_id = "w1") {
    json node = {{"id", "n1"},
                 {"position", {{"x", 0}, {"y", 0}}},
                 {"data", {{"name", "A"}, {"role", "Livre"}, {"instructions", ""}, {"cwd", "/"}, {"tool", "claude"}}}};
    json workspace = {
        {"id", workspace_id}, {"name", "W"}, {"instructions", ""}, {"nodes", {node}}, {"edges", json::array()}};
    workspace["apis"] = {{{"id", "a1"},
                          {"name", "Pedidos"},
                          {"auth", {{"kind", "basic"}, {"user", "ana"}, {"token", token}, {"password", password}}}}};
    workspace["databases"] = {{{"id", "d1"}, {"password", password}}};
    return {{"version", 1}, {"global", ""}, {"workspaces", {workspace}}};
}

// Whether some file under the folder holds the text.
bool any_file_holds(const fs::path& root, const std::string& text) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

fs::path data_dir() { return fs::path(std::getenv("XDG_DATA_HOME")) / "card-secrets"; }

std::unique_ptr<ks::WorkspaceStore> store_on(const fs::path& main) {
    auto store = std::make_unique<ks::WorkspaceStore>(ks::WorkspaceStoreTiming{});
    store->set_path(main);
    return store;
}

}  // namespace

TEST(InTheKeyring, SecretsSurviveARestartInNoFile) {
    const fs::path main = data_dir() / "workspaces.json";
    const json full = snapshot_with("tok-7f3a9", "pw-51c2e");
    ks::testing::save_current(*store_on(main), full);
    ks::testing::save_current(*store_on(main), full);
    const fs::path home = std::getenv("HOME");
    for (const fs::path& root : {data_dir(), home}) {
        EXPECT_FALSE(any_file_holds(root, "tok-7f3a9")) << root;
        EXPECT_FALSE(any_file_holds(root, "pw-51c2e")) << root;
    }
    EXPECT_EQ(ks::workspaces_load(*store_on(main))["state"], full);
}

TEST(InTheKeyring, AnOlderFileMovesToTheKeyringAndItsCopiesAreBlanked) {
    const fs::path main = data_dir() / "older" / "workspaces.json";
    const json old_state = snapshot_with("velho-9d1", "", "w-older");
    fs::create_directories(main.parent_path() / "workspace-history");
    std::ofstream(main) << old_state.dump();
    std::ofstream(ks::workspace_backup_path(main)) << old_state.dump();
    std::ofstream(main.parent_path() / "workspace-history" / "workspaces-5.json") << old_state.dump();
    auto store = store_on(main);
    const json loaded = ks::workspaces_load(*store)["state"];
    EXPECT_EQ(loaded, old_state);
    ks::testing::save_current(*store, loaded);
    EXPECT_FALSE(any_file_holds(main.parent_path(), "velho-9d1"));
    EXPECT_EQ(ks::workspaces_load(*store_on(main))["state"], old_state);
}

// Two cards whose ids joined by ':' once named one entry keep their own
// tokens across a restart, and an entry an earlier build named moves.
TEST(InTheKeyring, CardsWhoseIdsHoldTheSeparatorKeepTheirOwnTokens) {
    const fs::path main = data_dir() / "colliding" / "workspaces.json";
    json first = snapshot_with("tok-primeiro", "", "w2:x");
    first["workspaces"][0]["apis"][0]["id"] = "y";
    json second = snapshot_with("tok-segundo", "", "w2");
    second["workspaces"][0]["apis"][0]["id"] = "x:y";
    json older = snapshot_with("", "", "w3");
    older["workspaces"][0]["apis"][0]["id"] = "c:1";
    json both = first;
    both["workspaces"].push_back(second["workspaces"][0]);
    both["workspaces"].push_back(older["workspaces"][0]);
    kestrova::platform::Vault& keyring = kestrova::platform::system_vault();
    keyring.write("Kestrova", "api-card:w3:c:1", R"({"password":"","token":"tok-antigo"})");
    ks::testing::save_current(*store_on(main), both);

    const json loaded = ks::workspaces_load(*store_on(main))["state"];
    EXPECT_EQ(loaded["workspaces"][0]["apis"][0]["auth"]["token"], "tok-primeiro");
    EXPECT_EQ(loaded["workspaces"][1]["apis"][0]["auth"]["token"], "tok-segundo");
    EXPECT_EQ(loaded["workspaces"][2]["apis"][0]["auth"]["token"], "tok-antigo");
    EXPECT_EQ(keyring.read("Kestrova", "api-card:w3:c:1"), std::nullopt);
    EXPECT_EQ(keyring.read("Kestrova", "api-card:w3:c%3A1"), R"({"password":"","token":"tok-antigo"})");
}

// Run with DBUS_SESSION_BUS_ADDRESS naming no bus: the secrets last across a
// restart in a file of data folder B that only the user reads, never in the
// workspaces files, and every answer names that file while it keeps some; the
// page hears it come with the first secret and go with the last.
TEST(WithoutABus, SecretsLastInAPrivateFileThatTheAnswersName) {
    const fs::path main = data_dir() / "no-bus" / "workspaces.json";
    const fs::path kept = fs::path(std::getenv("XDG_DATA_HOME")) / "Kestrova" / "secrets.json";
    kestrova::app::testing::RecordingFrontend page;
    ks::secrets_file_events(kestrova::app::AppHandle(page), kestrova::platform::system_vault());
    const json full = snapshot_with("tok-7f3a9", "pw-51c2e");
    EXPECT_EQ(ks::testing::save_current(*store_on(main), full)["secretsFile"], kept.string());
    using Events = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(page.events(), (Events{{"kestrova-secrets", json{{"file", kept.string()}}.dump()}}));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(kept.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(any_file_holds(main.parent_path(), "tok-7f3a9"));
    EXPECT_FALSE(any_file_holds(main.parent_path(), "pw-51c2e"));

    const json loaded = ks::workspaces_load(*store_on(main));
    EXPECT_EQ(loaded["state"], full);
    EXPECT_EQ(loaded["secretsFile"], kept.string());

    // Once no card keeps a secret, neither does the file: it keeps only that
    // they were removed, for a keyring that may still hold older copies.
    EXPECT_FALSE(ks::testing::save_current(*store_on(main), snapshot_with("", "")).contains("secretsFile"));
    EXPECT_FALSE(any_file_holds(kept.parent_path(), "tok-7f3a9"));
    EXPECT_FALSE(any_file_holds(kept.parent_path(), "pw-51c2e"));
    EXPECT_EQ(page.events(), (Events{{"kestrova-secrets", json{{"file", kept.string()}}.dump()},
                                     {"kestrova-secrets", json{{"file", nullptr}}.dump()}}));
}
