#pragma once

#include <filesystem>
#include <functional>

// Plain file copies of the tools' conversation files between account folders.
// Only regular files are copied; below a configuration folder no link is
// ever followed, read or written through (the folder itself may be a link).
namespace kestrova::accounts {

// Whether two folder texts name one folder: equal texts, or equal once made
// canonical (the text itself where that fails).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// A folder that is no link, made when missing.
bool real_dir(const std::filesystem::path& dir);

// `relative` folders below the configuration folder, made when missing,
// none of them a link.
bool dirs_below(const std::filesystem::path& config, const std::filesystem::path& relative);

// Copies a regular file over the target through a partial file beside it,
// which is then renamed over the target; whether it was copied.
bool file_copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

// As file_copy_replacing, only over a missing or older regular target.
bool file_copy_via_partial(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies the regular files below `source` into `target` with
// file_copy_via_partial; a target folder is made only once a file is to go
// into it, after `parent_ready` made its parent.
void folder_copy_via_partial(const std::filesystem::path& source, const std::filesystem::path& target,
                             const std::function<bool()>& parent_ready);

// Copies a regular file, or a folder and everything below it, over the target
// (whose parent must exist); links are left out. Whether all of it was copied.
bool path_copy_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace kestrova::accounts
