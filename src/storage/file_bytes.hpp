#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace kestrova::storage {

// The whole file, or nullopt when it does not exist. Reads at most `limit` + 1
// bytes, so a caller can tell a file that grew past its limit. Throws
// StorageError with the system's text for any other failure.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// Whether anything (file, folder, link) has this name: its metadata can be read.
bool path_present(const std::filesystem::path& path);

}  // namespace kestrova::storage
