#include "platform/build_tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::platform {

namespace {

// Owned by this user and writable by no one else: nobody else can have put
// it there or changed it.
bool only_ours(const struct stat& info) {
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A marker only this user can have written, in a folder only this user can
// write: elsewhere (/tmp, a shared folder) anyone could plant one naming
// their own reaper and scripts.
bool trusted_marker(const std::filesystem::path& folder) {
    struct stat folder_info {};
    struct stat marker_info {};
    const auto marker = folder / kBuildTreeMarker;
    return ::stat(folder.c_str(), &folder_info) == 0 && S_ISDIR(folder_info.st_mode) && only_ours(folder_info) &&
           ::lstat(marker.c_str(), &marker_info) == 0 && S_ISREG(marker_info.st_mode) && only_ours(marker_info);
}

}  // namespace

std::optional<std::filesystem::path> build_tree_top(const std::filesystem::path& program) {
    for (auto folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
        if (trusted_marker(folder)) return folder;
    return std::nullopt;
}

std::filesystem::path helper_program(std::string_view name) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto beside = program.parent_path() / name;
    if (ec || ::access(beside.c_str(), X_OK) == 0) return beside;
    const auto top = build_tree_top(program);
    return top ? *top / name : beside;
}

}  // namespace kestrova::platform
