#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Small files that may name or hold secrets (provider lists, the secrets kept
// without a system keyring): read whole, written whole through a ".tmp"
// sibling and a rename, readable by the user only.
namespace kestrova::platform {

// nullopt when the file does not exist; throws std::system_error otherwise.
std::optional<std::string> private_file_read(const std::filesystem::path& file);

// Whether `file` is a regular file of this user that nobody else may read or
// write, so that a secret read from it is still one.
bool private_file_is_own(const std::filesystem::path& file);

// Creates the missing folders (0700), writes `text` to the ".tmp" sibling
// (0600), flushes it and renames it over `file`. Throws std::system_error with
// the system's text.
void private_file_write(const std::filesystem::path& file, std::string_view text);

}  // namespace kestrova::platform
