#include "platform/memory_vault.hpp"

namespace kestrova::platform {

void MemoryVault::check(Op op, const std::string& service) const {
    if (locked_) throw VaultLocked("cofre de teste: bloqueado");
    if (failing_.contains({op, service})) throw VaultError("cofre de teste: falha simulada");
}

std::optional<std::string> MemoryVault::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    check(Op::read, service);
    auto it = entries_.find({service, account});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void MemoryVault::write(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    check(Op::write, service);
    entries_[{service, account}] = secret;
}

bool MemoryVault::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    check(Op::remove, service);
    return entries_.erase({service, account}) > 0;
}

bool MemoryVault::locked() {
    std::lock_guard lock(mutex_);
    return locked_;
}

void MemoryVault::lock(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

void MemoryVault::fail(Op op, const std::string& service) {
    std::lock_guard lock(mutex_);
    failing_.emplace(op, service);
}

}  // namespace kestrova::platform
