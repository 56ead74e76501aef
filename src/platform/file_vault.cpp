/*
 * Keeps secrets in one JSON object on disk: service names at the top, account names below them,
 * each leading to a secret or to a note that it was removed, with a time. Nothing is cached: reads
 * load the file anew, and changes go through update(), which loads, edits and stores the whole
 * content under one hold of the mutex. load() and store() take no lock themselves, so their
 * callers must hold it. Folder and disk failures leave as VaultError.
 */
#include "platform/file_vault.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "base/unix_time.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::platform {

using nlohmann::json;

namespace {

// Tokens, passwords and header values of every card, and the export keys:
// far past what any user keeps, still a read that holds no memory hostage.
constexpr std::size_t kSecretsFileMaxBytes = 64 << 20;

// An entry as the file keeps it; nullopt for a member of another form.
std::optional<FileEntry> entry_of(const json& kept) {
    // A bare string has no time; 0 means unknown, and FallbackVault then prefers the file's copy
    // to the keyring's.
    if (kept.is_string()) return FileEntry{kept.get<std::string>(), 0};
    if (!kept.is_object()) return std::nullopt;
    const auto written = kept.find("written");
    // A negative, fractional or non-numeric time counts as 0 instead of throwing, so the secret
    // beside it can still be read.
    const std::uint64_t at = written != kept.end() && written->is_number_unsigned() ? written->get<std::uint64_t>() : 0;
    const auto secret = kept.find("secret");
    if (secret != kept.end() && secret->is_string()) return FileEntry{secret->get<std::string>(), at};
    if (kept.value("removed", false) == true) return FileEntry{std::nullopt, at};
    return std::nullopt;
}

json json_of(const FileEntry& kept) {
    if (kept.secret) return json{{"secret", *kept.secret}, {"written", kept.written}};
    return json{{"removed", true}, {"written", kept.written}};
}

bool holds_secrets(const json& secrets) {
    for (const auto& [service, accounts] : secrets.items())
        if (accounts.is_object())
            for (const auto& [account, kept] : accounts.items())
                if (const auto found = entry_of(kept); found && found->secret) return true;
    return false;
}

}  // namespace

// Translated because FallbackVault::move is noexcept and catches VaultError alone: a
// DataFolderError let through would end the program.
std::filesystem::path FileVault::file() const {
    try {
        return where_();
    } catch (const DataFolderError& e) {
        throw VaultError(e.what());
    }
}

json FileVault::load(const std::filesystem::path& file) const {
    std::optional<std::string> text;
    try {
        text = private_file_read(file, kSecretsFileMaxBytes);
    } catch (const std::system_error& e) {
        throw VaultError("Não foi possível ler os segredos guardados em " + file.string() + ": " + e.code().message());
    }
    if (!text) return json::object();
    // With exceptions off, a syntax error gives a discarded value, which is no object, so the
    // check below catches it along with valid JSON of another shape, such as [].
    json secrets = json::parse(*text, nullptr, false);
    // Never rewritten while damaged: what it still holds may be recovered by hand.
    if (!secrets.is_object()) throw VaultError("O arquivo de segredos " + file.string() + " está danificado.");
    return secrets;
}

void FileVault::store(const std::filesystem::path& file, const json& secrets) const {
    try {
        // Removing a file that is already gone is no error for std::filesystem::remove.
        if (secrets.empty()) {
            std::filesystem::remove(file);
        } else {
            // By default dump throws a json exception on bytes that are not UTF-8, which neither
            // catch below would turn into VaultError.
            private_file_write(file, secrets.dump(2, ' ', false, json::error_handler_t::replace));
        }
    } catch (const std::system_error& e) {
        throw VaultError("Não foi possível guardar os segredos em " + file.string() + ": " + e.code().message());
    } catch (const DataFolderError& e) {
        throw VaultError(e.what());
    }
}

// Nullopt means nothing is known of the account; an entry without a secret means a removal is
// recorded. FallbackVault acts differently on the two.
std::optional<FileEntry> FileVault::entry(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    const json secrets = load(file());
    const auto of_service = secrets.find(service);
    if (of_service == secrets.end() || !of_service->is_object()) return std::nullopt;
    const auto kept = of_service->find(account);
    if (kept == of_service->end()) return std::nullopt;
    return entry_of(*kept);
}

std::optional<std::string> FileVault::read(const std::string& service, const std::string& account) {
    auto kept = entry(service, account);
    return kept ? std::move(kept->secret) : std::nullopt;
}

void FileVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    put(service, account, {secret, unix_time_ms()});
}

void FileVault::put(const std::string& service, const std::string& account, const FileEntry& kept) {
    update([&](json& secrets) {
        // operator[] adds a missing service as null, so this covers both a new service and a
        // member of another form, which is replaced.
        if (!secrets[service].is_object()) secrets[service] = json::object();
        secrets[service][account] = json_of(kept);
        return true;
    });
}

namespace {

// Takes the entry out of the content when `erasable` says it may; whether it did.
bool erase_entry(json& secrets, const std::string& service, const std::string& account,
                 const std::function<bool(const json&)>& erasable) {
    const auto of_service = secrets.find(service);
    if (of_service == secrets.end() || !of_service->is_object()) return false;
    const auto kept = of_service->find(account);
    if (kept == of_service->end() || !erasable(*kept)) return false;
    of_service->erase(kept);
    // Dropping an emptied service lets the last removal leave {}, on which store() deletes the
    // file.
    if (of_service->empty()) secrets.erase(of_service);
    return true;
}

}  // namespace

// Erases outright, leaving no removal note; put() with no secret records one.
bool FileVault::remove(const std::string& service, const std::string& account) {
    return update(
        [&](json& secrets) { return erase_entry(secrets, service, account, [](const json&) { return true; }); });
}

// An entry changed since the caller read it stays: after {"x", 5} was moved, a newer {"y", 9} is
// not erased.
bool FileVault::remove_if(const std::string& service, const std::string& account, const FileEntry& kept) {
    return update([&](json& secrets) {
        return erase_entry(secrets, service, account, [&](const json& found) { return entry_of(found) == kept; });
    });
}

bool FileVault::update(const std::function<bool(json&)>& edit) {
    std::lock_guard lock(mutex_);
    const auto path = file();
    json secrets = load(path);
    // Taken before the edit, which changes the content in place.
    const bool held = holds_secrets(secrets);
    if (!edit(secrets)) return false;
    store(path, secrets);
    const bool holds = holds_secrets(secrets);
    // Told only when the answer flips, after the store succeeded and with the mutex still held. A
    // first secret passes the path, a second passes nothing, and replacing the only secret with a
    // removal passes nullopt.
    if (holds != held && watch_) watch_(holds ? std::optional(path) : std::nullopt);
    return true;
}

// A copy, so FallbackVault::move_all can remove entries from the file while it walks the result.
// Members of another form are skipped but stay in the file.
std::map<std::pair<std::string, std::string>, FileEntry> FileVault::entries() {
    std::lock_guard lock(mutex_);
    const json secrets = load(file());
    std::map<std::pair<std::string, std::string>, FileEntry> found;
    for (const auto& [service, accounts] : secrets.items())
        if (accounts.is_object())
            for (const auto& [account, kept] : accounts.items())
                if (auto entry = entry_of(kept)) found.emplace(std::pair(service, account), std::move(*entry));
    return found;
}

void FileVault::private_file_watch(PrivateFileWatch changed) {
    std::lock_guard lock(mutex_);
    watch_ = std::move(changed);
}

std::optional<std::filesystem::path> FileVault::private_file() {
    std::lock_guard lock(mutex_);
    std::filesystem::path path;
    // Two separate tries, since both failures are VaultError but need opposite answers.
    try {
        path = file();
    } catch (const VaultError&) {
        return std::nullopt;  // no data folder, so no file either
    }
    try {
        if (holds_secrets(load(path))) return path;
    } catch (const VaultError&) {
        return path;  // a damaged file still holds what it held
    }
    return std::nullopt;
}

}  // namespace kestrova::platform
