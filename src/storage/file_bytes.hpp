#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace kestrova::storage {

// The whole regular file, or nullopt when it does not exist. Reads at most
// `limit` + 1 bytes, so a caller can tell a file that grew past its limit.
// Never blocks on a pipe or device: anything but a regular file is refused.
// Throws StorageError for any other failure.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// "Não foi possível ler o arquivo <path>", the start of a read failure's message.
std::string cannot_read(const std::filesystem::path& path);

// Whether anything (file, folder, link) has this name: its metadata can be read.
bool path_present(const std::filesystem::path& path);

}  // namespace kestrova::storage
