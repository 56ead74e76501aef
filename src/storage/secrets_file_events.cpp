/*
 * Turns what the vault and the workspace store report into events for the pages; each callback
 * keeps its own copy of the app handle, since it runs after the function that set it has returned.
 */
#include "storage/secrets_file_events.hpp"

#include <nlohmann/json.hpp>

#include "storage/workspace_store.hpp"

namespace kestrova::storage {

void secrets_file_events(const app::AppHandle& app, platform::Vault& vault) {
    vault.private_file_watch([app](const std::optional<std::filesystem::path>& file) {
        app.emit("kestrova-secrets", {{"file", file ? nlohmann::json(file->string()) : nlohmann::json(nullptr)}});
    });
}

void keyring_answer_events(const app::AppHandle& app, platform::Vault& vault) {
    vault.answers_again_watch([app] { app.emit("kestrova-keyring", {{"answers", true}}); });
}

void card_secrets_events(const app::AppHandle& app, WorkspaceStore& store) {
    // The status goes out exactly as the store gives it.
    store.on_secrets([app](const nlohmann::json& status) { app.emit("kestrova-card-secrets", status); });
}

}  // namespace kestrova::storage
