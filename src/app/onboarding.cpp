/*
 * Keeps the welcome tour's state as one small file, of which only the presence is checked here;
 * the time inside is not read back.
 */
#include "app/onboarding.hpp"

#include <chrono>
#include <string>
#include <system_error>

#include "base/user_error.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "onboarding-done";

}  // namespace

fs::path onboarding_marker_path() { return platform::app_data_dir(); }

bool onboarding_seen() { return platform::private_file_is_own(onboarding_marker_path() / kMarker); }

void onboarding_mark_seen() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    try {
        // A clock set before 1970 gives a negative count, which is stored as 0.
        platform::private_file_write(onboarding_marker_path() / kMarker, std::to_string(seconds < 0 ? 0 : seconds));
    } catch (const std::system_error& e) {
        // The code's message alone, without the context what() may add.
        throw UserError(e.code().message());
    }
}

}  // namespace kestrova::app
