#pragma once

#include <string>
#include <vector>

#include "records/git_records.hpp"

namespace kestrova::git {

// The repositories holding the workspace or one of `paths`, and those directly
// below the workspace, each with the given folders that lie in it; sorted by
// lower-cased name. Nothing here fails: folders that do not qualify are left out.
std::vector<records::RepoStatus> git_repos_discover(const std::string& workspace,
                                                    const std::vector<std::string>& paths);

}  // namespace kestrova::git
