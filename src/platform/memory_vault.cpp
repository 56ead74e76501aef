#include "platform/memory_vault.hpp"

namespace kestrova::platform {

void MemoryVault::check(Op op, const std::string& service) {
    if (locked_) {
        ++unlock_requests_;
        if (!unlocks_) throw VaultLocked("cofre de teste: bloqueado");
        locked_ = false;
    }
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

void MemoryVault::answer_unlock(bool unlocks) {
    std::lock_guard lock(mutex_);
    unlocks_ = unlocks;
}

int MemoryVault::unlock_requests() const {
    std::lock_guard lock(mutex_);
    return unlock_requests_;
}

void MemoryVault::fail(Op op, const std::string& service) {
    std::lock_guard lock(mutex_);
    failing_.emplace(op, service);
}

}  // namespace kestrova::platform
