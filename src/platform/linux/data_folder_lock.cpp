/*
 * Reserves a data folder for one running program by holding an exclusive flock on a file inside
 * it. The folder is checked and created first, then each round opens the lock file anew and tries
 * the lock without blocking. A lock held elsewhere leads to a wait under the caller's deadline,
 * while other failures become a DataFolderError.
 */
#include "platform/data_folder_lock.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "data-folder.lock";

[[noreturn]] void cannot_lock(const fs::path& folder, int error_number) {
    throw DataFolderError("Não foi possível reservar a pasta de dados " + folder.string() + " para este Kestrova (" +
                          std::strerror(error_number) + "); verifique se você pode gravar nela.");
}

// Whether `file` still names the file `fd` locked: a lock taken on a file
// removed or replaced meanwhile guards nothing.
bool still_named(int fd, const fs::path& file) {
    // Say we open inode 10, it is removed, and another program creates and locks inode 11: our
    // lock on 10 succeeds too, yet both would hold the folder. The device is compared as well,
    // since inode numbers are unique only within one filesystem.
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::string data_folder_busy(const fs::path& folder) {
    return "Outro Kestrova continua usando a pasta de dados " + folder.string() +
           "; nada foi aberto nem gravado. Feche-o (ou espere ele terminar de salvar) e abra o Kestrova de novo.";
}

DataFolderLock DataFolderLock::take(const fs::path& folder, StartDeadline deadline, const StartWaiting& waiting) {
    data_dir_own(folder);
    const fs::path file = folder / kLockName;
    StartWait wait(deadline, waiting);
    for (;;) {
        Fd fd;
        try {
            fd = private_file_open(file);
        } catch (const std::system_error& e) {
            cannot_lock(folder, e.code().value());
        }
        // Non-blocking, so that the waiting stays with StartWait and its deadline.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            if (still_named(fd.get(), file)) return DataFolderLock(std::move(fd), folder);
            // Nobody holds the current file as far as we know, so try it at once, without a wait.
            continue;
        }
        if (errno != EWOULDBLOCK) cannot_lock(folder, errno);
        wait.again(data_folder_busy(folder));
    }
}

}  // namespace kestrova::platform
