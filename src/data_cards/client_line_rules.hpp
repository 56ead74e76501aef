#pragma once

#include "data_cards/subagent_policy.hpp"

// The consulting sub-agent's command lines, one rule per database client,
// judged on the line's shell words (shell_line_safe already holds) and on the
// SQL tokens of every statement the client would run.
namespace kestrova::data_cards {

// psql "service=<alias>" with at least one -c: each either SQL that only
// reads, or one of the meta-commands that describe (\d..., \l) or shape the
// output (\x).
bool postgres_line_allowed(const ShellWords& line, const SubagentPolicy& policy);

// mysql or mariadb with a generated option file first and -e statements that
// only read.
bool mysql_line_allowed(const ShellWords& line, const SubagentPolicy& policy);

// sqlite3 -safe -readonly on a card's file, each operand after it SQL that
// only reads or a dot-command that lists the schema or shapes the output.
bool sqlite_line_allowed(const ShellWords& line, const SubagentPolicy& policy);

// node running the program's Redis script on a generated settings file.
bool redis_line_allowed(const ShellWords& line, const SubagentPolicy& policy);

}  // namespace kestrova::data_cards
