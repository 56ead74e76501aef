#pragma once

#include <filesystem>
#include <string_view>

namespace kestrova::storage {

// Replaces `target` with `bytes` so that a reader, or a crash at any moment,
// sees either the old file whole or the new one whole: the bytes go to a
// temporary sibling ".workspaces-<uuid>.tmp" created 0600, are flushed to
// disk, renamed over the target, and the folder is flushed. Missing folders are
// created 0700. Throws StorageError: "Pasta de dados inválida." for a target
// without a parent folder, else the system's text; the target is then as it was
// and no temporary file is left.
void workspace_atomic_write(const std::filesystem::path& target, std::string_view bytes);

// A byte copy of `from` written to `to` by workspace_atomic_write. Throws
// StorageError (a missing `from` gives the system's not-found text).
void workspace_file_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// A fresh temporary name beside `target`: ".workspaces-<uuid>.tmp".
std::filesystem::path workspace_temp_path(const std::filesystem::path& folder);

// Removes the temporary files a killed write left in `folder`: regular files
// named exactly as workspace_temp_path names them. Links are not followed and
// failures are ignored; only one program runs on a data folder, so none of
// them is still being written.
void workspace_temp_sweep(const std::filesystem::path& folder);

}  // namespace kestrova::storage
