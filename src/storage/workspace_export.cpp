#include "storage/workspace_export.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "app/app_version.hpp"
#include "base/json_depth.hpp"
#include "base/record/read_error.hpp"
#include "base/unix_time.hpp"
#include "platform/data_folders.hpp"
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

constexpr const char* kImportTooLarge = "O arquivo é grande demais para ser uma exportação de workspaces.";
constexpr const char* kExportTooDeep =
    "Os workspaces têm níveis de aninhamento demais para serem importados de volta (o limite é 127); nada foi "
    "exportado.";
constexpr const char* kInsideDataFolder =
    "Escolha um destino fora das pastas de dados do Kestrova: a exportação não pode substituir os dados do programa.";

bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const auto relative = path.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

// The program's own files (workspaces, backups, boards, caches) are never an
// export's target, whatever the path that leads there.
void check_export_target(const fs::path& path) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return;  // the write itself reports what is wrong with the path
    for (const auto& folder : {platform::app_data_dir(), platform::local_data_dir()})
        if (inside(target, folder)) throw StorageError(kInsideDataFolder);
}

}  // namespace

void imported_workspaces_check(const json& workspaces) {
    if (!workspaces.is_array() || workspaces.empty()) throw StorageError("Nenhum workspace para exportar.");
    for (const auto& workspace : workspaces)
        if (!workspace_entry_check(workspace)) throw StorageError(kInvalidFormat);
}

void workspaces_export(const fs::path& path, const json& workspaces, const BoardLookup& boards,
                       platform::Vault& vault) {
    imported_workspaces_check(workspaces);
    check_export_target(path);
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
        {"appVersion", app::app_version()},
        {"exportedAt", unix_time_ms()},
        {"workspaces", std::move(exported)},
    };
    if (json_depth(payload) > kMaxJsonDepth) throw StorageError(kExportTooDeep);
    const std::string secret = export_secret_get_or_create(vault);
    const std::string text =
        workspace_export_encrypt(secret, payload.dump(-1, ' ', false, json::error_handler_t::replace));
    workspace_atomic_write(path, text);
}

json workspaces_import(const fs::path& path, platform::Vault& vault) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw StorageError(system_failure(cannot_read(path), errno));
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_IMPORT_FILE_BYTES) throw StorageError(kImportTooLarge);
    auto text = read_file_bytes(path, MAX_IMPORT_FILE_BYTES);
    if (!text) throw StorageError(system_failure(cannot_read(path), ENOENT));
    if (text->size() > MAX_IMPORT_FILE_BYTES) throw StorageError(kImportTooLarge);  // it grew since

    const ExportEnvelope envelope = export_envelope_read(*text);
    const auto secret = export_secret_for(vault, envelope.kid);
    if (!secret) throw StorageError(foreign_export_file(envelope.kid));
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
