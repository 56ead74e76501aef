#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/card_links.hpp"

// Folder cards as agents and terminals read them. None of these fail: a
// missing path simply gives less.
namespace kestrova::project_cards {

// The card's extracted-PDF-text folder, when it exists on disk.
std::optional<std::string> folder_pdf_text_dir(const records::FolderLink& card);

// The folders a tool may read, in card order: each card's path (its parent
// folder when it names a file), then its PDF text folder; no empties, no repeats.
std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& cards);

// The block that tells an agent what the linked material is and how to read it.
std::string reference_files_prompt(const std::vector<records::FolderLink>& cards);

}  // namespace kestrova::project_cards
