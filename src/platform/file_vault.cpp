#include "platform/file_vault.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::platform {

using nlohmann::json;

namespace {

// Tokens, passwords and header values of every card, and the export keys:
// far past what any user keeps, still a read that holds no memory hostage.
constexpr std::size_t kSecretsFileMaxBytes = 64 << 20;

bool holds_secrets(const json& secrets) {
    for (const auto& [service, accounts] : secrets.items())
        if (accounts.is_object() && !accounts.empty()) return true;
    return false;
}

}  // namespace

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
    json secrets = json::parse(*text, nullptr, false);
    // Never rewritten while damaged: what it still holds may be recovered by hand.
    if (!secrets.is_object()) throw VaultError("O arquivo de segredos " + file.string() + " está danificado.");
    return secrets;
}

void FileVault::store(const std::filesystem::path& file, const json& secrets) const {
    try {
        if (secrets.empty()) {
            std::filesystem::remove(file);
        } else {
            private_file_write(file, secrets.dump(2, ' ', false, json::error_handler_t::replace));
        }
    } catch (const std::system_error& e) {
        throw VaultError("Não foi possível guardar os segredos em " + file.string() + ": " + e.code().message());
    }
}

std::optional<std::string> FileVault::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    const json secrets = load(file());
    const auto of_service = secrets.find(service);
    if (of_service == secrets.end() || !of_service->is_object()) return std::nullopt;
    const auto secret = of_service->find(account);
    if (secret == of_service->end() || !secret->is_string()) return std::nullopt;
    return secret->get<std::string>();
}

void FileVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    update([&](json& secrets) {
        if (!secrets[service].is_object()) secrets[service] = json::object();
        secrets[service][account] = secret;
        return true;
    });
}

bool FileVault::remove(const std::string& service, const std::string& account) {
    return update([&](json& secrets) {
        const auto of_service = secrets.find(service);
        if (of_service == secrets.end() || !of_service->is_object() || of_service->erase(account) == 0) return false;
        if (of_service->empty()) secrets.erase(of_service);
        return true;
    });
}

bool FileVault::update(const std::function<bool(json&)>& edit) {
    std::lock_guard lock(mutex_);
    const auto path = file();
    json secrets = load(path);
    const bool held = holds_secrets(secrets);
    if (!edit(secrets)) return false;
    store(path, secrets);
    const bool holds = holds_secrets(secrets);
    if (holds != held && watch_) watch_(holds ? std::optional(path) : std::nullopt);
    return true;
}

std::vector<std::pair<std::string, std::string>> FileVault::names() {
    std::lock_guard lock(mutex_);
    const json secrets = load(file());
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [service, accounts] : secrets.items())
        if (accounts.is_object())
            for (const auto& [account, secret] : accounts.items())
                if (secret.is_string()) found.emplace_back(service, account);
    return found;
}

void FileVault::private_file_watch(PrivateFileWatch changed) {
    std::lock_guard lock(mutex_);
    watch_ = std::move(changed);
}

std::optional<std::filesystem::path> FileVault::private_file() {
    std::lock_guard lock(mutex_);
    std::filesystem::path path;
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
