/*
 * Fills the updater's settings from build constants, the app data folder and the running program's
 * location.
 */
#include "app/updater/updater_settings.hpp"

#include "app/app_version.hpp"
#include "app/updater/program_relaunch.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::app {

UpdaterSettings updater_settings() {
    std::error_code ec;
    // A program at /opt/k/bin/kestrova gives /opt/k, two parents up; an unreadable link leaves
    // install_dir empty instead of throwing.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return {
        .endpoint = KESTROVA_UPDATE_ENDPOINT,
        .pubkey = KESTROVA_UPDATE_PUBKEY,
        .current_version = std::string(app_version()),
        .target = "linux-x86_64",
        .ca_file = std::nullopt,
        .install_dir = ec ? std::filesystem::path() : program.parent_path().parent_path(),
        .relaunch = relaunch_program,
        .manifest_record = platform::app_data_dir() / "update-manifest-date",
    };
}

}  // namespace kestrova::app
