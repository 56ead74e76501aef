#include "storage/export_secret.hpp"

#include <array>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "base/secure_random.hpp"
#include "storage/export_file.hpp"
#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace {

constexpr std::size_t SECRET_BYTES = 32;

// Two first exports at once must not each create a secret.
std::mutex creation_mutex;

platform::VaultEntry entry(platform::Vault& vault) {
    return platform::VaultEntry(vault, std::string(platform::kVaultService), std::string(EXPORT_SECRET_ACCOUNT));
}

[[noreturn]] void vault_failed(const platform::VaultError& e) {
    throw StorageError(fmt::format(
        "Não foi possível usar o cofre de credenciais do sistema, onde fica a chave dos arquivos de exportação: {}",
        e.what()));
}

std::optional<std::string> read_secret(platform::Vault& vault) {
    try {
        auto secret = entry(vault).read();
        // A secret that is only white space is no secret: treat it as absent.
        if (!secret || export_secret_trim(*secret).empty()) return std::nullopt;
        return secret;
    } catch (const platform::VaultError& e) {
        vault_failed(e);
    }
}

}  // namespace

std::optional<std::string> export_secret_existing(platform::Vault& vault) { return read_secret(vault); }

std::string export_secret_get_or_create(platform::Vault& vault) {
    std::lock_guard lock(creation_mutex);
    if (auto secret = read_secret(vault)) return *secret;
    std::array<std::uint8_t, SECRET_BYTES> bytes{};
    try {
        secure_random(bytes);
    } catch (const RandomSourceError&) {
        throw StorageError(kRandomFailed);
    }
    std::string secret;
    for (std::uint8_t b : bytes) secret += fmt::format("{:02x}", b);
    try {
        entry(vault).write(secret);
    } catch (const platform::VaultError& e) {
        vault_failed(e);
    }
    return secret;
}

}  // namespace kestrova::storage
