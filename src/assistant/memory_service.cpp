/*
 * Writes the systemd user unit for ai-memory and drives it through systemctl. Installing builds
 * the full text, writes the file and then, if a user manager answers, reloads it and enables the
 * unit; with no manager the file is left in place and the call succeeds. The systemctl runs share
 * one helper and one time limit. The two yes/no queries turn a timeout, a failing exit or a launch
 * error into false, while memory_unit_control() turns them into MemoryServiceError.
 */
#include "assistant/memory_service.hpp"

#include <cstdlib>
#include <system_error>

#include "assistant/memory_env.hpp"
#include "platform/private_file.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::assistant {

namespace fs = std::filesystem;

namespace {

// Applies to one run: an install makes up to three in a row, so it may wait about 90 seconds.
constexpr std::chrono::seconds kSystemctlLimit{30};

// The cast matters where char is signed: the bytes of "ã" would be negative, count as below 0x20
// and get accented paths refused.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// An ExecStart word in double quotes. The executable is taken as written
// (systemd refuses quotes and backslashes in it and expands nothing there);
// an argument has quotes, backslashes, specifiers and variables escaped.
std::string exec_word(const std::string& text, bool executable) {
    // The argument /a b/50%$x becomes "/a b/50%%$$x"; as the executable it keeps a single dollar
    // sign but still doubles the percent sign. Control characters are refused because a newline
    // would end the ExecStart line and start another setting.
    std::string out = "\"";
    for (char c : text) {
        if (is_control(c) || (executable && (c == '"' || c == '\'' || c == '\\')))
            throw MemoryServiceError("O caminho do ai-memory tem um caractere que o systemd não aceita: " + text);
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$' && !executable) out += '$';
        out += c;
    }
    return out + "\"";
}

// A path as a plain setting value, specifiers escaped.
std::string path_value(const std::string& text) {
    // No quotes are added, as the value runs to the end of its line and may hold spaces. A folder
    // named 50% is written 50%%.
    std::string out;
    for (char c : text) {
        if (is_control(c))
            throw MemoryServiceError("O caminho do ai-memory tem um caractere que o systemd não aceita: " + text);
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

platform::CapturedRun systemctl(std::vector<std::string> args) {
    platform::ProcessSpec launch;
    launch.argv = {"systemctl", "--user"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    return platform::run_captured(launch, kSystemctlLimit);
}

std::string first_line(std::string text) {
    // Without a newline, find gives npos and substr keeps the whole text. "Failed\r\nmore" gives
    // "Failed".
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.pop_back();
    return text;
}

}  // namespace

std::optional<fs::path> memory_unit_path() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".config" / "systemd" / "user" / std::string(kMemoryUnit);
}

std::string memory_unit_text(const fs::path& exe, const fs::path& data_dir, const fs::path& env_file) {
    // The "-" before the variables file lets the unit start when that file does not exist. A
    // server that crashes at once is started at about 0, 60 and 120 seconds; the next try falls
    // within the same 600 seconds, passes the burst of 3 and is refused. A clean exit is not
    // restarted.
    return "[Unit]\n"
           "Description=ai-memory server\n"
           "StartLimitIntervalSec=600\n"
           "StartLimitBurst=3\n"
           "\n"
           "[Service]\n"
           "EnvironmentFile=-" +
           path_value(env_file.string()) +
           "\n"
           "ExecStart=" +
           exec_word(exe.string(), true) + " --data-dir " + exec_word(data_dir.string(), false) +
           " serve --transport http --bind " + std::string(kMemoryServiceBind) +
           " --enable-web\n"
           "Restart=on-failure\n"
           "RestartSec=60\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

void memory_unit_install(const fs::path& exe, const fs::path& data_dir) {
    const auto unit = memory_unit_path();
    const auto env = memory_env_path();
    if (!unit || !env)
        throw MemoryServiceError("Não foi possível criar o serviço do ai-memory: sem pasta pessoal (HOME).");
    // The unit does not run in this process's current directory, so relative paths, such as the
    // fallback data folder "ai-memory", are made absolute here. The text is built before the
    // write, so a refused path leaves an existing unit file untouched.
    const std::string text = memory_unit_text(fs::absolute(exe), fs::absolute(data_dir), *env);
    try {
        platform::private_file_write(*unit, text);
    } catch (const std::system_error& e) {
        throw MemoryServiceError("Não foi possível criar o serviço do ai-memory: " + e.code().message());
    }
    if (!memory_user_manager_answers()) return;
    // The manager has to read the file just written before it is asked about the unit. A failure
    // in either step throws with the file already in place.
    memory_unit_control("daemon-reload");
    memory_unit_control("enable");
}

bool memory_unit_enabled() {
    try {
        const auto run = systemctl({"is-enabled", std::string(kMemoryUnit)});
        return !run.timed_out && platform::exited_zero(run.status);
    } catch (const std::system_error&) {
        return false;
    }
}

bool memory_user_manager_answers() {
    try {
        // Asks for a property of the manager itself, so the answer does not depend on the
        // ai-memory unit being installed.
        const auto run = systemctl({"show", "--property=Version"});
        return !run.timed_out && platform::exited_zero(run.status);
    } catch (const std::system_error&) {
        return false;
    }
}

void memory_unit_control(std::string_view verb) {
    std::vector<std::string> args{std::string(verb)};
    // daemon-reload concerns the whole manager and takes no unit name; other verbs act on this
    // unit.
    if (verb != "daemon-reload") args.push_back(std::string(kMemoryUnit));
    platform::CapturedRun run;
    try {
        run = systemctl(std::move(args));
    } catch (const std::system_error& e) {
        throw MemoryServiceError(std::string("systemctl indisponível: ") + e.what());
    }
    if (run.timed_out) throw MemoryServiceError("O systemctl não respondeu.");
    if (platform::exited_zero(run.status)) return;
    const std::string line = first_line(run.err);
    throw MemoryServiceError(line.empty() ? "O systemctl falhou." : line);
}

}  // namespace kestrova::assistant
