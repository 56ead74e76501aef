#pragma once

#include "data_cards/subagent_policy.hpp"

// The consulting sub-agent's command lines, one rule per database client,
// judged on the line's shell words (shell_line_safe already holds), with the
// paths they name resolved in the folder the line runs in, and on the SQL
// tokens of every statement the client would run.
namespace kestrova::data_cards {

// A rule's answer on a line: allowed, or refused, for the rule's own reason,
// because of the SQL function or Redis command it names, or for a reason of
// its own that says what to run instead.
struct LineVerdict {
    bool allowed = false;
    std::string refused_name;
    std::string reason;
};

// psql "service=<alias>" -1 with at least one -c: each either SQL that only
// reads, or one of the meta-commands that describe (\d..., \l) or shape the
// output (\x).
LineVerdict postgres_line_verdict(const ShellWords& line, const SubagentPolicy& policy,
                                  const std::filesystem::path& folder);

// mysql or mariadb with a generated option file first and -e statements that
// only read.
LineVerdict mysql_line_verdict(const ShellWords& line, const SubagentPolicy& policy,
                               const std::filesystem::path& folder);

// The program's SQLite reader, by the path the program found it at, on a
// card's file, each operand after it SQL that only reads.
LineVerdict sqlite_reader_line_verdict(const ShellWords& line, const SubagentPolicy& policy,
                                       const std::filesystem::path& folder);

// node running the program's Redis script on a generated settings file and
// one of the Redis commands that only read and end by themselves (no script,
// no blocking, no server or connection command).
LineVerdict redis_line_verdict(const ShellWords& line, const SubagentPolicy& policy,
                               const std::filesystem::path& folder);

}  // namespace kestrova::data_cards
