#include "data_cards/subagent_policy.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "data_cards/client_line_rules.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::data_cards {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A byte that a client or engine may read differently from this policy (a
// carriage return ends a PostgreSQL comment, a 0x01 may open a MySQL one):
// every control character but the tab and the line feed.
bool control_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < ' ' && c != '\t' && c != '\n') || u == 0x7f;
}

// Why a request is refused, told to the sub-agent so that it can do better.
constexpr std::string_view kToolRefused =
    "Recusado pelo Kestrova: o sub-agente de consulta só lê e não usa esta ferramenta.";
constexpr std::string_view kPathRefused =
    "Recusado pelo Kestrova: o caminho fica fora das pastas que este sub-agente pode ler.";
constexpr std::string_view kNoLine =
    "Recusado pelo Kestrova: o pedido não traz uma linha de comando nem uma pasta válida para ela.";
constexpr std::string_view kControlRefused =
    "Recusado pelo Kestrova: a linha tem um caractere de controle (só tabulação e quebra de linha passam, mesmo "
    "entre aspas).";
constexpr std::string_view kShellRefused =
    "Recusado pelo Kestrova: a linha usa sintaxe do shell (pipe, redirecionamento, ;, &, $, crase, curinga, escape "
    "ou variável antes do comando); rode um comando só, com o SQL entre aspas simples.";
constexpr std::string_view kProgramRefused =
    "Recusado pelo Kestrova: o sub-agente de consulta só roda psql, mysql ou mariadb, o leitor de SQLite e o script de "
    "Redis do Kestrova.";
constexpr std::string_view kPsqlLineRefused =
    "Recusado pelo Kestrova: o psql só roda como psql \"service=<apelido>\" -1 -c \"...\", com o serviço de um card "
    "deste sub-agente e SQL que só lê (sem controle de transação nem EXPLAIN ANALYZE, e só com funções conhecidas por "
    "apenas ler).";
constexpr std::string_view kMysqlLineRefused =
    "Recusado pelo Kestrova: o mysql só roda com o --defaults-extra-file gerado logo depois do programa e -e com SQL "
    "que só lê, sem comandos de barra invertida do cliente nem comentários executáveis ou de dicas.";
constexpr std::string_view kSqliteLineRefused =
    "Recusado pelo Kestrova: o SQLite só é lido pelo leitor do Kestrova (kestrova-sqlite-read), pelo caminho completo "
    "que as instruções dão, com o arquivo de um card deste sub-agente e SQL que só lê; o sqlite3 não roda aqui.";
constexpr std::string_view kRedisLineRefused =
    "Recusado pelo Kestrova: o Redis só passa pelo script do Kestrova com o arquivo gerado do card e um comando de "
    "leitura, sem opções.";

// Why a line that calls a function or a command outside the reads is refused.
std::string function_refused(std::string_view function) {
    return "Recusado pelo Kestrova: a função " + std::string(function) +
           " não está entre as que o sub-agente de consulta pode chamar; só passam funções conhecidas por apenas ler "
           "(agregação, texto, datas, números, JSON, arrays, conversões e as de leitura do catálogo).";
}
std::string redis_command_refused(std::string_view command) {
    return "Recusado pelo Kestrova: o comando " + std::string(command) +
           " do Redis não está entre os de leitura que o sub-agente de consulta pode rodar (scripts como EVAL_RO e "
           "FCALL_RO, comandos que bloqueiam e os que escrevem ou mexem no servidor ficam de fora).";
}

// A name told back to the sub-agent, kept short: it is the line's own text.
std::string shown_name(std::string_view name) {
    constexpr std::size_t kShownBytes = 80;
    const std::string text = utf8_lossy(name);
    return text.substr(0, utf8_floor(text, kShownBytes));
}

std::string_view trim_blanks(std::string_view line) {
    while (!line.empty() && shell_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && shell_blank(line.back())) line.remove_suffix(1);
    return line;
}

// A path a read request names; a pattern is a Glob's, whose "**" segments
// only walk down.
struct RequestPath {
    std::string text;
    bool pattern = false;
};

std::vector<RequestPath> request_paths(const std::string& tool, const json& input) {
    std::vector<RequestPath> paths;
    const auto add = [&](const json& value, bool pattern) {
        if (!value.is_string()) return;
        const auto& text = value.get_ref<const std::string&>();
        if (text.find_first_not_of(" \t\r\n\f\v") != std::string::npos) paths.push_back({text, pattern});
    };
    if (!input.is_object()) return paths;
    for (const char* key : {"file_path", "filePath", "path", "notebook_path"})
        if (input.contains(key)) add(input[key], false);
    if ((tool == "Glob" || tool == "glob") && input.contains("pattern")) add(input["pattern"], true);
    if (input.contains("patterns") && input["patterns"].is_array())
        for (const auto& item : input["patterns"]) add(item, true);
    return paths;
}

// The folder or file a read reaches before any glob, normalised lexically
// and joined onto the working folder. Nothing when the path could lead
// elsewhere: a ".." segment (also one a brace could spell), a leading "~"
// that a tool may expand to the home folder, or a glob character before the
// last segment (a whole "**" segment of a pattern excepted).
std::optional<fs::path> fixed_part(const RequestPath& path, const fs::path& working_folder) {
    const std::string& text = path.text;
    if (text.starts_with('~') || (!text.starts_with('/') && working_folder.empty())) return std::nullopt;
    std::vector<std::string_view> segments;
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find('/', start), text.size());
        if (end > start) segments.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    fs::path fixed = text.starts_with('/') ? fs::path("/") : working_folder;
    bool globbed = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string_view segment = segments[i];
        const bool glob = segment.find_first_of("*?[]{}") != std::string_view::npos;
        if (segment == ".." || (glob && segment.find("..") != std::string_view::npos)) return std::nullopt;
        if (glob && i + 1 < segments.size() && !(path.pattern && segment == "**")) return std::nullopt;
        globbed = globbed || glob;
        if (!globbed) fixed /= segment;
    }
    return fixed.lexically_normal();
}

bool read_allowed(const std::string& tool, const json& input, const SubagentPolicy& policy) {
    return std::ranges::all_of(request_paths(tool, input), [&](const RequestPath& path) {
        const auto fixed = fixed_part(path, policy.working_folder);
        if (!fixed) return false;
        const std::string form = path_compare_form(*fixed);
        return std::ranges::any_of(policy.read_roots, [&](const std::string& root) {
            return form == root || (form.size() > root.size() && form.starts_with(root) && form[root.size()] == '/');
        });
    });
}

// The folder a command runs in: the one the request names (Codex's "cwd",
// OpenCode's "workdir"), else the working folder. Nothing for a name that is
// not a text.
std::optional<fs::path> run_folder(const json& input, const fs::path& working_folder) {
    fs::path folder = working_folder;
    for (const char* key : {"cwd", "workdir"}) {
        if (!input.is_object() || !input.contains(key) || input[key].is_null()) continue;
        if (!input[key].is_string()) return std::nullopt;
        const auto& named = input[key].get_ref<const std::string&>();
        if (!named.empty()) folder = working_folder / named;
    }
    return folder;
}

std::optional<std::string> command_refusal(const json& input, const SubagentPolicy& policy) {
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
    const auto folder = run_folder(input, policy.working_folder);
    if (!folder || lines.empty()) return std::string(kNoLine);
    for (const auto& line : lines)
        if (auto refusal = command_line_refusal(line, policy, *folder)) return refusal;
    return std::nullopt;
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

std::optional<std::string> path_resolved_form(const fs::path& path, const fs::path& folder) {
    const fs::path full = path.is_absolute() ? path : folder / path;
    if (!full.is_absolute()) return std::nullopt;
    fs::path reached = "/";
    bool missing = false;
    std::error_code ec;
    for (const auto& part : full.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (missing) return std::nullopt;  // the system finds nothing past a missing folder
            reached = reached.parent_path();
            continue;
        }
        if (!missing && !fs::is_directory(reached, ec)) return std::nullopt;
        reached /= part;
        if (missing) continue;
        if (!fs::exists(fs::symlink_status(reached, ec))) {
            missing = true;
            continue;
        }
        reached = fs::canonical(reached, ec);
        if (ec) return std::nullopt;
    }
    std::string text = reached.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool shell_blank(char c) { return c == ' ' || c == '\t'; }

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
        } else if (shell_blank(c)) {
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
        if (control_byte(c)) return false;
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
        } else if (shell_blank(c)) {
            first_word = false;
        } else if (c == '=' && first_word) {
            return false;  // NAME=value before a command sets its environment
        }
    }
    return quote == 0;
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

std::optional<std::string> command_line_refusal(std::string_view line, const SubagentPolicy& policy,
                                                const fs::path& folder) {
    if (std::ranges::any_of(line, control_byte)) return std::string(kControlRefused);
    if (!shell_line_safe(line)) return std::string(kShellRefused);
    const ShellWords split = shell_words_split(line);
    const fs::path& run_folder = folder.empty() ? policy.working_folder : folder;
    const auto refused_unless = [](const LineVerdict& verdict, std::string_view reason, auto named) {
        if (verdict.allowed) return std::optional<std::string>();
        if (!verdict.reason.empty()) return std::optional<std::string>(verdict.reason);
        if (!verdict.refused_name.empty()) return std::optional<std::string>(named(shown_name(verdict.refused_name)));
        return std::optional<std::string>(reason);
    };
    if (split.program == "psql")
        return refused_unless(postgres_line_verdict(split, policy, run_folder), kPsqlLineRefused, function_refused);
    if (split.program == "mysql" || split.program == "mariadb")
        return refused_unless(mysql_line_verdict(split, policy, run_folder), kMysqlLineRefused, function_refused);
    // The sqlite3 shell reaches files through its own functions and tables
    // (fsdir, readfile, ...): a consultant reads SQLite through the reader.
    if (split.program == "sqlite3") return std::string(kSqliteLineRefused);
    if (split.program == "kestrova-sqlite-read")
        return refused_unless(sqlite_reader_line_verdict(split, policy, run_folder), kSqliteLineRefused,
                              function_refused);
    if (split.program == "node")
        return refused_unless(redis_line_verdict(split, policy, run_folder), kRedisLineRefused, redis_command_refused);
    return std::string(kProgramRefused);
}

bool readonly_command_allowed(std::string_view line, const SubagentPolicy& policy, const fs::path& folder) {
    return !command_line_refusal(line, policy, folder);
}

std::optional<std::string> subagent_permission_refusal(const json& tool_name, const json& input,
                                                       const SubagentPolicy& policy) {
    if (!tool_name.is_string()) return std::string(kToolRefused);
    const auto& tool = tool_name.get_ref<const std::string&>();
    constexpr std::array<std::string_view, 7> kReadTools{"Read", "Grep", "Glob", "read", "grep", "glob", "list"};
    if (std::ranges::find(kReadTools, std::string_view(tool)) != kReadTools.end())
        return read_allowed(tool, input, policy) ? std::nullopt : std::optional<std::string>(kPathRefused);
    if (policy.shell_allowed && (tool == "Bash" || tool == "bash" || tool == "item/commandExecution/requestApproval"))
        return command_refusal(input, policy);
    return std::string(kToolRefused);
}

bool subagent_permission_allowed(const json& tool_name, const json& input, const SubagentPolicy& policy) {
    return !subagent_permission_refusal(tool_name, input, policy);
}

}  // namespace kestrova::data_cards
