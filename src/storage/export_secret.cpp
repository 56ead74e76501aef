#include "storage/export_secret.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/secure_random.hpp"
#include "storage/export_file.hpp"
#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace {

constexpr std::size_t SECRET_BYTES = 32;

// Two first exports at once must not each create a secret.
std::mutex creation_mutex;

platform::VaultEntry entry(platform::Vault& vault, std::string account) {
    return platform::VaultEntry(vault, std::string(platform::kVaultService), std::move(account));
}

platform::VaultEntry in_use(platform::Vault& vault) { return entry(vault, std::string(EXPORT_SECRET_ACCOUNT)); }

// A vault that cannot answer is never taken for one without a key.
[[noreturn]] void vault_failed(const platform::VaultError& e, std::string_view outcome) {
    throw StorageError(fmt::format(
        "Não foi possível usar o cofre de credenciais do sistema, onde fica a chave dos arquivos de exportação: {}. "
        "{} Verifique o chaveiro do sistema (desbloqueie-o se estiver bloqueado) e tente de novo.",
        e.what(), outcome));
}

// The secrets held under the account, white space only counting as none.
std::vector<std::string> held(platform::Vault& vault, const std::string& account, std::string_view outcome) {
    try {
        auto all = vault.read_all(std::string(platform::kVaultService), account);
        std::erase_if(all, [](const std::string& secret) { return export_secret_trim(secret).empty(); });
        return all;
    } catch (const platform::VaultError& e) {
        vault_failed(e, outcome);
    }
}

// Keeps the secret under its own kid as well, unless something is held there
// already; whether the vault gives it back under that name. What fails is
// tried again at the next use.
bool keep_by_id(platform::Vault& vault, std::string_view secret) noexcept {
    try {
        const std::string trimmed(export_secret_trim(secret));
        const auto by_id = entry(vault, export_secret_account(export_kid(trimmed)));
        by_id.create(trimmed);
        const auto held = by_id.read();
        return held && export_secret_trim(*held) == trimmed;
    } catch (const platform::VaultError&) {
        return false;
    }
}

// With a copy in the private file shadowing the keyring's own (one made while
// there was no keyring), the keyring's becomes the one in use and the file's
// copy goes, once every copy is kept under its kid: nothing is lost, and the
// file stops holding a secret the keyring can keep.
std::string settled(platform::Vault& vault, const std::vector<std::string>& copies) {
    bool all_kept = true;
    for (const auto& copy : copies) all_kept = keep_by_id(vault, copy) && all_kept;
    if (copies.size() < 2 || !all_kept) return copies.front();
    try {
        in_use(vault).write(copies.back());
        return copies.back();
    } catch (const platform::VaultError&) {
        return copies.front();
    }
}

constexpr std::string_view kNothingExported = "Nada foi exportado.";
constexpr std::string_view kNothingImported = "Nada foi importado.";

}  // namespace

std::string export_secret_account(std::string_view kid) { return fmt::format("{}:{}", EXPORT_SECRET_ACCOUNT, kid); }

void export_secret_keep_aside(platform::Vault& vault) {
    vault.join_rule([](const std::string& service, const std::string& account, const platform::VaultCopy& file_copy,
                       const std::optional<platform::VaultCopy>& keyring_copy, platform::Vault::Join& join) {
        if (service != platform::kVaultService || account != EXPORT_SECRET_ACCOUNT || !keyring_copy) return;
        join = {*keyring_copy, export_secret_account(export_kid(file_copy.secret)), file_copy};
    });
}

std::optional<std::string> export_secret_for(platform::Vault& vault, std::string_view kid) {
    const auto matching = [&](const std::vector<std::string>& secrets) -> std::optional<std::string> {
        for (const auto& secret : secrets)
            if (export_kid(secret) == kid) {
                keep_by_id(vault, secret);
                return secret;
            }
        return std::nullopt;
    };
    // A kid not of the form export_kid gives names no entry.
    if (export_kid_valid(kid))
        if (auto found = matching(held(vault, export_secret_account(kid), kNothingImported))) return found;
    return matching(held(vault, std::string(EXPORT_SECRET_ACCOUNT), kNothingImported));
}

std::string export_secret_get_or_create(platform::Vault& vault) {
    std::lock_guard lock(creation_mutex);
    const std::string account(EXPORT_SECRET_ACCOUNT);
    if (auto copies = held(vault, account, kNothingExported); !copies.empty()) return settled(vault, copies);
    std::array<std::uint8_t, SECRET_BYTES> bytes{};
    try {
        secure_random(bytes);
    } catch (const RandomSourceError&) {
        throw StorageError(kRandomFailed);
    }
    std::string secret;
    for (std::uint8_t b : bytes) secret += fmt::format("{:02x}", b);
    try {
        const auto key = in_use(vault);
        if (!key.create(secret)) {
            // Another program made one in between: that one is the key. One of
            // white space only is none, and nothing is lost by replacing it.
            if (auto copies = held(vault, account, kNothingExported); !copies.empty()) return settled(vault, copies);
            key.write(secret);
        }
    } catch (const platform::VaultError& e) {
        vault_failed(e, kNothingExported);
    }
    keep_by_id(vault, secret);
    return secret;
}

}  // namespace kestrova::storage
