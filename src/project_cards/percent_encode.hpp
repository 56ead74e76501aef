#pragma once

#include <string>
#include <string_view>

namespace kestrova::project_cards {

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two
// upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

}  // namespace kestrova::project_cards
