#include "app/onboarding.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "base/user_error.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "onboarding-done";

[[noreturn]] void fail_with_errno() { throw UserError(std::generic_category().message(errno)); }

}  // namespace

fs::path onboarding_marker_path() { return platform::app_data_dir(); }

bool onboarding_seen() {
    std::error_code ec;
    return fs::is_regular_file(onboarding_marker_path() / kMarker, ec);
}

void onboarding_mark_seen() {
    const fs::path dir = onboarding_marker_path();
    try {
        platform::create_private_dir(dir);
    } catch (const std::system_error& e) {
        throw UserError(e.code().message());
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string content = std::to_string(seconds < 0 ? 0 : seconds);
    const fs::path marker = dir / kMarker;
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail_with_errno();
    ssize_t written = ::write(fd, content.data(), content.size());
    int write_errno = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(content.size())) {
        errno = written < 0 ? write_errno : EIO;
        fail_with_errno();
    }
}

}  // namespace kestrova::app
