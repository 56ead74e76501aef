#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// The AI planner's temporary files (index, pathspec, schema, answer). /tmp is
// shared by every user here, so they live in a private 0700 "tmp" folder of the
// local data folder, and each is created only where no file stands yet.
namespace kestrova::git {

// <local data folder>/tmp, made as create_private_dir does: a link or a
// folder of another user is refused (DataFolderError), an open one closed.
// Throws std::system_error too.
std::filesystem::path ai_temp_dir();

// <ai_temp_dir>/<prefix><fresh UUID><suffix>; the file is not created.
std::filesystem::path ai_temp_path(std::string_view prefix, std::string_view suffix = "");

// Creates the file (0600, never through a link, never over an existing file)
// holding the bytes; a half-written file is removed. Throws std::system_error.
void write_new_file(const std::filesystem::path& file, std::string_view bytes);

// Copies `from` into the new file `to` on the same terms, with the source's
// modification time.
void copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file when it exists, ignoring failures.
void remove_quietly(const std::filesystem::path& file);

// The system's description of an error code, for the user.
std::string system_text(const std::system_error& error);

}  // namespace kestrova::git
