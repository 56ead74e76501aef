/*
 * Turns a terminal request into a command line, environment and working folder, and has the result
 * spawned. The program enters argv first and later steps append to it, so the order of the calls
 * is the order of the arguments. Environment changes go through two helpers that let the later
 * call win. A terminal that can change accounts is also given a watcher on its output, and shares
 * its flags with the rotation that the watcher may start; the others are spawned without one.
 * Either way the terminal's connection files are cleared when its program ends.
 */
#include "terminals/terminal_launch.hpp"

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/tool_programs.hpp"
#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"
#include "base/uuid.hpp"
#include "platform/path_component.hpp"
#include "terminals/model_effort.hpp"
#include "terminals/terminal_account_watch.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_spawn.hpp"

namespace kestrova::terminals {

namespace {

using platform::ProcessSpec;

constexpr std::size_t kMaxIdBytes = 100;
constexpr std::size_t kMaxStartupBytes = 32000;
constexpr std::size_t kRotationPoolSize = 2;
// Two lines: the current folder (%~) in one colour, then the arrow in another, with the input
// after it. %f ends a colour.
constexpr const char* kZshPrompt = "%F{#a4b1cd}%~%f\n%F{#cbf36b}❯%f ";
constexpr const char* kStartupVariable = "KESTROVA_STARTUP_COMMAND";

// A name is either set or removed: setting it takes back an earlier removal, so the order in which
// a spawn applies the two lists does not matter.
void env_set(ProcessSpec& launch, const std::string& name, std::string value) {
    std::erase(launch.env_remove, name);
    launch.env_set[name] = std::move(value);
}

// The reverse of env_set: a value set earlier is dropped, so that the removal holds.
void env_remove(ProcessSpec& launch, const std::string& name) {
    launch.env_set.erase(name);
    launch.env_remove.push_back(name);
}

void add(ProcessSpec& launch, std::initializer_list<std::string> args) { launch.argv.insert(launch.argv.end(), args); }

// The id becomes part of folder names, so it must be one safe name.
void check_id(const std::string& id) {
    if (id.size() > kMaxIdBytes || !platform::is_safe_path_component(id))
        throw TerminalFailure("Identificador de terminal inválido.");
}

std::optional<std::string> startup_command(const TerminalRequest& request) {
    if (!request.startup_command) return std::nullopt;
    // The limit counts bytes after trimming. A NUL is refused because the text travels in an
    // environment variable, which would end there. Text of nothing but white space counts as no
    // command.
    const std::string_view text = unicode_trim(*request.startup_command);
    if (text.size() > kMaxStartupBytes || text.find('\0') != std::string_view::npos)
        throw TerminalFailure("Comando de inicialização inválido ou maior que 32 KB.");
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// A stored "powershell" (the other platform's default) runs bash here.
std::string shell_program(const TerminalRequest& request) {
    if (!request.shell || *request.shell == "bash" || *request.shell == "powershell") return "bash";
    if (*request.shell == "zsh") return "zsh";
    throw TerminalFailure("Shell não suportado.");
}

// The name is checked before the lookup. The whole vector that comes back becomes the start of
// argv, so a tool may need more than one argument to run.
std::vector<std::string> tool_program(const TerminalRequest& request) {
    if (request.tool != "claude" && request.tool != "codex" && request.tool != "opencode" && request.tool != "cursor")
        throw TerminalFailure("Ferramenta não suportada.");
    return app::tool_command(request.tool);
}

// An interactive shell; a startup command runs once inside it, and the shell
// then replaces itself with a fresh interactive one. zsh starts without the
// user's start-up files and with our prompt.
void add_shell(ProcessSpec& launch, const std::optional<std::string>& startup) {
    // The caller has already put the shell's name in argv; front() needs it there.
    const bool zsh = launch.argv.front() == "zsh";
    const std::string flags = zsh ? "-f -i" : "-i";
    if (zsh) {
        add(launch, {"-f", "-i"});
        env_set(launch, "PROMPT", kZshPrompt);
        env_set(launch, "RPROMPT", "");
    } else {
        add(launch, {"-i"});
    }
    if (!startup) return;
    // The command travels in a variable, so its quotes and line breaks need no escaping inside the
    // -c text. For bash that text is: eval -- "$KESTROVA_STARTUP_COMMAND"; unset
    // KESTROVA_STARTUP_COMMAND; exec bash -i. The unset comes before the exec so that the fresh
    // shell does not inherit the variable.
    env_set(launch, kStartupVariable, *startup);
    add(launch, {"-c", std::string("eval -- \"$") + kStartupVariable + "\"; unset " + kStartupVariable + "; exec " +
                           launch.argv.front() + " " + flags});
}

// Programs that honour NO_COLOR look for its presence, so it has to be removed rather than set to
// something else.
void set_colour_environment(ProcessSpec& launch) {
    env_set(launch, "TERM", "xterm-256color");
    env_set(launch, "COLORTERM", "truecolor");
    env_remove(launch, "NO_COLOR");
    env_remove(launch, "NODE_DISABLE_COLORS");
    env_set(launch, "FORCE_COLOR", "3");
    env_set(launch, "CLICOLOR", "1");
    env_set(launch, "CLICOLOR_FORCE", "1");
}

// A zsh without a folder starts in the home folder, as a login would.
void set_working_folder(ProcessSpec& launch, const TerminalRequest& request) {
    // Trimming only decides whether a folder was given; the check and the launch use the text as
    // it came.
    if (!unicode_trim(request.cwd).empty()) {
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as no folder instead of
        // throwing a filesystem error.
        if (!std::filesystem::is_directory(request.cwd, ec))
            throw TerminalFailure("O diretório informado não existe ou não é uma pasta.");
        launch.cwd = request.cwd;
    } else if (request.tool == "shell" && launch.argv.front() == "zsh") {
        // Without a usable HOME, cwd stays as it was.
        if (const char* home = std::getenv("HOME"); home && *home) launch.cwd = home;
    }
}

// A model or effort that is absent is checked as an empty string, the same form in which the
// argument builders later skip it.
void check_model_effort(const std::string& tool, const TerminalRequest& request) {
    if (auto error = validate_model_effort(tool, request.model.value_or(""), request.effort.value_or("")))
        throw TerminalFailure(*error);
}

// The terminal's own database folder, beside its coordinated session's.
std::filesystem::path pty_database_dir(const std::string& id, const LaunchServices& services) {
    // Depends on the id alone, so the clean-up in terminal_start reaches the same folder long
    // after the launch.
    return services.database_card_dir(id) / "pty";
}

void add_database_files(ProcessSpec& launch, const TerminalRequest& request, const LaunchServices& services) {
    const auto dir = pty_database_dir(request.id, services);
    services.database_client_files_write(dir, request.databases);
    env_set(launch, "PGSERVICEFILE", (dir / "pg_service.conf").string());
}

void add_linked_folders(ProcessSpec& launch, const TerminalRequest& request, const LaunchServices& services) {
    for (const auto& folder : services.linked_folders_resolve(request.folders)) add(launch, {"--add-dir", folder});
}

// The non-empty items, joined.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (item.empty()) continue;
        // Looks at what has been written, not at the position, so skipped items leave no stray
        // separator: "", "a", "", "b" with "," gives "a,b".
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Claude Code may use the browser servers' tools, except closing or
// installing the browser.
void add_claude_browser_servers(ProcessSpec& launch, const std::string& config,
                                const std::vector<std::string>& servers) {
    // A server named "web" is allowed as mcp__web, which covers its tools, and denied
    // mcp__web__browser_close and mcp__web__browser_install.
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    for (const auto& server : servers) {
        allowed.push_back("mcp__" + server);
        for (const char* tool : {"browser_close", "browser_install"}) denied.push_back("mcp__" + server + "__" + tool);
    }
    add(launch, {"--mcp-config", config, "--allowedTools", join(allowed, ","), "--disallowedTools", join(denied, ",")});
}

// Folders, databases and browsers linked to the instance, and the
// instructions that tell the agent about them.
void add_card_arguments(ProcessSpec& launch, const TerminalRequest& request, const LaunchServices& services) {
    // Comes before the early return, so PGSERVICEFILE is set and the files are written even when
    // the request links no database.
    add_database_files(launch, request, services);
    if (request.folders.empty() && request.databases.empty() && request.browsers.empty()) return;
    const bool claude = request.tool == "claude";
    add_linked_folders(launch, request, services);
    std::vector<std::string> blocks;
    if (!request.folders.empty()) blocks.push_back(services.reference_files_prompt(request.folders));
    if (!request.databases.empty()) {
        blocks.push_back(services.databases_prompt(request.databases, pty_database_dir(request.id, services)));
        // Codex's workspace sandbox keeps the network closed by default, which would leave the
        // linked databases out of reach.
        if (request.tool == "codex") add(launch, {"-c", "sandbox_workspace_write.network_access=true"});
    }
    if (!request.browsers.empty()) {
        blocks.push_back(services.browser_prompt(request.browsers));
        if (claude) {
            if (auto config = services.pty_browser_mcp_config_write(request.id, request.browsers))
                add_claude_browser_servers(launch, *config, services.pty_browser_servers(request.browsers));
        } else {
            for (const auto& text : services.pty_browser_server_names(request.id, request.browsers))
                add(launch, {"-c", text});
        }
    }
    // Claude Code takes this text as a plain argument. The other branch puts it into a key=value
    // setting, so it is dumped as a JSON string: quotes and line breaks are escaped and the value
    // stays one quoted string, as in developer_instructions="a\n\nb".
    const std::string instructions = join(blocks, "\n\n");
    if (claude)
        add(launch, {"--append-system-prompt", instructions});
    else
        add(launch, {"-c", "developer_instructions=" + nlohmann::json(instructions).dump()});
}

void add_agent_arguments(ProcessSpec& launch, const TerminalRequest& request, const std::optional<std::string>& resume,
                         const std::optional<std::string>& session_id, const LaunchServices& services) {
    const std::string& tool = request.tool;
    check_model_effort(tool, request);
    const bool rotating = terminal_can_rotate(request);
    // A terminal that can switch accounts names its conversation, so that the
    // switch can carry it over.
    if (rotating && tool == "claude") {
        // Resuming wins over naming. The new name is the one terminal_start also records in the
        // rotation, so both must come from the same call.
        if (resume)
            add(launch, {"--resume", *resume});
        else if (session_id)
            add(launch, {"--session-id", *session_id});
    }
    // This is a subcommand, so it goes right after the program and ahead of the options added
    // below.
    if (rotating && tool == "codex" && resume) add(launch, {"resume", *resume});
    const std::string model = request.model.value_or("");
    const std::string effort = request.effort.value_or("");
    if (!model.empty()) add(launch, {"--model", model});
    // The setting's value needs its own quotes: an effort of "high" becomes
    // model_reasoning_effort="high" in one argument. check_model_effort has already run on it.
    if (!effort.empty()) {
        if (tool == "claude")
            add(launch, {"--effort", effort});
        else
            add(launch, {"-c", "model_reasoning_effort=\"" + effort + "\""});
    }
    add_card_arguments(launch, request, services);
}

void add_cursor_arguments(ProcessSpec& launch, const TerminalRequest& request, const std::optional<std::string>& resume,
                          const LaunchServices& services) {
    check_model_effort("cursor", request);
    // Both folders are read from cursor_dirs further down, so its absence has to stop the launch
    // here.
    if (!request.cursor_dirs) throw TerminalFailure("Não foi possível preparar a pasta do Cursor desta instância.");
    for (auto& arg : services.cursor_terminal_args(request.cursor_dirs->plugin_dir, request.bypass_permissions, resume,
                                                   request.model.value_or("")))
        launch.argv.push_back(std::move(arg));
    add_linked_folders(launch, request, services);
    env_set(launch, "CURSOR_CONFIG_DIR", request.cursor_dirs->config_dir);
    add_database_files(launch, request, services);
}

// Points the tool at the account's folder and removes the variables listed with it. Without an
// account, or without an environment for it, the launch stays unchanged.
void apply_account(ProcessSpec& launch, const TerminalRequest& request, const LaunchServices& services) {
    if (!request.account) return;
    auto env = services.account_env_apply(request.account->tool, request.account->dir);
    if (!env) return;
    env_set(launch, env->variable, request.account->dir);
    for (const auto& name : env->removed) env_remove(launch, name);
}

}  // namespace

// Apart from the tool, this needs a current account and a pool of at least two: a pool of 1 cannot
// rotate. A true result also lets callers read request.account without checking it again.
bool terminal_can_rotate(const TerminalRequest& request) {
    return (request.tool == "claude" || request.tool == "codex") && request.account &&
           request.account_pool.size() >= kRotationPoolSize;
}

platform::ProcessSpec terminal_invocation(const TerminalRequest& request, const std::optional<std::string>& resume,
                                          const std::optional<std::string>& session_id,
                                          const LaunchServices& services) {
    // First, because the id goes into the database folder's path, and that folder is written while
    // the arguments are built.
    check_id(request.id);
    const bool shell = request.tool == "shell";
    std::optional<std::string> startup;
    ProcessSpec launch;
    if (shell) {
        startup = startup_command(request);
        launch.argv.push_back(shell_program(request));
        add_shell(launch, startup);
    } else {
        launch.argv = tool_program(request);
    }
    set_colour_environment(launch);
    set_working_folder(launch, request);

    // Cursor leaves early: its permission flag went through cursor_terminal_args, and the account
    // step below does not apply to it.
    if (request.tool == "cursor") {
        add_cursor_arguments(launch, request, resume, services);
        return launch;
    }
    if (!shell) add_agent_arguments(launch, request, resume, session_id, services);
    // Runs for shells too, so a tool started by hand inside one finds the account given in the
    // request.
    apply_account(launch, request, services);
    if (request.bypass_permissions && request.tool == "claude") add(launch, {"--dangerously-skip-permissions"});
    if (request.bypass_permissions && request.tool == "codex")
        add(launch, {"--dangerously-bypass-approvals-and-sandbox"});
    return launch;
}

void terminal_start(const std::shared_ptr<Terminals>& terminals, std::shared_ptr<const LaunchServices> services,
                    const TerminalRequest& request, const std::optional<std::string>& resume, std::uint16_t cols,
                    std::uint16_t rows, std::shared_ptr<TerminalSink> sink, RotationPause pause) {
    // The terminal's connection files hold the cards' passwords: they go when its program ends.
    auto files_gone = [services, id = request.id] {
        // The driver calls this when the program ends, but not once the replaced flag is set, so a
        // replaced terminal leaves the files under its id in place. The id is copied because the
        // request is only borrowed for the call.
        try {
            services->database_client_files_write(pty_database_dir(id, *services), {});
        } catch (const UserError&) {
            // no data folder, so no files either
        }
    };
    if (!terminal_can_rotate(request)) {
        // No output callback, which the driver checks for. The two flags must exist all the same:
        // the driver reads them without a null check.
        terminal_spawn(terminals, request.id, terminal_invocation(request, resume, std::nullopt, *services), cols, rows,
                       std::move(sink),
                       TerminalWatch{nullptr, std::make_shared<std::atomic<bool>>(false),
                                     std::make_shared<std::atomic<bool>>(false), std::move(files_gone)});
        return;
    }
    // The conversation a move carries: the one resumed, or a new Claude Code
    // one named here; a new Codex one is found among its files at the move.
    std::optional<std::string> session_id;
    if (!resume && request.tool == "claude") session_id = uuid_v4();
    // Built before anything is spawned, so a failed check leaves no program running.
    const ProcessSpec launch = terminal_invocation(request, resume, session_id, *services);
    TerminalRotation rotation{terminals,
                              services,
                              request,
                              resume ? resume : session_id,
                              {},
                              std::make_shared<std::atomic<bool>>(false),
                              std::make_shared<std::atomic<bool>>(false),
                              std::move(pause)};
    // Taken before the spawn, so that a conversation file the new program creates is not among
    // those already known. It must also come before the callback below, which copies the rotation.
    if (request.tool == "codex") rotation.codex_files = services->codex_session_files_snapshot(request.account->dir);
    // Copies of the rotation share its flags through their pointers, so a change made in the
    // callback's copy is seen by this watch and by the driver.
    auto watch = std::make_shared<TerminalAccountWatch>(
        [services](std::string_view tail) { return services->terminal_text_account_signal(tail); },
        [rotation](AccountSignal signal, Terminals::ThreadMark mark) {
            return terminal_account_rotate(rotation, signal, std::move(mark));
        },
        rotation.replaced, terminals);
    // The callback keeps the watch alive as long as the driver holds it. It runs on the loop's
    // thread before the chunk goes to the page, and the bytes lie in a buffer the next read
    // reuses, so they are valid only during the call.
    terminal_spawn(terminals, request.id, launch, cols, rows, std::move(sink),
                   TerminalWatch{[watch](std::span<const std::uint8_t> chunk) { watch->output(chunk); },
                                 rotation.replaced, rotation.ended, std::move(files_gone)});
}

}  // namespace kestrova::terminals
