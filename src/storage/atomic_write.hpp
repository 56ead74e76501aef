#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrova::platform {
class DataFolderLock;
}

namespace kestrova::storage {

// Replaces `target` with `bytes` so that a reader, or a crash at any moment,
// sees either the old file whole or the new one whole: the bytes go to a
// temporary sibling ".workspaces-<uuid>.tmp" created 0600, are flushed to
// disk, renamed over the target, and the folder is flushed. Missing folders are
// created 0700. Throws StorageError: "Pasta de dados inválida." for a target
// without a parent folder, else the system's text; the target is then as it was
// and no temporary file is left.
void workspace_atomic_write(const std::filesystem::path& target, std::string_view bytes);

// workspace_atomic_write in steps, for bytes written as they are made, so they
// are never held whole: the temporary file is created at once, takes the bytes
// piece by piece, and replaces the target only on commit(). A staged file
// dropped before that removes its temporary file. Throws StorageError with
// workspace_atomic_write's texts.
class StagedFile {
public:
    explicit StagedFile(std::filesystem::path target);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    void write(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // Flushes the bytes to disk; nothing can be written after.
    void finish();
    // The finished temporary file, to copy from before the commit.
    const std::filesystem::path& temporary() const { return temp_; }
    // Renames the finished file over the target and flushes the folder.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool committed_ = false;
};

// A byte copy of `from` written to `to` by workspace_atomic_write. Throws
// StorageError (a missing `from` gives the system's not-found text).
void workspace_file_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// A fresh temporary name beside `target`: ".workspaces-<uuid>.tmp".
std::filesystem::path workspace_temp_path(const std::filesystem::path& folder);

// Removes the temporary files a killed write left in `folder`: regular files
// named exactly as workspace_temp_path names them. Links are not followed and
// failures are ignored. Only the program that holds the data folders sweeps
// (`held`), before its own first write: no other program writes there, so
// none of them is still being written.
void workspace_temp_sweep(const platform::DataFolderLock& held, const std::filesystem::path& folder);

}  // namespace kestrova::storage
