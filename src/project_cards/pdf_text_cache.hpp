#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "records/card_results.hpp"

// The cached text of the PDFs of reference folders: one folder per indexed
// path under "pdf-text" in the local data folder, mirroring the PDFs'
// sub-folders with one .txt per PDF.
namespace kestrova::project_cards {

inline constexpr std::size_t kMaxPdfs = 2'000;
inline constexpr std::size_t kMaxWalkEntries = 100'000;

struct PdfEntry {
    std::filesystem::path path;      // the start joined with the names read
    std::filesystem::path relative;  // below the start; the file's name for a PDF start
};

// Where a folder's cached texts go: a key made from the path text alone, its
// trailing "/" removed. Creates nothing; throws platform::DataFolderError when
// there is no data folder.
std::filesystem::path pdf_text_cache_dir(std::string_view folder);

// The PDFs at the path, in discovery order: at most 2,000, looking at most at
// 100,000 entries, never following links, skipping version-control, virtual
// environment, bytecode-cache and package folders. Never fails.
std::vector<PdfEntry> collect_pdfs(const std::filesystem::path& start);

std::filesystem::path pdf_cache_file(const std::filesystem::path& cache_dir, const std::filesystem::path& relative);

// The cached text is at least as new as the PDF.
bool pdf_cache_fresh(const std::filesystem::path& pdf, const std::filesystem::path& cache_file);

// Removes every cached file that belongs to none of the entries, and the
// sub-folders left empty; never the cache folder itself.
void pdf_cache_prune(const std::filesystem::path& cache_dir, const std::vector<PdfEntry>& entries);

// Brings the folder's cache up to date, one run at a time in the whole process.
records::FolderIndex folder_index_run(std::string_view folder);

}  // namespace kestrova::project_cards
