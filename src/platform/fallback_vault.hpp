#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/file_vault.hpp"
#include "platform/vault.hpp"

namespace kestrova::platform {

// The system keyring when it can keep secrets, else a private file of data
// folder B, so that no secret is lost at the next start (a headless machine,
// serve mode over SSH, a write the keyring refused). An entry lives in one of
// the two: the file is read first, and what it holds moves to the keyring
// once the keyring takes it. Thread-safe.
class FallbackVault final : public Vault {
public:
    // `keyring_usable` is asked once, at the first use; `file` names the file
    // at each use (see FileVault).
    FallbackVault(Vault& keyring, std::function<bool()> keyring_usable, std::function<std::filesystem::path()> file)
        : keyring_(keyring), probe_(std::move(keyring_usable)), file_(std::move(file)) {}

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    std::optional<std::filesystem::path> private_file() override;

private:
    bool keyring_usable();

    Vault& keyring_;
    std::function<bool()> probe_;
    std::once_flag probed_;
    bool usable_ = false;
    FileVault file_;
};

}  // namespace kestrova::platform
