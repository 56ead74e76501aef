// Card secrets under a real Secret Service (gnome-keyring in a private D-Bus
// session, see tests/platform/run_with_keyring.sh), and with no session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "storage/storage_error.hpp"
#include "storage/workspace_history.hpp"
#include "storage/workspace_store.hpp"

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
    ks::workspaces_save(*store_on(main), full);
    ks::workspaces_save(*store_on(main), full);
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
    ks::workspaces_save(*store, loaded);
    EXPECT_FALSE(any_file_holds(main.parent_path(), "velho-9d1"));
    EXPECT_EQ(ks::workspaces_load(*store_on(main))["state"], old_state);
}

// Run with DBUS_SESSION_BUS_ADDRESS naming no bus.
TEST(WithoutABus, TheFirstSaveSaysSoAndTheRestIsSaved) {
    const fs::path main = data_dir() / "no-bus" / "workspaces.json";
    auto store = store_on(main);
    EXPECT_EQ(ks::workspaces_save(*store, snapshot_with("tok", "")), ks::kCardSecretsVaultNotice);
    EXPECT_TRUE(fs::exists(main));
    EXPECT_FALSE(any_file_holds(main.parent_path(), "\"tok\""));
    EXPECT_EQ(ks::workspaces_save(*store, snapshot_with("tok2", "")), std::nullopt);
}
