#pragma once

#include "data_cards/subagent_policy.hpp"

// The consulting sub-agent's command lines, one rule per database client,
// judged on the line's shell words (shell_line_safe already holds), with the
// paths they name resolved in the folder the line runs in, and on the SQL
// tokens of every statement the client would run.
namespace kestrova::data_cards {

// psql "service=<alias>" -1 with at least one -c: each either SQL that only
// reads, or one of the meta-commands that describe (\d..., \l) or shape the
// output (\x).
bool postgres_line_allowed(const ShellWords& line, const SubagentPolicy& policy, const std::filesystem::path& folder);

// mysql or mariadb with a generated option file first and -e statements that
// only read.
bool mysql_line_allowed(const ShellWords& line, const SubagentPolicy& policy, const std::filesystem::path& folder);

// sqlite3 -safe -readonly on a card's file, each operand after it SQL that
// only reads or a dot-command that lists the schema or shapes the output.
bool sqlite_line_allowed(const ShellWords& line, const SubagentPolicy& policy, const std::filesystem::path& folder);

// node running the program's Redis script on a generated settings file.
bool redis_line_allowed(const ShellWords& line, const SubagentPolicy& policy, const std::filesystem::path& folder);

}  // namespace kestrova::data_cards
