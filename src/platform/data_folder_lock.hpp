#pragma once

#include <filesystem>
#include <string>

#include "platform/process.hpp"
#include "platform/start_wait.hpp"

// One program writes the data folders at a time. The holder keeps an flock on
// "data-folder.lock" in the application data folder from before its first
// read until the process ends, after its last write has landed, whatever the
// single-instance socket does meanwhile. The one lock also covers the local
// data folder: both lie in the same data home, so two programs that share
// the one share the other. The holder never removes the file.
namespace kestrova::platform {

class DataFolderLock {
public:
    // Takes the lock of `folder` (made the user's own and private, see
    // data_dir_own), waiting while another program holds it: `waiting`
    // is told once, as the wait begins. Throws PreviousProgramBusy when
    // `deadline` passes first, and DataFolderError when the folder cannot be
    // used or the lock file cannot be made.
    static DataFolderLock take(const std::filesystem::path& folder, StartDeadline deadline,
                               const StartWaiting& waiting);

    DataFolderLock(DataFolderLock&&) noexcept = default;
    DataFolderLock& operator=(DataFolderLock&&) noexcept = default;

    const std::filesystem::path& folder() const { return folder_; }

private:
    DataFolderLock(Fd fd, std::filesystem::path folder) : fd_(std::move(fd)), folder_(std::move(folder)) {}

    Fd fd_;  // the lock goes with it
    std::filesystem::path folder_;
};

// Why a start gave up waiting for the program before it, which still holds
// `folder` (or does not answer): the same words whichever wait ran out.
std::string data_folder_busy(const std::filesystem::path& folder);

}  // namespace kestrova::platform
