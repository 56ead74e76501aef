#pragma once

#include <string>
#include <string_view>

// Usage-limit and lost-login phrases in what Claude Code and Codex print.
namespace kestrova::accounts {

// Plain text of a coordinated session (an adapter's error or reply), matched
// after lower-casing; nothing else is normalised.
bool is_auth_failure_text(std::string_view text);
bool is_usage_limit_text(std::string_view text);

// What the user reads, in place of the tool's own words, when a tool says it
// has no login: "O Claude Code não está conectado a uma conta. …". The
// interface knows it by its first words and offers Contas beside it.
std::string login_required_text(std::string_view tool);

enum class TerminalSignal { none, usage_limit, login_failure };

// Raw terminal output (the rolling tail of a terminal): escape sequences go,
// the rest is squashed to lower-case letters and digits before matching. A
// lost login wins over a usage limit.
TerminalSignal terminal_text_account_signal(std::string_view text);

}  // namespace kestrova::accounts
