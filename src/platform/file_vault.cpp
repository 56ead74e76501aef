#include "platform/file_vault.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::platform {

using nlohmann::json;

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
        text = private_file_read(file);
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
    std::lock_guard lock(mutex_);
    const auto path = file();
    json secrets = load(path);
    if (!secrets[service].is_object()) secrets[service] = json::object();
    secrets[service][account] = secret;
    store(path, secrets);
}

bool FileVault::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto path = file();
    json secrets = load(path);
    const auto of_service = secrets.find(service);
    if (of_service == secrets.end() || !of_service->is_object() || of_service->erase(account) == 0) return false;
    if (of_service->empty()) secrets.erase(of_service);
    store(path, secrets);
    return true;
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
        const json secrets = load(path);
        for (const auto& [service, accounts] : secrets.items())
            if (accounts.is_object() && !accounts.empty()) return path;
    } catch (const VaultError&) {
        return path;  // a damaged file still holds what it held
    }
    return std::nullopt;
}

}  // namespace kestrova::platform
