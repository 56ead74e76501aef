#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/git_records.hpp"

// An AI's answer turned into the commits the review shows: the JSON cut out of
// whatever surrounds it, messages cleaned of attribution lines, file names
// mapped onto the changed files, every changed file in exactly one commit.
namespace kestrova::git {

// Maps a name the AI may use (a path, or a rename's old path) to the path.
using PlanAliases = std::map<std::string, std::string, std::less<>>;

// Throws GitError when no JSON plan can be read.
std::vector<records::RawCommit> validate_plan(std::string_view answer, const std::vector<records::PlanFile>& files);

std::string normalize_plan_path(std::string_view name);

// The commit's files among the changed ones, each taken at most once overall.
std::vector<std::string> plan_commit_files(const std::vector<std::string>& names, const PlanAliases& aliases,
                                           std::set<std::string>& taken);

std::vector<std::string> unassigned_files(const std::vector<records::PlanFile>& files,
                                          const std::set<std::string>& taken);

// Drops co-author, "generated with" and robot-face lines; trims the result.
std::string clean_commit_message(std::string_view text);

}  // namespace kestrova::git
