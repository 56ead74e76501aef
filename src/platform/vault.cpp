#include "platform/vault.hpp"

namespace kestrova::platform {

namespace {

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += len;
    }
    return true;
}

bool addressable(std::string_view name) {
    return !name.empty() && name.find('\0') == std::string_view::npos && valid_utf8(name);
}

}  // namespace

VaultEntry::VaultEntry(Vault& vault, std::string service, std::string account)
    : vault_(&vault), service_(std::move(service)), account_(std::move(account)) {
    if (!addressable(service_) || !addressable(account_)) throw VaultError("nome de entrada inválido para o cofre");
}

VaultEntry vault_entry_migrated(std::string_view service, std::string_view account, Vault& vault) {
    VaultEntry entry(vault, std::string(service), std::string(account));
    try {
        if (entry.read()) return entry;
    } catch (const VaultError&) {
        return entry;  // present or not, it is not ours to overwrite
    }
    try {
        VaultEntry legacy(vault, std::string(kLegacyVaultService), std::string(account));
        if (auto secret = legacy.read()) {
            entry.write(*secret);
            legacy.remove();
        }
    } catch (const VaultError&) {
        // best effort: the legacy entry stays for the next try
    }
    return entry;
}

}  // namespace kestrova::platform
