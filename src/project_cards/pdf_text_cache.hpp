#pragma once

#include <filesystem>
#include <string_view>

namespace kestrova::project_cards {

// Where the extracted text of a folder's PDFs is kept: "pdf-text" in the local
// data folder, then a key made from the folder's path text alone (trailing
// separators, separator style and letter case do not change it). Creates
// nothing; throws platform::DataFolderError when there is no data folder.
std::filesystem::path pdf_text_cache_dir(std::string_view folder);

}  // namespace kestrova::project_cards
