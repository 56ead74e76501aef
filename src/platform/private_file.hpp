#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

// Small files that may name or hold secrets (provider lists, the secrets kept
// without a system keyring, the serve address): read whole within a bound,
// written whole through a ".tmp" sibling made afresh and a rename, readable by
// the user only.
namespace kestrova::platform {

// A settings list of the user's (providers, keys, a tool's configuration):
// thousands of entries fit in it many times over.
inline constexpr std::size_t kSettingsFileMaxBytes = 16 << 20;

// nullopt when the file does not exist. Throws std::system_error when it
// cannot be read, is no regular file (a FIFO or a device is refused without
// waiting on it) or holds more than `max_bytes`.
std::optional<std::string> private_file_read(const std::filesystem::path& file, std::size_t max_bytes);

// Whether `file` is a regular file of this user that nobody else may read or
// write, so that a secret read from it is still one.
bool private_file_is_own(const std::filesystem::path& file);

// Whether something of the program's own lies at `path`, one of its names in
// a folder of its own: a regular file of this user, or with `socket` a
// socket of this user. Nothing there is false; anything else (a folder, a
// link, another user's file) throws DataFolderError naming the path and
// saying how to mend it.
bool private_name_taken(const std::filesystem::path& path, bool socket = false);

// Opens a file the program holds open (a lock), creating it (0600), never
// through a link; what lies there that is not a regular file of this user is
// refused as `private_name_taken` says. Throws DataFolderError, or
// std::system_error with the system's text.
Fd private_file_open(const std::filesystem::path& file);

// Creates the missing folders (0700), removes whatever lies under the ".tmp"
// sibling's name, creates it anew (0600, following no link), writes `text`,
// flushes it and renames it over `file`. Throws std::system_error with the
// system's text.
void private_file_write(const std::filesystem::path& file, std::string_view text);

}  // namespace kestrova::platform
