#pragma once

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/vault.hpp"

namespace kestrova::platform {

// A vault in memory, for tests. Failures can be switched on per operation
// and service to exercise callers' error paths, and the whole vault locked
// as a keyring that asks the user to unlock it at each use: the user refuses,
// or (answer_unlock) types the password. Asking locked() never asks the user.
class MemoryVault final : public Vault {
public:
    enum class Op { read, write, remove };

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;

    bool locked() override;

    void fail(Op op, const std::string& service);
    // While locked, every use asks to unlock and then fails with VaultLocked,
    // unless the unlock is answered.
    void lock(bool locked);
    void answer_unlock(bool unlocks);
    // The uses that asked the user to unlock, answered or not.
    int unlock_requests() const;

private:
    void check(Op op, const std::string& service);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
    std::set<std::pair<Op, std::string>> failing_;
    bool locked_ = false;
    bool unlocks_ = false;
    int unlock_requests_ = 0;
};

}  // namespace kestrova::platform
