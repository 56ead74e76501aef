#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Executables the user picked as an IDE with the desktop window's own file
// chooser ("Outro executável…"). The page can only open that chooser; the
// path comes from the user's pick, never from the page, and is kept in a file
// readable by the user only so that ide_list answers it and ide_open accepts it.
namespace kestrova::git {

// <local data folder>/ide-choices.json; throws platform::DataFolderError.
std::filesystem::path ide_choices_file();

// The kept paths in the order picked; none when the file is missing. Throws
// GitError when it cannot be read (no regular file, past its bound) or
// someone else could have written it (a link, another user's file or folder,
// a file others may change): the picks are unknown then, and none is written
// over.
std::vector<std::string> ide_choices_read(const std::filesystem::path& file);

// Keeps the canonical path of `picked` unless it is kept already. Throws
// GitError when it is not an executable file, or when the file cannot be written.
void ide_choice_keep(const std::filesystem::path& file, const std::string& picked);

}  // namespace kestrova::git
