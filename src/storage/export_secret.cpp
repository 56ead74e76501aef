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

// A vault that cannot answer is never taken for one without a key.
[[noreturn]] void vault_failed(const platform::VaultError& e, std::string_view outcome) {
    throw StorageError(fmt::format(
        "Não foi possível usar o cofre de credenciais do sistema, onde fica a chave dos arquivos de exportação: {}. "
        "{} Verifique o chaveiro do sistema (desbloqueie-o se estiver bloqueado) e tente de novo.",
        e.what(), outcome));
}

std::optional<std::string> read_secret(platform::Vault& vault, std::string_view outcome) {
    try {
        auto secret = entry(vault).read();
        // A secret that is only white space is no secret: treat it as absent.
        if (!secret || export_secret_trim(*secret).empty()) return std::nullopt;
        return secret;
    } catch (const platform::VaultError& e) {
        vault_failed(e, outcome);
    }
}

constexpr std::string_view kNothingExported = "Nada foi exportado.";

}  // namespace

std::optional<std::string> export_secret_existing(platform::Vault& vault) {
    return read_secret(vault, "Nada foi importado.");
}

std::string export_secret_get_or_create(platform::Vault& vault) {
    std::lock_guard lock(creation_mutex);
    if (auto secret = read_secret(vault, kNothingExported)) return *secret;
    std::array<std::uint8_t, SECRET_BYTES> bytes{};
    try {
        secure_random(bytes);
    } catch (const RandomSourceError&) {
        throw StorageError(kRandomFailed);
    }
    std::string secret;
    for (std::uint8_t b : bytes) secret += fmt::format("{:02x}", b);
    try {
        const auto key = entry(vault);
        if (key.create(secret)) return secret;
        // Another program made one in between: that one is the key. One of
        // white space only is none, and nothing is lost by replacing it.
        if (auto made = key.read(); made && !export_secret_trim(*made).empty()) return *made;
        key.write(secret);
        return secret;
    } catch (const platform::VaultError& e) {
        vault_failed(e, kNothingExported);
    }
}

}  // namespace kestrova::storage
