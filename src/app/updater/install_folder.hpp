#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "app/updater/updater_settings.hpp"

namespace kestrova::app {

// The Linux install mode. The release archive holds the whole program folder
// (bin/kestrova, share/kestrova/...). It is unpacked into a private folder
// beside `install_dir` and checked; then `before_exit` runs, the two folders
// are exchanged in one atomic rename, the old version is removed and
// `relaunch` starts the new program. Refused, before anything stops, when the
// archive lacks bin/kestrova or when replacing the folder would drop an
// entry of its top two levels that the new version does not bring, which
// means the folder also holds other programs (a shared prefix such as /usr).
// Throws UpdateError; the running program is untouched when it does before
// the exchange.
void install_folder_update(std::span<const std::uint8_t> archive, const std::filesystem::path& install_dir,
                           const std::function<void()>& before_exit, const Relaunch& relaunch);

}  // namespace kestrova::app
