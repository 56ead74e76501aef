#pragma once

#include <string>
#include <string_view>

#include "records/git_records.hpp"

// git_ai_undo: a series of AI commits taken back off the branch, every change
// kept in the working tree.
namespace kestrova::git {

// Throws GitError; the repository changes only when every check passed.
records::RepoStatus undo_ai_commits(const std::string& root, const std::string& base, const std::string& head);

// A full lower-case object id (40 or 64 hexadecimal digits).
bool full_object_id(std::string_view text);

}  // namespace kestrova::git
