/*
 * Takes a snapshot of a file's metadata and compares two of them, so a store can tell an outside
 * write.
 */
#include "storage/file_stamp.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace kestrova::storage {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileStamp file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return FileStamp{.error = errno};
    return FileStamp{.device = info.st_dev,
                     .inode = info.st_ino,
                     .size = info.st_size,
                     .modified_ns = nanoseconds(info.st_mtim),
                     .changed_ns = nanoseconds(info.st_ctim)};
}

bool written_since(const std::optional<FileStamp>& seen, const FileStamp& now) {
    // A file first seen as missing that exists now differs from its stamp, so it counts as
    // written.
    return seen && now.error != ENOENT && now != *seen;
}

}  // namespace kestrova::storage
