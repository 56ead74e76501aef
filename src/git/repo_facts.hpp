#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The small questions the pull-request work asks of a repository. Only
// require_toplevel fails; the others read a git failure as a neutral answer.
namespace kestrova::git {

// The top folder, or GitError("A pasta não está num repositório Git.").
std::filesystem::path require_toplevel(const std::filesystem::path& folder);
bool has_origin_remote(const std::filesystem::path& folder);
bool remote_branch_exists(const std::filesystem::path& folder, const std::string& branch);
// Empty on a detached HEAD or a failure.
std::string current_branch(const std::filesystem::path& folder);
std::string default_branch(const std::filesystem::path& folder);
std::string base_ref_for(const std::filesystem::path& folder, const std::string& base);
// `git rev-list --count <base>..<head>`; 0 on any failure.
std::uint32_t rev_list_count(const std::filesystem::path& folder, const std::string& base,
                             const std::string& head = "HEAD");
std::uint32_t changed_entry_count(const std::filesystem::path& folder);

// An unsigned 32-bit decimal count, one leading "+" allowed; 0 otherwise.
std::uint32_t count_of(std::string_view text);

}  // namespace kestrova::git
