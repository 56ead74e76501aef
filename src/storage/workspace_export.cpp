#include "storage/workspace_export.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/record/read_error.hpp"
#include "base/unix_time.hpp"
#include "storage/atomic_write.hpp"
#include "storage/export_file.hpp"
#include "storage/export_secret.hpp"
#include "storage/file_bytes.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_file.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kTooLarge = "O arquivo é grande demais para ser uma exportação de workspaces.";

}  // namespace

void imported_workspaces_check(const json& workspaces) {
    if (!workspaces.is_array() || workspaces.empty()) throw StorageError("Nenhum workspace para exportar.");
    for (const auto& workspace : workspaces)
        if (!workspace_entry_check(workspace)) throw StorageError(kInvalidFormat);
}

void workspaces_export(const fs::path& path, const json& workspaces, const BoardLookup& boards,
                       platform::Vault& vault) {
    imported_workspaces_check(workspaces);
    json exported = workspaces;
    for (auto& workspace : exported) {
        std::optional<json> board;
        try {
            board = boards ? boards(workspace.at("id").get_ref<const std::string&>()) : std::nullopt;
        } catch (const std::exception&) {
            board.reset();  // a board that cannot be had is left out, as if there were none
        }
        if (board) workspace["taskBoard"] = std::move(*board);
    }
    const json payload{
        {"app", "Kestrova"},
        {"appVersion", "0.1.0"},
        {"exportedAt", unix_time_ms()},
        {"workspaces", std::move(exported)},
    };
    const std::string secret = export_secret_get_or_create(vault);
    const std::string text =
        workspace_export_encrypt(secret, payload.dump(-1, ' ', false, json::error_handler_t::replace));
    workspace_atomic_write(path, text);
}

json workspaces_import(const fs::path& path, platform::Vault& vault) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw StorageError(system_error_text(errno));
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_IMPORT_FILE_BYTES) throw StorageError(kTooLarge);
    auto text = read_file_bytes(path, MAX_IMPORT_FILE_BYTES);
    if (!text) throw StorageError(system_error_text(ENOENT));
    if (text->size() > MAX_IMPORT_FILE_BYTES) throw StorageError(kTooLarge);  // it grew since

    const ExportEnvelope envelope = export_envelope_read(*text);
    const auto secret = export_secret_existing(vault);
    if (!secret) throw StorageError(kForeignExportFile);
    const std::string plain = export_envelope_open(*secret, envelope);

    json payload;
    try {
        payload = parse_json_value(plain);
    } catch (const records::ReadError&) {
        throw StorageError("O conteúdo do arquivo é inválido.");
    }
    auto workspaces = payload.is_object() && payload.contains("workspaces") ? std::move(payload["workspaces"]) : json();
    imported_workspaces_check(workspaces);
    return workspaces;
}

}  // namespace kestrova::storage
