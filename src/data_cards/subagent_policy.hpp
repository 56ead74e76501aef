#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// What a consulting sub-agent may read and run: files under its folders and,
// for a database card, the engines' clients, reading only. Every request the
// policy does not fully understand is refused.
namespace kestrova::data_cards {

struct SubagentPolicy {
    std::filesystem::path working_folder;
    std::vector<std::string> read_roots;    // comparison forms
    std::vector<std::string> sqlite_files;  // comparison forms of the SQLite cards' files
    std::vector<std::string> client_files;  // comparison forms of the MySQL and Redis files
    // The aliases of the sub-agent's own PostgreSQL cards: psql may connect
    // only through "service=<alias>", so the stored password goes nowhere else.
    std::vector<std::string> pg_services;
    bool shell_allowed = false;
};

// The path made canonical, or for a path that does not exist, normalised and
// put under its nearest existing ancestor's canonical form; no trailing "/".
// Letter case is kept: Linux tells /srv/App from /srv/app.
std::string path_compare_form(const std::filesystem::path& path);

// The comparison form of the file a path names when a program opens it from
// `folder`: each existing step with its links resolved before the next "..",
// as the system walks it. Nothing when the path could name no file (a ".."
// past a missing folder, a step through a file, a relative path without a
// folder).
std::optional<std::string> path_resolved_form(const std::filesystem::path& path, const std::filesystem::path& folder);

struct ShellWords {
    std::vector<std::string> words;
    std::string program;  // the first word after its last "/"
};

// The words of a line as POSIX sh reads it once shell_line_safe holds:
// blanks split, single and double quotes are removed, an empty pair makes an
// empty word.
ShellWords shell_words_split(std::string_view line);

// A space or tab: what separates the words of a command line.
bool shell_blank(char c);

// No expansion, redirection, control or escape a POSIX shell would act on:
// outside quotes \ $ ` { } * ? [ ] ~ ( ) ! # ; & | < > and line breaks refuse,
// inside double quotes \ $ ` and !, and so does an open quote or a first word
// that assigns a variable. A control character other than tab and line feed
// refuses anywhere, quoted or not.
bool shell_line_safe(std::string_view line);

// The path, as written, names a generated client file: the extension, the
// parent folder's name, under <local data folder>/pg, and no ".." component.
bool client_file_path_ok(const std::string& path, std::string_view folder, std::string_view extension);

// Why the line, as the shell runs it in `folder` (the working folder when
// empty), may not run: a Portuguese sentence; nothing when it may.
std::optional<std::string> command_line_refusal(std::string_view line, const SubagentPolicy& policy,
                                                const std::filesystem::path& folder = {});
bool readonly_command_allowed(std::string_view line, const SubagentPolicy& policy,
                              const std::filesystem::path& folder = {});

// The decision on one approval request of the sub-agent's adapter: why it is
// refused, or nothing when it is allowed.
std::optional<std::string> subagent_permission_refusal(const nlohmann::json& tool_name, const nlohmann::json& input,
                                                       const SubagentPolicy& policy);
bool subagent_permission_allowed(const nlohmann::json& tool_name, const nlohmann::json& input,
                                 const SubagentPolicy& policy);

}  // namespace kestrova::data_cards
