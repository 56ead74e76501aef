#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/vault.hpp"

namespace kestrova::platform {

// Secrets kept in one file readable by the user only, for a machine whose
// system keyring cannot keep them: {"<service>": {"<account>": "<secret>"}}.
// The file goes once it holds nothing. Thread-safe.
class FileVault final : public Vault {
public:
    // `where` names the file at each use; it may throw DataFolderError.
    explicit FileVault(std::function<std::filesystem::path()> where) : where_(std::move(where)) {}

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;

    // The file, when it holds some secret (a damaged one counts as holding some).
    std::optional<std::filesystem::path> private_file() override;
    // Heard inside the file's lock: it must not use this vault.
    void private_file_watch(PrivateFileWatch changed) override;

    // Every (service, account) the file holds; throws VaultError.
    std::vector<std::pair<std::string, std::string>> names();

private:
    // Throws VaultError.
    std::filesystem::path file() const;
    // The file's content, {} when there is none; throws VaultError.
    nlohmann::json load(const std::filesystem::path& file) const;
    void store(const std::filesystem::path& file, const nlohmann::json& secrets) const;
    // Stores what `edit` made of the content when it says it changed something,
    // and tells the watcher when the file starts or stops holding secrets.
    bool update(const std::function<bool(nlohmann::json&)>& edit);

    std::mutex mutex_;
    PrivateFileWatch watch_;
    const std::function<std::filesystem::path()> where_;
};

}  // namespace kestrova::platform
