// The release chain's test program is kestrova itself with this unit in place
// of the build's update source (linked first, it keeps the library's
// updater_settings out): the test points it at a loopback release site, its
// throwaway key and certificate, and an older version. Never installed.
#include <cstdlib>

#include "app/updater/program_relaunch.hpp"
#include "app/updater/updater_settings.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::app {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

UpdaterSettings updater_settings() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return {
        .endpoint = variable("KESTROVA_TEST_UPDATE_ENDPOINT"),
        .pubkey = variable("KESTROVA_TEST_UPDATE_PUBKEY"),
        .current_version = variable("KESTROVA_TEST_UPDATE_VERSION"),
        .target = "linux-x86_64",
        .ca_file = variable("KESTROVA_TEST_UPDATE_CA_FILE"),
        .install_dir = ec ? std::filesystem::path() : program.parent_path().parent_path(),
        .relaunch = relaunch_program,
        .manifest_record = platform::app_data_dir() / "update-manifest-date",
    };
}

}  // namespace kestrova::app
