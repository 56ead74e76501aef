#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/git_records.hpp"

// git_ai_commit: the reviewed commits created in order, each with exactly its
// files, once a fresh snapshot proves the working tree is the analysed one;
// then the push when asked.
namespace kestrova::git {

struct KeptCommit {
    std::string message;  // cleaned
    std::vector<std::string> files;
};

// Throws GitError for a refusal before any commit; a failing commit or push is
// told in the outcome's `error`.
records::CommitOutcome ai_commit_create(const std::string& root, const std::string& fingerprint,
                                        const std::vector<records::CommitInput>& commits, bool push);

// Stages exactly the commit's files (and a rename's old path) and commits;
// the new HEAD id. Throws GitError with the reason.
std::string ai_commit_one(const std::filesystem::path& top, const KeptCommit& commit,
                          const std::map<std::string, std::string>& renamed_from);

// The index back to HEAD's content, or emptied without commits. Throws GitError.
void index_reset_to_head(const std::filesystem::path& top, const std::optional<std::string>& head);

}  // namespace kestrova::git
