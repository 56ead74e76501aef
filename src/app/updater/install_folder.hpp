#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "app/updater/updater_settings.hpp"

namespace kestrova::app {

// Whether the updater may replace the program folder `install_dir` (<prefix>
// of <prefix>/bin/kestrova): only one that an install laid down alone, as
// its list of installed files shows, and not one of the system's package
// manager. Throws UpdateError saying how this install takes a new version;
// returns the folder's canonical path.
std::filesystem::path check_install_folder(const std::filesystem::path& install_dir);

// The Linux install mode. The release archive holds the whole program folder
// (bin/kestrova, share/kestrova/..., with its list of installed files). The
// folder is checked as above; the archive is unpacked into a private folder
// beside it and checked; the two folders are exchanged in one atomic rename;
// only then `before_exit` runs, the old version is removed and `relaunch`
// starts the new program. Throws UpdateError; the running program and its
// folder are untouched when it does up to the exchange.
void install_folder_update(std::span<const std::uint8_t> archive, const std::filesystem::path& install_dir,
                           const std::function<void()>& before_exit, const Relaunch& relaunch);

}  // namespace kestrova::app
