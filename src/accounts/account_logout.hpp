#pragma once

#include <string>

namespace kestrova::accounts {

// Runs the tool's logout for the folder, whatever its outcome, then marks the
// folder logged out. Throws UserError when the tool cannot be run; the table
// is then left as it was.
void account_logout(const std::string& tool, const std::string& dir);

}  // namespace kestrova::accounts
