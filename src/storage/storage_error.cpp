/*
 * Joins a sentence to the system's text for an errno value, so callers add no colon.
 */
#include "storage/storage_error.hpp"

#include <system_error>

namespace kestrova::storage {

std::string system_failure(std::string_view what_failed, int error_number) {
    return std::string(what_failed) + ": " + std::generic_category().message(error_number);
}

}  // namespace kestrova::storage
