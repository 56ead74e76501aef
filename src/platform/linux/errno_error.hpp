#pragma once

#include <cerrno>
#include <system_error>

namespace kestrova::platform {

// The failed call's errno as a system_error naming `what`.
[[noreturn]] inline void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace kestrova::platform
