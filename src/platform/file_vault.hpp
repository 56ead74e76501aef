#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/vault.hpp"

namespace kestrova::platform {

// What the file keeps of one entry: a copy of its secret, or (secret
// nullopt) its removal, each as made at `written` (ms since the Unix epoch;
// 0 when the file was written without times).
struct FileEntry {
    std::optional<std::string> secret;
    std::uint64_t written = 0;
    bool operator==(const FileEntry&) const = default;
};

// Secrets kept in one file readable by the user only, for a machine whose
// system keyring cannot keep them, and what the keyring is still to take:
// {"<service>": {"<account>": {"secret": "<secret>", "written": <ms>}}}, a
// removal as {"removed": true, "written": <ms>}; a bare "<secret>" (as files
// were written before times) reads as a copy of unknown time. The file goes
// once it holds nothing. Thread-safe.
class FileVault final : public Vault {
public:
    // `where` names the file at each use; it may throw DataFolderError.
    explicit FileVault(std::function<std::filesystem::path()> where) : where_(std::move(where)) {}

    // A removal reads as no secret.
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    // Written now.
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    // Takes the entry out whatever it holds; false when it held nothing.
    bool remove(const std::string& service, const std::string& account) override;

    // What the file keeps of the entry; throws VaultError.
    std::optional<FileEntry> entry(const std::string& service, const std::string& account);
    // Keeps `kept` for the entry; throws VaultError.
    void put(const std::string& service, const std::string& account, const FileEntry& kept);
    // Takes the entry out only while it still holds `kept`; whether it did.
    bool remove_if(const std::string& service, const std::string& account, const FileEntry& kept);

    // The file, when it holds some secret (a damaged one counts as holding
    // some); removals are not secrets.
    std::optional<std::filesystem::path> private_file() override;
    // Heard inside the file's lock: it must not use this vault.
    void private_file_watch(PrivateFileWatch changed) override;

    // Every entry the file holds, by (service, account); throws VaultError.
    std::map<std::pair<std::string, std::string>, FileEntry> entries();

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
