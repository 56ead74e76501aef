#include "data_cards/client_line_rules.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "data_cards/database_client_search.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/redis_reads.hpp"
#include "data_cards/sql_reads.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::data_cards {

namespace {

namespace fs = std::filesystem;

template <class List, class Item>
bool contains(const List& list, const Item& item) {
    return std::ranges::find(list, item) != std::ranges::end(list);
}

// The client the line starts: its bare name (found on PATH by the shell) or
// exactly the path the program's own client search found, never another
// program that happens to carry the name.
bool client_word_ok(const std::string& word, const std::optional<std::string>& found, const fs::path& folder) {
    if (word.find('/') == std::string::npos) return true;
    return found && path_resolved_form(word, folder) == path_compare_form(*found);
}

// The path names one of the files of the list, seen from the line's folder.
bool listed_file(const std::string& path, const std::vector<std::string>& files, const fs::path& folder) {
    const auto form = path_resolved_form(path, folder);
    return form && contains(files, *form);
}

std::optional<std::string> node_found() {
    auto found = platform::find_exe_in_path("node");
    return found ? std::optional(found->string()) : std::nullopt;
}

// A text split at blanks; nullopt when it holds any other control character
// (a line break would start another command).
std::optional<std::vector<std::string_view>> blank_split(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && static_cast<unsigned char>(text[i]) < ' ' && !shell_blank(text[i])) return std::nullopt;
        const bool end = i == text.size() || shell_blank(text[i]);
        if (end && start != std::string_view::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!end && start == std::string_view::npos) {
            start = i;
        }
    }
    return pieces;
}

// A plain argument of a client command: a name or a pattern, nothing a client
// would expand (psql runs a backquoted argument in a shell, reads :variables).
bool plain_argument(std::string_view argument, std::string_view also) {
    return std::ranges::all_of(argument, [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80 ||
               also.find(c) != std::string_view::npos;
    });
}

// psql runs a -c that begins with "\" as one meta-command, its arguments
// expanded. Allowed: the \d family (describe), \l (databases) and \x
// (expanded output), with plain arguments.
bool psql_meta_allowed(std::string_view text) {
    const auto pieces = blank_split(text.substr(1));
    if (!pieces || pieces->empty()) return false;
    const std::string_view name = pieces->front();
    const std::span<const std::string_view> arguments(pieces->begin() + 1, pieces->end());
    if (name == "x")
        return arguments.empty() ||
               (arguments.size() == 1 && contains(std::array<std::string_view, 3>{"on", "off", "auto"}, arguments[0]));
    const bool describe = name.starts_with('d') && std::ranges::all_of(name, [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+';
                          });
    if (!describe && name != "l" && name != "l+") return false;
    return std::ranges::all_of(arguments,
                               [](std::string_view argument) { return plain_argument(argument, ".*?+-\""); });
}

// psql's options that only shape the output or the run, and those taking a
// value (c, the command, among them). Exact names only: getopt would take an
// abbreviation such as --hos for --host. Files, another server, user or
// database, variables and prompts refuse.
constexpr std::string_view kPsqlFlags = "AabeEHlnqStwxXV01z";
constexpr std::string_view kPsqlValued = "cFPRT";
struct LongOption {
    std::string_view name;
    char letter;  // its short letter when it takes a value, else 0
};
constexpr std::array<LongOption, 24> kPsqlLongOptions{{
    {"command", 'c'},
    {"pset", 'P'},
    {"field-separator", 'F'},
    {"record-separator", 'R'},
    {"table-attr", 'T'},
    {"echo-all", 0},
    {"echo-errors", 0},
    {"echo-queries", 0},
    {"echo-hidden", 0},
    {"no-readline", 0},
    {"single-transaction", 0},
    {"no-align", 0},
    {"csv", 0},
    {"html", 0},
    {"tuples-only", 0},
    {"expanded", 0},
    {"field-separator-zero", 0},
    {"record-separator-zero", 0},
    {"no-psqlrc", 0},
    {"quiet", 0},
    {"single-line", 0},
    {"no-password", 0},
    {"list", 0},
    {"version", 0},
}};

// A psql line read so far: its -c values, its other words, and the option
// whose value the next word is.
struct PsqlScan {
    std::vector<std::string> commands;
    std::vector<std::string> operands;
    char pending = 0;
    bool single_transaction = false;
};

bool psql_option(const std::string& word, PsqlScan& scan) {
    const auto take = [&](char letter, std::string value, bool given) {
        if (!given)
            scan.pending = letter;
        else if (letter == 'c')
            scan.commands.push_back(std::move(value));
    };
    if (word.starts_with("--")) {
        const auto eq = word.find('=');
        const std::string_view name = std::string_view(word).substr(2, eq == std::string::npos ? eq : eq - 2);
        const auto option = std::ranges::find(kPsqlLongOptions, name, &LongOption::name);
        if (option == kPsqlLongOptions.end()) return false;
        scan.single_transaction = scan.single_transaction || name == "single-transaction";
        if (option->letter)
            take(option->letter, eq == std::string::npos ? "" : word.substr(eq + 1), eq != std::string::npos);
        return option->letter || eq == std::string::npos;
    }
    for (std::size_t j = 1; j < word.size(); ++j) {
        scan.single_transaction = scan.single_transaction || word[j] == '1';
        if (kPsqlFlags.find(word[j]) != std::string_view::npos) continue;
        if (kPsqlValued.find(word[j]) == std::string_view::npos) return false;
        take(word[j], word.substr(j + 1), j + 1 < word.size());
        return true;
    }
    return true;
}

// Every SQL text reads only; else the verdict names the function that
// refuses one, when that is the reason.
template <class Texts>
LineVerdict all_sql_reads(const Texts& texts, SqlDialect dialect) {
    for (const auto& text : texts)
        if (auto check = sql_read_check(text, dialect); !check.reads) return {false, std::move(check.function)};
    return {true, {}};
}

}  // namespace

LineVerdict postgres_line_verdict(const ShellWords& line, const SubagentPolicy& policy, const fs::path& folder) {
    const auto& words = line.words;
    if (!client_word_ok(words[0], find_psql(), folder)) return {};
    PsqlScan scan;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (scan.pending) {
            if (scan.pending == 'c') scan.commands.push_back(word);
            scan.pending = 0;
        } else if (word.size() >= 2 && word[0] == '-') {
            if (!psql_option(word, scan)) return {};
        } else {
            scan.operands.push_back(word);
        }
    }
    // One connection word: a service of the sub-agent's own PostgreSQL cards.
    // Without a -c, psql would read its SQL from standard input. The whole run
    // is one transaction, read-only by the service's default, that no later
    // -c can find changed.
    if (scan.pending || scan.operands.size() != 1 || !scan.operands[0].starts_with("service=") ||
        !contains(policy.pg_services, scan.operands[0].substr(8)) || scan.commands.empty() || !scan.single_transaction)
        return {};
    for (const auto& command : scan.commands) {
        if (command.starts_with('\\')) {
            if (!psql_meta_allowed(command)) return {};
        } else if (auto check = sql_read_check(command, SqlDialect::postgres); !check.reads) {
            return {false, std::move(check.function)};
        }
    }
    return {true, {}};
}

LineVerdict mysql_line_verdict(const ShellWords& line, const SubagentPolicy& policy, const fs::path& folder) {
    const auto& words = line.words;
    if (!client_word_ok(words[0], find_mysql(), folder)) return {};
    constexpr std::string_view kFileOption = "--defaults-extra-file=";
    if (words.size() < 2 || !words[1].starts_with(kFileOption)) return {};
    const std::string file = words[1].substr(kFileOption.size());
    if (!client_file_path_ok(file, "mysql", "cnf") || !listed_file(file, policy.client_files, folder)) return {};
    constexpr std::array<std::string_view, 8> kFlags{"raw",     "batch",    "table",        "silent",
                                                     "verbose", "vertical", "column-names", "skip-column-names"};
    std::vector<std::string> statements;
    bool statement_next = false;
    bool database_seen = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (statement_next) {
            statements.push_back(word);
            statement_next = false;
        } else if (word.size() >= 2 && word.starts_with("--")) {
            const auto eq = word.find('=');
            const std::string name = word.substr(2, eq == std::string::npos ? eq : eq - 2);
            if (name == "execute") {
                if (eq == std::string::npos)
                    statement_next = true;
                else
                    statements.push_back(word.substr(eq + 1));
            } else if (!contains(kFlags, std::string_view(name))) {
                return {};
            }
        } else if (word == "-") {
            return {};
        } else if (!word.empty() && word[0] == '-') {
            for (std::size_t j = 1; j < word.size(); ++j) {
                if (std::string_view("BENerstv").find(word[j]) == std::string_view::npos) return {};
                if (word[j] == 'e') {
                    if (j + 1 != word.size()) return {};
                    statement_next = true;
                }
            }
        } else {
            if (database_seen) return {};
            database_seen = true;
        }
    }
    // Without -e, mysql would read its statements from standard input.
    if (statement_next || statements.empty()) return {};
    return all_sql_reads(statements, SqlDialect::mysql);
}

LineVerdict sqlite_reader_line_verdict(const ShellWords& line, const SubagentPolicy& policy, const fs::path& folder) {
    const auto& words = line.words;
    // A bare name would be looked up on PATH by the shell.
    if (words[0].find('/') == std::string::npos) return {};
    const auto reader = path_resolved_form(words[0], folder);
    if (!reader || *reader != path_compare_form(sqlite_reader_path())) return {};
    if (words.size() < 3 || !listed_file(words[1], policy.sqlite_files, folder)) return {};
    return all_sql_reads(std::span(words).subspan(2), SqlDialect::sqlite);
}

LineVerdict redis_line_verdict(const ShellWords& line, const SubagentPolicy& policy, const fs::path& folder) {
    const auto& words = line.words;
    if (!client_word_ok(words[0], node_found(), folder)) return {};
    if (words.size() < 4 || !listed_file(words[1], {path_compare_form(redis_script_path())}, folder) ||
        !client_file_path_ok(words[2], "redis", "json") || !listed_file(words[2], policy.client_files, folder) ||
        words[3].starts_with("-"))
        return {};
    auto verdict = redis_read_verdict(std::span(words).subspan(3));
    if (verdict.allowed) return {true, {}, {}};
    if (!verdict.reason.empty()) return {false, {}, std::move(verdict.reason)};
    return {false, std::move(verdict.command), {}};
}

}  // namespace kestrova::data_cards
