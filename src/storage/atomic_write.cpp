/*
 * Replaces files whole by writing a private temporary file in the target's folder and renaming it
 * over the target. A StagedFile carries the descriptor and the committed flag through write,
 * finish and commit, in that order; the one-call write runs the same three steps, and the file
 * copy goes through it. If a step throws, the destructor closes and unlinks what is left. The
 * sweep handles files whose process died before that destructor could run.
 */
#include "storage/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/secure_random.hpp"
#include "base/uuid.hpp"
#include "platform/data_folders.hpp"
#include "storage/file_bytes.hpp"
#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what_failed, int error_number) {
    throw StorageError(system_failure(what_failed, error_number));
}

std::string cannot_write(const fs::path& target) { return "Não foi possível gravar o arquivo " + target.string(); }

// The system may take fewer bytes than offered, so each round drops what was taken: of 10 bytes
// with 4 taken, the next call offers the last 6.
void write_all(int fd, std::string_view bytes, const fs::path& target) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal came before any byte was taken, so the same bytes are offered again.
            if (errno == EINTR) continue;
            fail(cannot_write(target), errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the folder's new entries durable. Some file systems cannot flush a
// folder; the data itself is already on disk by then, so a failure here is
// not reported.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path workspace_temp_path(const fs::path& folder) {
    try {
        return folder / (".workspaces-" + uuid_v4() + ".tmp");
    } catch (const RandomSourceError&) {
        throw StorageError(kRandomFailed);
    }
}

StagedFile::StagedFile(fs::path target) : target_(std::move(target)) {
    const fs::path folder = target_.parent_path();
    if (folder.empty()) throw StorageError(kInvalidDataFolder);
    try {
        platform::create_private_dir(folder);
    } catch (const std::system_error& e) {
        fail("Não foi possível criar a pasta " + folder.string(), e.code().value());
    }
    temp_ = workspace_temp_path(folder);
    // O_EXCL refuses a name that already exists, even as a link, so the file opened is one created
    // here.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) fail(cannot_write(target_), errno);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void StagedFile::write(std::string_view bytes) {
    write_all(fd_, bytes, target_);
    size_ += bytes.size();
}

void StagedFile::finish() {
    if (::fsync(fd_) != 0) fail(cannot_write(target_), errno);
    // fd_ is cleared first so that the destructor does not close the same descriptor again when
    // this close reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail(cannot_write(target_), errno);
}

void StagedFile::commit() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        fail("Não foi possível substituir o arquivo " + target_.string(), errno);
    // Set before the folder flush: after the rename the temporary name is gone, and the destructor
    // must not unlink it.
    committed_ = true;
    flush_folder(target_.parent_path());
}

void workspace_atomic_write(const fs::path& target, std::string_view bytes) {
    StagedFile file(target);
    file.write(bytes);
    file.finish();
    file.commit();
}

namespace {

// ".workspaces-" + a UUID + ".tmp".
bool is_temp_name(std::string_view name) {
    constexpr std::string_view prefix = ".workspaces-", suffix = ".tmp";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    // No ending of the prefix is a beginning of the suffix, so the two cannot overlap and the
    // subtraction does not wrap.
    return uuid_shaped(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

}  // namespace

void workspace_temp_sweep(const platform::DataFolderLock&, const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // loop.
        std::error_code type_error;
        if (is_temp_name(it->path().filename().string()) &&
            it->symlink_status(type_error).type() == fs::file_type::regular)
            ::unlink(it->path().c_str());
    }
}

void workspace_file_copy(const fs::path& from, const fs::path& to) {
    auto bytes = read_file_bytes(from);
    if (!bytes) fail(cannot_read(from), ENOENT);
    workspace_atomic_write(to, *bytes);
}

}  // namespace kestrova::storage
