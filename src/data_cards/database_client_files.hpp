#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data_cards/database_client_texts.hpp"
#include "records/log_database_links.hpp"

// Writing the connection files that the engines' clients read.
namespace kestrova::data_cards {

// Rewrites the folder's pg_service.conf and its mysql/ and redis/ files from
// the usable cards; an empty list leaves only the folder (and its pty folder).
// A card repeating an earlier alias of its engine gets no file. Folders are
// 0700, files 0600, each replaced through a temporary sibling, one writer at
// a time. Failures are ignored: the client run reports them later. What
// someone else left on the way below the local data folder (a link, another
// user's folder) is refused before anything there is removed or written:
// throws DataFolderError, which the caller tells before any agent is pointed
// at the folder.
void database_client_files_write(const std::filesystem::path& folder, const std::vector<records::DatabaseLink>& cards,
                                 ClientFilesUse use = ClientFilesUse::agent());

// The same on the instance's database_card_dir and pty_database_dir.
void task_database_files_write(const std::string& instance_id, const std::vector<records::DatabaseLink>& cards);
void pty_database_files_write(const std::string& instance_id, const std::vector<records::DatabaseLink>& cards);

// Replaces `path` with `text` through a 0600 temporary sibling; failures ignored.
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace kestrova::data_cards
