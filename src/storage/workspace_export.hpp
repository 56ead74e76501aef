#pragma once

#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/vault.hpp"
#include "storage/board_export.hpp"
#include "storage/card_secrets.hpp"

// Carrying workspaces to another computer: the chosen workspaces, each with
// its board, in one encrypted file (storage/export_file.hpp), and back.
namespace kestrova::storage {

// The largest file the import reads.
inline constexpr std::uintmax_t MAX_IMPORT_FILE_BYTES = 30'000'000;

// Throws StorageError unless `workspaces` is a non-empty array of workspaces
// that pass the workspace rules ("Nenhum workspace para exportar.",
// "Formato de workspaces inválido.").
void imported_workspaces_check(const nlohmann::json& workspaces);

// Writes the export file at `path` (atomically; nothing is written on any
// failure). A path inside the program's data folders is refused. `boards` gives each workspace's board, added as
// "taskBoard". The secret comes from `vault`, created there on first use. The cards' secrets the page may lack (the
// vault entries in `unread`, see card_secrets_for_export) are read from `vault` and what this run holds (`held`); the
// cards whose secrets could not be had go without them, and the file records which. Returns the sentence that names
// those cards, "" when none. Throws StorageError.
std::string workspaces_export(const std::filesystem::path& path, const nlohmann::json& workspaces,
                              const BoardLookup& boards, platform::Vault& vault,
                              const std::set<std::string>& unread = {}, const CardSecretCopies& held = {});

// What an export file brings: its workspaces, and the sentence that names the
// cards it records as exported without their secrets ("" when none).
struct ImportedWorkspaces {
    nlohmann::json workspaces;
    std::string warning;
};

// Reads only; the vault is asked only once the file looks like an export.
// Throws StorageError.
ImportedWorkspaces workspaces_import(const std::filesystem::path& path, platform::Vault& vault);

}  // namespace kestrova::storage
