/*
 * Creates, fills and removes the private files handed to outside tools. write_new_file and
 * copy_to_new_file both go through fill_new_file, which creates the file exclusively, runs the
 * given writer on its descriptor and deletes the file if the writer throws. System call failures
 * surface as std::system_error carrying errno.
 */
#include "git/ai_temp_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/uuid.hpp"
#include "platform/data_folders.hpp"
#include "platform/process.hpp"

namespace kestrova::git {

namespace {

namespace fs = std::filesystem;

// Call it directly after the failed system call, since another call in between may overwrite
// errno.
[[noreturn]] void fail_errno() { throw std::system_error(errno, std::generic_category()); }

platform::Fd create_new(const fs::path& file) {
    // O_EXCL makes the open fail when the name is already in use, even by a dangling link, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    platform::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) fail_errno();
    return fd;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_errno();
        // write may accept fewer bytes than offered; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Runs `fill` on the new file; a failure removes what was written.
template <class Fill>
void fill_new_file(const fs::path& file, Fill fill) {
    // Created outside the try block on purpose: if the name is already in use, the error leaves
    // without deleting a file this call did not make.
    platform::Fd fd = create_new(file);
    try {
        fill(fd.get());
    } catch (...) {
        fd.reset();
        remove_quietly(file);
        throw;
    }
}

}  // namespace

fs::path ai_temp_dir() {
    const fs::path dir = platform::local_data_dir() / "tmp";
    platform::create_private_dir(dir);
    return dir;
}

fs::path ai_temp_path(std::string_view prefix, std::string_view suffix) {
    return ai_temp_dir() / (std::string(prefix) + uuid_v4() + std::string(suffix));
}

void write_new_file(const fs::path& file, std::string_view bytes) {
    fill_new_file(file, [&](int fd) { write_all(fd, bytes); });
}

void copy_to_new_file(const fs::path& from, const fs::path& to) {
    const platform::Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) fail_errno();
    fill_new_file(to, [&](int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_errno();
            if (n == 0) break;
            write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        // Git trusts an entry's file data only when it is older than the index
        // file; a copy dated now would hide a file changed within the index's
        // last second.
        struct stat info {};
        // Comes after the copy loop, because each write to the new file would move its
        // modification time forward again.
        if (::fstat(source.get(), &info) != 0) fail_errno();
        const timespec times[2] = {info.st_atim, info.st_mtim};
        if (::futimens(fd, times) != 0) fail_errno();
    });
}

void remove_quietly(const fs::path& file) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from replacing the exception that
    // fill_new_file is about to rethrow.
    fs::remove(file, ec);
}

std::string system_text(const std::system_error& error) { return error.code().message(); }

}  // namespace kestrova::git
