#pragma once

#include <string>
#include <string_view>

// Moving an instance to another account keeps its conversation: the
// conversation's files are copied into the new account folder first.
namespace kestrova::accounts {

// Copies the conversation `id` of Claude Code or Codex from one account folder
// into another ("" is the tool's default folder), under the same project or
// session subfolders; whether all of it was copied. An empty id, one with
// "/", "\" or "..", two spellings of one folder or any failure answer false.
bool account_carry_session(std::string_view tool, const std::string& id, const std::string& from,
                           const std::string& to);

}  // namespace kestrova::accounts
