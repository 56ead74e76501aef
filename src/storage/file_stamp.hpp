#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

// What a store knows of a file it last read or wrote, to tell whether anyone
// has written it since: another program, a restore by hand, a copy from a
// backup. Our writes replace a file by renaming a new one over it (a new
// inode); a write in place changes its size or its modification time, and
// always its change time, which no program can set back (a copy that keeps
// the times, `cp -p`, included). Reading the file changes none of them.
namespace kestrova::storage {

struct FileStamp {
    int error = 0;  // the errno of a failed look (ENOENT: there is no such file); the rest is then 0
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

// The file as it is now; links are not followed. Never fails: a look that
// fails gives its errno.
FileStamp file_stamp(const std::filesystem::path& path);

// Whether someone else wrote the file since it was `seen` (none: not looked
// at yet) and it is `now`. A file that is gone holds nothing to write over,
// and taking the older copies it leaves would bring back what was removed
// since, so its absence does not count.
bool written_since(const std::optional<FileStamp>& seen, const FileStamp& now);

}  // namespace kestrova::storage
