// Cards with secrets, and starts of the program over a vault that outlives
// them, for the card secret tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_vault.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/memory_vault.hpp"
#include "storage/card_secrets.hpp"
#include "storage/workspace_store.hpp"
#include "storage_fixture.hpp"
#include "tests/support/vault_service.hpp"

namespace kestrova::storage::testing {

inline json api_card(const std::string& id, const std::string& token, const std::string& password) {
    return {{"id", id},
            {"name", "Pedidos"},
            {"baseUrl", "http://127.0.0.1:1"},
            {"auth", {{"kind", "basic"}, {"user", "ana"}, {"token", token}, {"password", password}, {"header", ""}}}};
}

inline json database_card(const std::string& id, const std::string& password) {
    return {{"id", id}, {"engine", "postgres"}, {"alias", "db"}, {"password", password}};
}

// One workspace "w0" with the given API and database cards.
inline json with_cards(json apis, json databases = json::array()) {
    json s = snapshot();
    s["workspaces"][0]["apis"] = std::move(apis);
    s["workspaces"][0]["databases"] = std::move(databases);
    return s;
}

// The snapshot as a save leaves it in the files.
inline json card_secrets_take_copy(json snapshot) {
    card_secrets_take(snapshot);
    return snapshot;
}

// The cards of workspace "w0" (API cards unless `list` says otherwise), as answers name them.
inline json card_refs(const std::vector<std::string>& cards, const std::string& list = "apis") {
    json refs = json::array();
    for (const auto& card : cards) refs.push_back({{"workspace", "w0"}, {"list", list}, {"card", card}});
    return refs;
}

// The card whose secrets the vault refused, as a save's answer names it.
inline json unstored(const std::string& reason, const std::vector<std::string>& cards = {"a1"}) {
    return {{"cards", card_refs(cards)}, {"reason", reason}};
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

    // The vault's writes that give no time are made on the store's clock.
    SecretsFixture() {
        vault.clock([this] { return now; });
    }

    std::unique_ptr<WorkspaceStore> fresh_store() {
        auto made = std::make_unique<WorkspaceStore>(
            WorkspaceStoreTiming{[this] { return now; }, 2, std::chrono::milliseconds(1)}, &vault);
        made->set_path(main);
        return made;
    }
    // A new run of the program on the same files and vault.
    void restart() { store = fresh_store(); }
    json load() { return workspaces_load(*store)["state"]; }
    void save(const json& s) { save_current(*store, s); }
    std::optional<std::string> entry(const std::string& name) { return vault.read(test_support::kService, name); }
    // Every stored file's bytes.
    std::string all_files() {
        std::string bytes = read_file(main).value_or("") + read_file(backup).value_or("");
        for (const auto& name : names_in(history)) bytes += read_file(history / name).value_or("");
        return bytes;
    }
};

// One start of the program over the fixture's files and a keyring that
// outlives it, its vault made as the program makes it: each keyring call
// bounded (a keyring that does not answer is given up after 3 s unless the
// test gives other bounds, and then not waited on until the start's clock is
// past its quiet minute), the private file beside the files.
struct VaultStart {
    VaultStart(SecretsFixture& f, std::shared_ptr<platform::MemoryVault> keyring,
               platform::VaultBounds bounds = {test_support::kKeyringAnswerBound, test_support::kKeyringAnswerBound,
                                               std::chrono::minutes(1)})
        : bounded(std::move(keyring), bounds, [this] { return now; }),
          vault(
              bounded, [this] { return keyring_runs && !bounded.keyring_out_of_reach(); },
              [&f] { return f.data / "secrets.json"; }, std::chrono::seconds(0)),
          store(WorkspaceStoreTiming{[&f] { return f.now; }, 2, std::chrono::milliseconds(1)}, &vault) {
        store.set_path(f.main);
        card_secrets_join_fields(vault);
    }

    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // false: no keyring runs at all.
    bool keyring_runs = true;
    platform::BoundedVault bounded;
    platform::FallbackVault vault;
    WorkspaceStore store;
};

}  // namespace kestrova::storage::testing
