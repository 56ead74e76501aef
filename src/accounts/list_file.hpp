#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The small JSON lists of the settings (providers, OpenCode key names): read
// whole, written whole through a ".json.tmp" sibling and a rename.
namespace kestrova::accounts {

// nullopt when the file does not exist; throws std::system_error otherwise.
std::optional<std::string> list_file_read(const std::filesystem::path& file);

// Creates the missing folders (0700), writes `text` to the ".json.tmp" sibling (0600)
// and renames it over `file`. Throws std::system_error with the system's text.
void list_file_write(const std::filesystem::path& file, std::string_view text);

}  // namespace kestrova::accounts
