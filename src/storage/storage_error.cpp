#include "storage/storage_error.hpp"

#include <system_error>

namespace kestrova::storage {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

}  // namespace kestrova::storage
