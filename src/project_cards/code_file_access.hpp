#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/card_results.hpp"

// A code card's folder and the files inside it, read only. Every code-card
// operation starts with these checks, so their sentences are shared.
namespace kestrova::project_cards {

// The viewer shows at most this much of a file.
inline constexpr std::uint64_t kCodeContentLimit = 2'097'152;
// A NUL among the first bytes marks content as binary.
inline constexpr std::size_t kBinaryWindow = 8'000;

struct ResolvedFile {
    std::filesystem::path full;  // canonical
    std::string relative;        // "/" between components; the only form that leaves the back end
};

// The part of `path` below `folder`, compared component by component; nothing
// when `path` does not start with `folder`.
std::optional<std::filesystem::path> code_path_below(const std::filesystem::path& path,
                                                     const std::filesystem::path& folder);

// The last-write time (links followed) in ms since the Unix epoch, 0 before
// it; or the system's error text.
std::variant<std::uint64_t, std::string> code_path_stamp(const std::filesystem::path& path);

// The canonical card folder, or the user's sentence.
std::variant<std::filesystem::path, std::string> code_folder_check(std::string_view folder_text);

// A file inside the checked card folder (links resolved), or the user's sentence.
std::variant<ResolvedFile, std::string> code_file_resolve(const std::filesystem::path& folder,
                                                          std::string_view file_text);

// The name marks a store of passwords or keys.
bool code_file_is_sensitive(std::string_view relative);

bool code_bytes_look_binary(std::string_view bytes);

// The file's content and facts. The bytes come from a descriptor confirmed to
// lie inside the card folder after opening, so a link swapped in after the
// checks cannot lead outside.
std::variant<records::CodeFile, std::string> code_file_read(const std::filesystem::path& folder,
                                                            std::string_view file_text);

// The reading half of code_file_read, for a file resolved earlier; `given` is
// the file text as the caller named it.
std::variant<records::CodeFile, std::string> code_resolved_file_read(const std::filesystem::path& folder,
                                                                     const ResolvedFile& file, std::string_view given);

// Last-write time in ms since the Unix epoch, or the system's error text.
std::variant<std::uint64_t, std::string> code_file_stamp(std::string_view folder_text, std::string_view file_text);

}  // namespace kestrova::project_cards
