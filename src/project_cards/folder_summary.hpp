#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "records/card_results.hpp"

// What a folder card shows: what its path holds and how far its PDFs are
// indexed; and opening the path in the file manager.
namespace kestrova::project_cards {

inline constexpr std::uint64_t kMaxCountedFiles = 5'000;
inline constexpr std::size_t kSummaryNames = 5;

// Only reads: never indexes and never waits for an indexing run.
records::FolderSummary folder_summary(std::string_view path);

// How long xdg-open is watched for a failure: it hands the folder to the file
// manager and ends, or runs the file manager itself until that closes.
inline constexpr std::chrono::milliseconds kRevealWatch{3'000};

// Opens the folder, or a file's folder, in the file manager; the user's
// sentence when it cannot, or when no file manager took the folder.
std::optional<std::string> folder_reveal(std::string_view path, std::chrono::milliseconds watch = kRevealWatch);

}  // namespace kestrova::project_cards
