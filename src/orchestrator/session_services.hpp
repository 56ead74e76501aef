#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/accounts.hpp"
#include "records/card_links.hpp"
#include "records/log_database_links.hpp"

// What coordinated sessions use of the subsystems built on top of this one
// (accounts, cards, memory server). Those cannot be reached from here, so the
// application hands their implementations in; tests hand in fakes.
namespace kestrova::orchestrator {

// An account folder that could not be prepared; the message is the user's.
class AccountEnvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using records::AccountEnv;

// How an agent reaches the memory server for one memory card.
struct MemoryAccess {
    std::string url;  // the server's base address, without "/mcp"
    std::optional<std::string> token;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    std::string prompt_block;
};

class SessionServices {
public:
    virtual ~SessionServices() = default;

    // Nothing for an empty folder or a tool without account folders; creates
    // the folder otherwise. Throws AccountEnvError.
    virtual std::optional<AccountEnv> account_env_apply(const std::string& tool, const std::string& dir) const = 0;
    // The pool account to start on when none runs yet.
    virtual std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const = 0;
    virtual std::string pool_account_label(const records::PoolAccount& account) const = 0;
    // The cursor-agent program the Cursor adapter runs.
    virtual std::string cursor_agent_program() const = 0;
    // The saved OpenCode provider keys, provider id -> key; {} when none.
    virtual nlohmann::json opencode_keys() const = 0;

    // The folders an agent may read for the folder cards, in card order.
    virtual std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards) const = 0;
    // The card's extracted-PDF-text folder, when it exists.
    virtual std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card) const = 0;
    virtual std::string reference_files_prompt(const std::vector<records::FolderLink>& cards) const = 0;
    // The folder of the instance's attachments; nothing for an id that cannot
    // name a folder.
    virtual std::optional<std::filesystem::path> attachment_session_dir(const std::string& instance_id) const = 0;
    // The folder of the instance's generated database client files; nothing
    // without a data folder.
    virtual std::optional<std::filesystem::path> database_card_dir(const std::string& instance_id) const = 0;
    // Writes the client files of the cards into the folder; failures are not reported.
    virtual void database_client_files_write(const std::filesystem::path& dir,
                                             const std::vector<records::DatabaseLink>& cards) const = 0;

    virtual MemoryAccess memory_access(const records::MemoryLink& card) const = 0;
};

}  // namespace kestrova::orchestrator
