#include "data_cards/subagent_policy.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "data_cards/database_client_search.hpp"
#include "data_cards/database_folders.hpp"
#include "platform/data_folders.hpp"
#include "platform/exe_lookup.hpp"

namespace kestrova::data_cards {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view line) {
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return out;
}

template <class List, class Item>
bool contains(const List& list, const Item& item) {
    return std::ranges::find(list, item) != std::ranges::end(list);
}

bool any_word_in(const std::vector<std::string>& words, std::initializer_list<std::string_view> refused) {
    return std::ranges::any_of(words,
                               [&](const std::string& w) { return std::ranges::find(refused, w) != refused.end(); });
}

// Runs of blanks made one space, so "read   write" is found as "read write".
std::string blanks_collapsed(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (space) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// The client the line starts: its bare name (found on PATH by the shell) or
// exactly the path the program's own client search found, never another
// program that happens to carry the name.
bool client_word_ok(const std::string& word, const std::optional<std::string>& found) {
    if (word.find('/') == std::string::npos) return true;
    return found && path_compare_form(word) == path_compare_form(*found);
}

std::optional<std::string> node_found() {
    auto found = platform::find_exe_in_path("node");
    return found ? std::optional(found->string()) : std::nullopt;
}

// psql's long options that neither connect, nor read or write files; those
// that take the next word as their value are marked. Exact names only:
// getopt would take an abbreviation such as --hos for --host.
struct LongOption {
    std::string_view name;
    bool value;
};
constexpr std::array<LongOption, 27> kPsqlLongOptions{{
    {"command", true},
    {"set", true},
    {"variable", true},
    {"pset", true},
    {"field-separator", true},
    {"record-separator", true},
    {"table-attr", true},
    {"echo-all", false},
    {"echo-errors", false},
    {"echo-queries", false},
    {"echo-hidden", false},
    {"no-readline", false},
    {"single-transaction", false},
    {"no-align", false},
    {"csv", false},
    {"html", false},
    {"tuples-only", false},
    {"expanded", false},
    {"field-separator-zero", false},
    {"record-separator-zero", false},
    {"no-psqlrc", false},
    {"quiet", false},
    {"single-step", false},
    {"single-line", false},
    {"no-password", false},
    {"version", false},
    {"help", false},
}};

bool postgres_allowed(const ShellWords& split, std::string_view line, const SubagentPolicy& policy) {
    const auto& words = split.words;
    if (!client_word_ok(words[0], find_psql())) return false;
    std::vector<std::string> operands;
    bool value_next = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (value_next) {
            value_next = false;
            continue;
        }
        if (word.size() >= 2 && word.starts_with("--")) {
            const auto eq = word.find('=');
            const std::string_view name = std::string_view(word).substr(2, eq == std::string::npos ? eq : eq - 2);
            const auto option = std::ranges::find(kPsqlLongOptions, name, &LongOption::name);
            if (option == kPsqlLongOptions.end()) return false;
            value_next = option->value && eq == std::string::npos;
        } else if (word.size() >= 2 && word[0] == '-') {
            for (std::size_t j = 1; j < word.size(); ++j) {
                const char c = word[j];
                // Files, and every way to name another server or user.
                if (std::string_view("foLhpUd").find(c) != std::string_view::npos) return false;
                if (std::string_view("cFPRTv").find(c) != std::string_view::npos) {
                    value_next = j + 1 == word.size();
                    break;
                }
            }
        } else {
            operands.push_back(word);
        }
    }
    // One connection word: a service of the sub-agent's own PostgreSQL cards.
    if (value_next || operands.size() != 1 || !operands[0].starts_with("service=") ||
        !contains(policy.pg_services, operands[0].substr(8)))
        return false;
    const std::string lower = ascii_lower(line);
    // \c would reconnect elsewhere with the stored password, \e opens an
    // editor, \s writes the history.
    for (std::string_view meta :
         {"\\!", "\\o", "\\w", "\\copy", "\\i", "\\ir", "\\setenv", "\\lo_", "\\c", "\\e", "\\s"})
        if (lower.find(meta) != std::string::npos) return false;
    for (auto at = lower.find("\\g"); at != std::string::npos; at = lower.find("\\g", at + 2)) {
        std::size_t next = at + 2;
        if (next < lower.size() && lower[next] == 'x') ++next;
        if (next >= lower.size()) continue;
        if (!blank(lower[next]) && lower[next] != '|') continue;
        const std::string_view rest = trim_blanks(std::string_view(lower).substr(next));
        if (!rest.empty() && std::string_view("\"';\\").find(rest[0]) == std::string_view::npos) return false;
    }
    if (policy.read_only_guard) {
        const std::string joined = blanks_collapsed(lower);
        for (std::string_view refused : {"read write", "read_only", "set_config", "execute", "u&", "reset "})
            if (joined.find(refused) != std::string::npos) return false;
    }
    return true;
}

bool mysql_allowed(const ShellWords& split, const SubagentPolicy& policy) {
    const auto& words = split.words;
    if (!client_word_ok(words[0], find_mysql())) return false;
    constexpr std::string_view kFileOption = "--defaults-extra-file=";
    if (words.size() < 2 || !words[1].starts_with(kFileOption)) return false;
    const std::string file = words[1].substr(kFileOption.size());
    if (!client_file_path_ok(file, "mysql", "cnf") || !contains(policy.client_files, path_compare_form(file)))
        return false;
    std::vector<std::string> statements;
    bool statement_next = false;
    bool database_seen = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (statement_next) {
            statements.push_back(ascii_lower(word));
            statement_next = false;
        } else if (word.size() >= 2 && word.starts_with("--")) {
            const auto eq = word.find('=');
            const std::string name = word.substr(2, eq == std::string::npos ? eq : eq - 2);
            if (name == "execute") {
                if (eq == std::string::npos)
                    statement_next = true;
                else
                    statements.push_back(ascii_lower(word.substr(eq + 1)));
            } else if (!contains(std::array<std::string_view, 8>{"raw", "batch", "table", "silent", "verbose",
                                                                 "vertical", "column-names", "skip-column-names"},
                                 std::string_view(name))) {
                return false;
            }
        } else if (word == "-") {
            return false;
        } else if (!word.empty() && word[0] == '-') {
            for (std::size_t j = 1; j < word.size(); ++j) {
                if (std::string_view("BENerstv").find(word[j]) == std::string_view::npos) return false;
                if (word[j] == 'e') {
                    if (j + 1 != word.size()) return false;
                    statement_next = true;
                }
            }
        } else {
            if (database_seen) return false;
            database_seen = true;
        }
    }
    if (statement_next || statements.empty()) return false;
    std::string joined;
    for (const auto& statement : statements) joined += (joined.empty() ? "" : "\n") + statement;
    for (auto at = joined.find('\\'); at != std::string::npos; at = joined.find('\\', at + 1))
        if (at + 1 == joined.size() || joined[at + 1] != 'g') return false;
    // connect and ssl_session_data_print are client commands too: the first
    // would take the stored password to another server, the second writes a file.
    const auto words_of = sql_words(joined);
    if (any_word_in(words_of, {"system", "source", "tee", "pager", "edit", "outfile", "dumpfile", "load_file", "infile",
                               "plugin", "local_infile", "connect", "ssl_session_data_print"}))
        return false;
    if (policy.read_only_guard && (blanks_collapsed(joined).find("read write") != std::string::npos ||
                                   any_word_in(words_of, {"prepare", "execute", "set"})))
        return false;
    return true;
}

bool sqlite_allowed(const ShellWords& split, const SubagentPolicy& policy) {
    const auto& words = split.words;
    if (!client_word_ok(words[0], find_db_client("sqlite3", kSqliteCandidates))) return false;
    constexpr std::array<std::string_view, 17> kOptions{"csv",    "box",    "safe",     "json",     "line",    "list",
                                                        "bail",   "tabs",   "html",     "table",    "batch",   "quote",
                                                        "header", "column", "readonly", "noheader", "markdown"};
    bool safe = false;
    bool readonly = false;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!word.empty() && word[0] == '-') {
            const std::string name = word.substr(
                word.find_first_not_of('-') == std::string::npos ? word.size() : word.find_first_not_of('-'));
            if (!contains(kOptions, std::string_view(name))) return false;
            safe = safe || name == "safe";
            readonly = readonly || name == "readonly";
        } else {
            operands.push_back(word);
        }
    }
    if (operands.empty()) return false;
    const std::string file = path_compare_form(operands[0]);
    const auto card = std::ranges::find(policy.sqlite_files, file, &SqliteFile::path);
    if (card == policy.sqlite_files.end()) return false;
    if (!safe || operands.size() < 2 || !(readonly || card->write)) return false;
    std::string sql;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        if (trim_blanks(operands[i]).starts_with(".")) return false;
        sql += (i > 1 ? " " : "") + operands[i];
    }
    return !any_word_in(sql_words(sql), {"attach", "detach", "load_extension", "readfile", "writefile", "edit",
                                         "fts3_tokenizer", "vacuum"});
}

bool redis_allowed(const ShellWords& split, const SubagentPolicy& policy) {
    const auto& words = split.words;
    if (!client_word_ok(words[0], node_found())) return false;
    return words.size() >= 4 && path_compare_form(words[1]) == path_compare_form(redis_script_path()) &&
           client_file_path_ok(words[2], "redis", "json") &&
           contains(policy.client_files, path_compare_form(words[2])) && !words[3].starts_with("-");
}

// The paths a read request names.
std::vector<std::string> request_paths(const std::string& tool, const json& input) {
    std::vector<std::string> paths;
    const auto add = [&](const json& value) {
        if (!value.is_string()) return;
        const auto& text = value.get_ref<const std::string&>();
        if (text.find_first_not_of(" \t\r\n\f\v") != std::string::npos) paths.push_back(text);
    };
    if (!input.is_object()) return paths;
    for (const char* key : {"file_path", "filePath", "path", "notebook_path"})
        if (input.contains(key)) add(input[key]);
    if ((tool == "Glob" || tool == "glob") && input.contains("pattern")) add(input["pattern"]);
    if (input.contains("patterns") && input["patterns"].is_array())
        for (const auto& item : input["patterns"]) add(item);
    return paths;
}

bool read_allowed(const std::string& tool, const json& input, const SubagentPolicy& policy) {
    for (const auto& path : request_paths(tool, input)) {
        const std::string fixed = path.substr(0, path.find_first_of("[{?*"));
        const fs::path full = fixed.starts_with("/") ? fs::path(fixed) : policy.working_folder / fixed;
        const std::string form = path_compare_form(full);
        const bool inside = std::ranges::any_of(policy.read_roots, [&](const std::string& root) {
            return form == root || (form.size() > root.size() && form.starts_with(root) && form[root.size()] == '/');
        });
        if (!inside) return false;
    }
    return true;
}

bool command_allowed(const json& input, const SubagentPolicy& policy) {
    std::vector<std::string> lines;
    const json command = input.is_object() && input.contains("command") ? input["command"] : json();
    if (command.is_string()) {
        lines.push_back(command.get<std::string>());
    } else if (command.is_array()) {
        std::string line;
        for (const auto& item : command)
            if (item.is_string()) line += (line.empty() ? "" : " ") + item.get<std::string>();
        lines.push_back(line);
    } else if (input.is_object() && input.contains("patterns") && input["patterns"].is_array()) {
        for (const auto& item : input["patterns"])
            if (item.is_string()) lines.push_back(item.get<std::string>());
    }
    return !lines.empty() &&
           std::ranges::all_of(lines, [&](const std::string& line) { return readonly_command_allowed(line, policy); });
}

}  // namespace

std::string path_compare_form(const fs::path& path) {
    std::error_code ec;
    fs::path form = fs::exists(path, ec) ? fs::canonical(path, ec) : fs::path();
    if (form.empty()) form = fs::weakly_canonical(path.lexically_normal(), ec);
    if (ec) form = path.lexically_normal();
    std::string text = form.string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

ShellWords shell_words_split(std::string_view line) {
    line = trim_blanks(line);
    ShellWords split;
    std::optional<std::string> word;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                *word += c;
        } else if (blank(c)) {
            if (word) split.words.push_back(std::move(*word));
            word.reset();
        } else {
            if (!word) word.emplace();
            if (c == '\'' || c == '"')
                quote = c;
            else
                *word += c;
        }
    }
    if (word) split.words.push_back(std::move(*word));
    if (!split.words.empty()) split.program = split.words[0].substr(split.words[0].rfind('/') + 1);
    return split;
}

bool shell_line_safe(std::string_view line) {
    line = trim_blanks(line);
    char quote = 0;
    bool first_word = true;
    for (char c : line) {
        if (quote == '\'') {
            if (c == '\'') quote = 0;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (std::string_view("\\$`!").find(c) != std::string_view::npos)
                return false;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (std::string_view("\\$`{}*?[]~()!#;&|<>\n\r").find(c) != std::string_view::npos) {
            return false;
        } else if (blank(c)) {
            first_word = false;
        } else if (c == '=' && first_word) {
            return false;  // NAME=value before a command sets its environment
        }
    }
    return quote == 0;
}

std::vector<std::string> sql_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_') {
            word += c;
        } else if (u >= 'A' && u <= 'Z') {
            word += static_cast<char>(u + 32);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool client_file_path_ok(const std::string& path, std::string_view folder, std::string_view extension) {
    const fs::path file(path);
    if (file.extension() != "." + std::string(extension) || file.parent_path().filename() != folder) return false;
    if (std::ranges::any_of(file, [](const fs::path& part) { return part == ".."; })) return false;
    fs::path pg;
    try {
        pg = platform::local_data_dir() / "pg";
    } catch (const std::exception&) {
        return false;
    }
    auto it = file.begin();
    for (const auto& part : pg) {
        if (it == file.end() || *it != part) return false;
        ++it;
    }
    return it != file.end();
}

bool readonly_command_allowed(std::string_view line, const SubagentPolicy& policy) {
    if (!shell_line_safe(line)) return false;
    const ShellWords split = shell_words_split(line);
    if (split.words.empty()) return false;
    if (split.program == "psql") return postgres_allowed(split, line, policy);
    if (split.program == "mysql" || split.program == "mariadb") return mysql_allowed(split, policy);
    if (split.program == "sqlite3") return sqlite_allowed(split, policy);
    if (split.program == "node") return redis_allowed(split, policy);
    return false;
}

bool subagent_permission_allowed(const json& tool_name, const json& input, const SubagentPolicy& policy) {
    if (!tool_name.is_string()) return false;
    const auto& tool = tool_name.get_ref<const std::string&>();
    constexpr std::array<std::string_view, 7> kReadTools{"Read", "Grep", "Glob", "read", "grep", "glob", "list"};
    if (contains(kReadTools, std::string_view(tool))) return read_allowed(tool, input, policy);
    if (policy.shell_allowed && (tool == "Bash" || tool == "bash" || tool == "item/commandExecution/requestApproval"))
        return command_allowed(input, policy);
    return false;
}

}  // namespace kestrova::data_cards
