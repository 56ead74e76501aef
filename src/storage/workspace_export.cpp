/*
 * Writes chosen workspaces to an encrypted file and reads such a file back. An export adds the
 * cards' secrets and the task boards to a copy of the workspaces, wraps it with the program's
 * version and the time, encrypts the text and writes it last, so a refusal on the way leaves the
 * target untouched. An import goes the other way: the kid in the file's envelope chooses the
 * secret that opens it. Both directions put the workspaces through the same check, and both name
 * the cards whose secrets were left out.
 */
#include "storage/workspace_export.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "app/app_version.hpp"
#include "base/json_depth.hpp"
#include "base/record/read_error.hpp"
#include "base/unix_time.hpp"
#include "platform/data_folders.hpp"
#include "storage/atomic_write.hpp"
#include "storage/card_secrets.hpp"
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

// Compares whole path components, not text. From /data/app, the path /data/app/x gives "x" and is
// inside, the folder itself gives "." and is inside too, while /data/app2 gives "../app2" and is
// not.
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
    // Made absolute and with its links resolved, so a link that leads into a data folder is seen
    // as that folder. The file need not exist yet: the part that does exist is resolved.
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return;  // the write itself reports what is wrong with the path
    for (const auto& folder : {platform::app_data_dir(), platform::local_data_dir()})
        if (inside(target, folder)) throw StorageError(kInsideDataFolder);
}

// The member of the payload that lists the cards exported without their
// secrets, [{workspace, list, card}] by id; readers that do not know it pass it by.
constexpr const char* kMissingSecrets = "cardSecretsMissing";

// Gives empty text for a missing member, one of another type or a value that is not an object, so
// callers can probe data from a file without checking its shape first.
std::string text_member(const json& object, const std::string& key) {
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The first match wins. The pointer leads into `list` and holds only while that is neither changed
// nor moved.
const json* with_id(const json& list, const std::string& id) {
    if (!list.is_array()) return nullptr;
    for (const auto& item : list)
        if (text_member(item, "id") == id) return &item;
    return nullptr;
}

// The cards `missing` names, as the user knows them: "Pedidos" (workspace "Loja").
std::string cards_named(const json& workspaces, const json& missing) {
    std::string named;
    for (const auto& ref : missing) {
        const json* workspace = with_id(workspaces, text_member(ref, "workspace"));
        const std::string list = text_member(ref, "list");
        // The list's name comes from the reference, so its presence is checked first: a const json
        // must not be indexed with a key it lacks.
        const json* card =
            workspace && workspace->contains(list) ? with_id((*workspace)[list], text_member(ref, "card")) : nullptr;
        // A reference that leads to no card is passed over, so the result may be empty even when
        // `missing` is not.
        if (!card) continue;
        // The label is the name, else the alias, else the id, so a card with no name can still be
        // recognised.
        std::string label = text_member(*card, "name");
        if (label.empty()) label = text_member(*card, "alias");
        if (label.empty()) label = text_member(*card, "id");
        if (!named.empty()) named += ", ";
        named += fmt::format("\"{}\" (workspace \"{}\")", label, text_member(*workspace, "name"));
    }
    return named;
}

std::string exported_without(const std::string& cards) {
    return fmt::format(
        "O arquivo foi salvo sem as senhas e os tokens destes cards, que o chaveiro do sistema não entregou: {}. Para "
        "levá-los, exporte de novo com o chaveiro do sistema disponível e desbloqueado.",
        cards);
}

std::string imported_without(const std::string& cards) {
    return fmt::format(
        "Este arquivo foi exportado sem as senhas e os tokens destes cards, porque o chaveiro do computador de origem "
        "não os entregou: {}. Preencha-os de novo nos cards.",
        cards);
}

constexpr const char* kKeyringOutOfReach =
    "A chave que abre este arquivo não está entre os segredos que o Kestrova guarda fora do chaveiro do sistema, e o "
    "chaveiro do sistema, onde ela fica, não pode ser acessado agora. Abra o Kestrova com o chaveiro do sistema "
    "disponível e importe de novo. Nada foi importado.";

}  // namespace

// An empty list is refused like a value that is not a list, and one bad entry refuses them all.
void imported_workspaces_check(const json& workspaces) {
    if (!workspaces.is_array() || workspaces.empty()) throw StorageError("Nenhum workspace para exportar.");
    for (const auto& workspace : workspaces)
        if (!workspace_entry_check(workspace)) throw StorageError(kInvalidFormat);
}

std::string workspaces_export(const fs::path& path, const json& workspaces, const BoardLookup& boards,
                              platform::Vault& vault, const std::set<std::string>& unread,
                              const CardSecretCopies& held) {
    imported_workspaces_check(workspaces);
    check_export_target(path);
    // The key first: a keyring the user keeps locked refuses the export here,
    // and one unlocked here gives the cards' secrets without asking again.
    const std::string secret = export_secret_get_or_create(vault);
    // Secrets and boards are added to this copy; the caller's workspaces stay as they came.
    json exported = workspaces;
    json missing = json::array();
    for (const CardRef& card : card_secrets_for_export(exported, vault, unread, held))
        missing.push_back({{"workspace", card.workspace}, {"list", card.list}, {"card", card.card}});
    for (auto& workspace : exported) {
        std::optional<json> board;
        try {
            // No lookup means no boards. A workspace without a text id makes this line throw, and
            // the catch then leaves its board out.
            board = boards ? boards(workspace.at("id").get_ref<const std::string&>()) : std::nullopt;
        } catch (const std::exception&) {
            board.reset();  // a board that cannot be had is left out, as if there were none
        }
        if (board) workspace["taskBoard"] = std::move(*board);
    }
    json payload{
        {"app", "Kestrova"},
        {"appVersion", app::app_version()},
        {"exportedAt", unix_time_ms()},
        {"workspaces", std::move(exported)},
    };
    // The order matters: `exported` has been moved into the payload, so the names are read from
    // there, and `missing` is named before the next line moves it away.
    const std::string warning = missing.empty() ? "" : exported_without(cards_named(payload["workspaces"], missing));
    if (!missing.empty()) payload[kMissingSecrets] = std::move(missing);
    // Measured on the finished payload, as the object and its list add two levels around each
    // workspace and a board may add more.
    if (json_depth(payload) > kMaxJsonDepth) throw StorageError(kExportTooDeep);
    // Bytes that are not valid UTF-8 become the replacement character; by default dump would throw
    // and one bad name would stop the export.
    const std::string text =
        workspace_export_encrypt(secret, payload.dump(-1, ' ', false, json::error_handler_t::replace));
    workspace_atomic_write(path, text);
    return warning;
}

ImportedWorkspaces workspaces_import(const fs::path& path, platform::Vault& vault) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw StorageError(system_failure(cannot_read(path), errno));
    // Refuses a huge file by its size, before any of it is read. A file of exactly the limit
    // passes.
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_IMPORT_FILE_BYTES) throw StorageError(kImportTooLarge);
    auto text = read_file_bytes(path, MAX_IMPORT_FILE_BYTES);
    // The file was there for stat above, so nullopt means it went away in between.
    if (!text) throw StorageError(system_failure(cannot_read(path), ENOENT));
    if (text->size() > MAX_IMPORT_FILE_BYTES) throw StorageError(kImportTooLarge);  // it grew since

    const ExportEnvelope envelope = export_envelope_read(*text);
    // The kid is read without opening the contents, so a file from another installation is told
    // apart before any decryption.
    const auto secret = export_secret_for(vault, envelope.kid);
    if (!secret)
        throw StorageError(vault.keyring_out_of_reach() ? kKeyringOutOfReach : foreign_export_file(envelope.kid));
    const std::string plain = export_envelope_open(*secret, envelope);

    json payload;
    try {
        payload = parse_json_value(plain);
    } catch (const records::ReadError&) {
        throw StorageError("O conteúdo do arquivo é inválido.");
    }
    // Contents without "workspaces" become a null here, which the check on the next line refuses
    // because it is not a list.
    auto workspaces = payload.is_object() && payload.contains("workspaces") ? std::move(payload["workspaces"]) : json();
    imported_workspaces_check(workspaces);
    // Past the check the payload must be an object, so it can be searched. Files with no such
    // member, or one that is not a list, import without a warning.
    const auto missing = payload.find(kMissingSecrets);
    // Named before the return moves the workspaces out.
    std::string named = missing != payload.end() && missing->is_array() ? cards_named(workspaces, *missing) : "";
    return {std::move(workspaces), named.empty() ? "" : imported_without(named)};
}

}  // namespace kestrova::storage
