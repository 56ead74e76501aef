#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Claude Code keeps each conversation as a file of its account folder's
// project folder; before an instance's earlier conversations are listed, the
// ones held under its other account folders are copied into the current one.
namespace kestrova::accounts {

// Claude Code's project folder name for a working folder on Linux: every
// UTF-16 unit that is not an ASCII letter or digit becomes "-"; a name longer
// than 200 is cut there and followed by "-" and a hash of the folder.
std::string claude_project_slug(std::string_view folder);

// Whether the text is a UUID in one of its four text forms (32 digits,
// hyphenated, braced, "urn:uuid:"), letters in either case.
bool uuid_text(std::string_view text);

// Copies the conversation files (<uuid>.jsonl) of the working folder's
// project and their companion folders from each listed account folder into
// the current one, when the copy there is missing or older; each file is
// written beside its target first and then renamed over it. Only regular
// files are copied and no link is ever followed, read or written through.
// Returns the number of conversation files copied; nothing for a tool other
// than "claude" or an empty folder. Never fails.
std::size_t claude_sessions_gather(std::string_view tool, const std::string& cwd,
                                   const std::vector<std::string>& folders, const std::string& current);

}  // namespace kestrova::accounts
