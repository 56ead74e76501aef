/*
 * Builds the optional calls of a vault from its basic ones, so that a store offering only read,
 * write and remove still answers the rest. The handle on an entry checks both names once, as it is
 * made, and forwards its calls from there on. Migration works through two such handles and
 * swallows the vault's failures. A flag kept per thread tells the vault's code whether its caller
 * can wait.
 */
#include "platform/vault.hpp"

#include "base/utf8.hpp"

namespace kestrova::platform {

namespace {

// NUL needs a test of its own: it is valid UTF-8, yet would end the name early wherever it is read
// as a C string.
bool addressable(std::string_view name) {
    return !name.empty() && name.find('\0') == std::string_view::npos && utf8_valid(name);
}

}  // namespace

bool Vault::create(const std::string& service, const std::string& account, const std::string& secret) {
    // A read that throws leaves before the write, so a vault that cannot answer is never written
    // to.
    if (read(service, account)) return false;
    write(service, account, secret);
    return true;
}

std::vector<std::string> Vault::read_all(const std::string& service, const std::string& account) {
    if (auto secret = read(service, account)) return {std::move(*secret)};
    return {};
}

std::optional<VaultCopy> Vault::read_copy(const std::string& service, const std::string& account) {
    if (auto secret = read(service, account)) return VaultCopy{std::move(*secret), 0};
    return std::nullopt;
}

void Vault::write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) {
    write(service, account, copy.secret);
}

void Vault::keep_for_next_start(const std::string&, const std::string&, const std::optional<std::string>&,
                                std::uint64_t) {
    throw VaultError("não há arquivo privado onde guardar o que o chaveiro do sistema não aceitou");
}

VaultEntry::VaultEntry(Vault& vault, std::string service, std::string account)
    : vault_(&vault), service_(std::move(service)), account_(std::move(account)) {
    if (!addressable(service_) || !addressable(account_)) throw VaultError("nome de entrada inválido para o cofre");
}

VaultEntry vault_entry_migrated(std::string_view service, std::string_view account, Vault& vault) {
    // Made outside the try blocks, so that a name the vault cannot address reaches the caller.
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

namespace {
thread_local bool no_wait = false;
}  // namespace

// Keeps the value found, so guards can nest: the inner one puts back true, the outermost false.
VaultNoWait::VaultNoWait() : outer_(no_wait) { no_wait = true; }

VaultNoWait::~VaultNoWait() { no_wait = outer_; }

bool VaultNoWait::here() { return no_wait; }

}  // namespace kestrova::platform
