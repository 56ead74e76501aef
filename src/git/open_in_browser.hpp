#pragma once

#include <string>

namespace kestrova::git {

// Whether github_browse takes the link: https only, 8 to 2,047 bytes, no white
// space, control character or double quote.
bool browser_link_valid(const std::string& link);

// Hands the link to xdg-open; GitError with the user's sentence otherwise.
void open_in_browser(const std::string& link);

}  // namespace kestrova::git
