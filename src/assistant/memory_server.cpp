/*
 * Finds the ai-memory executable, its data folder, the server address and the access token by
 * trying sources in a fixed order and taking the first usable one. The readers turn a missing or
 * malformed source into an empty result, which is what lets each search go on. memory_data_dir()
 * lies under the other searches: the executable, config.toml and the token files are looked for in
 * its folder, so a change there moves them together. Both the executable and the address can also
 * come from the hooks in Claude Code's settings, flattened by settings_hook_groups().
 */
#include "assistant/memory_server.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/data_folders.hpp"
#include "platform/exe_lookup.hpp"
#include "platform/private_file.hpp"

namespace kestrova::assistant {

namespace {

namespace fs = std::filesystem;

// A variable that is set, valid UTF-8 and not blank, trimmed.
std::optional<std::string> setting(const char* name) {
    // getenv returns a pointer into the environment, and the trimmed view points there too, so the
    // result is copied into a string of its own.
    const char* value = std::getenv(name);
    if (!value || !utf8_valid(value)) return std::nullopt;
    const std::string_view trimmed = unicode_trim(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// A token or a line of configuration: a file past this is none of them.
constexpr std::size_t kSmallFileMaxBytes = 1 << 20;

// The file's text within `max_bytes`; none when it is missing or cannot be
// read (no regular file, past its bound), so the next place is looked at.
std::optional<std::string> read_file(const fs::path& path, std::size_t max_bytes = kSmallFileMaxBytes) {
    // Only std::system_error means "look elsewhere"; another exception type still reaches the
    // caller.
    try {
        return platform::private_file_read(path, max_bytes);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<fs::path> home_dir() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as none: joined to it, ".claude" would become a path relative to the
    // current directory.
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}

// The hook groups of Claude Code's user settings, events in name order.
std::vector<nlohmann::json> settings_hook_groups() {
    const auto home = home_dir();
    if (!home) return {};
    auto text = read_file(*home / ".claude" / "settings.json", platform::kSettingsFileMaxBytes);
    if (!text) return {};
    // With false as the last argument, a syntax error gives a discarded value instead of an
    // exception, and the is_object() test below turns that away.
    const auto settings = nlohmann::json::parse(*text, nullptr, false);
    if (!settings.is_object()) return {};
    const auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return {};
    std::vector<nlohmann::json> groups;
    // Each event name maps to a list of groups; the names are dropped and the lists joined.
    // {"Stop": [c], "PreToolUse": [a, b]} gives a, b, c, and that order decides which hook wins in
    // the searches.
    for (const auto& [event, list] : hooks->items())
        if (list.is_array())
            for (const auto& group : list) groups.push_back(group);
    return groups;
}

// "bind = "host:port"" in config.toml, as an address.
std::optional<std::string> config_bind_url(const fs::path& data_dir) {
    auto text = read_file(data_dir / "config.toml");
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest = unicode_trim(line);
        if (!rest.starts_with("bind")) continue;
        rest = unicode_trim(rest.substr(4));
        // Turns away longer keys that share the prefix: bind_port = 1 leaves "_port = 1", which
        // does not begin with an equals sign.
        if (!rest.starts_with('=')) continue;
        rest = unicode_trim(rest.substr(1));
        while (rest.starts_with('"')) rest.remove_prefix(1);
        while (rest.ends_with('"')) rest.remove_suffix(1);
        return "http://" + std::string(rest);
    }
    return std::nullopt;
}

bool is_file(const fs::path& path) {
    // The error_code overload does not throw; a path that cannot be examined gives false.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A hook running ai-memory whose command file exists, with its data folder.
std::optional<MemoryExe> hook_exe(const nlohmann::json& hook, const fs::path& default_dir) {
    // contains() has to come before the brackets: on a const JSON object, operator[] with an
    // absent key is undefined behaviour.
    if (!hook.is_object() || !hook.contains("command") || !hook["command"].is_string()) return std::nullopt;
    const auto command = hook["command"].get<std::string>();
    // The lowered copy serves the name search alone; the file test and the result use the command
    // as written, since paths are case-sensitive. The whole string is taken as one path, so
    // "/bin/ai-memory hook" passes only if a file has that full name.
    std::string lowered = command;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.find("ai-memory") == std::string::npos || !is_file(command)) return std::nullopt;
    MemoryExe found{fs::path(command), default_dir};
    if (hook.contains("args") && hook["args"].is_array()) {
        const auto& args = hook["args"];
        for (std::size_t i = 0; i < args.size(); ++i) {
            // The first --data-dir decides. If no string follows it, the default folder stays.
            if (args[i] != "--data-dir") continue;
            if (i + 1 < args.size() && args[i + 1].is_string()) found.data_dir = args[i + 1].get<std::string>();
            break;
        }
    }
    return found;
}

}  // namespace

std::optional<fs::path> memory_install_path() {
    const auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "bin" / "ai-memory";
}

MemoryExe memory_find_exe() {
    const fs::path dir = memory_data_dir().value_or(fs::path("ai-memory"));
    for (const auto& group : settings_hook_groups()) {
        if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) continue;
        for (const auto& hook : group["hooks"])
            if (auto found = hook_exe(hook, dir)) return *found;
    }
    if (is_file(dir / "ai-memory")) return {dir / "ai-memory", dir};
    if (auto installed = memory_install_path(); installed && is_file(*installed)) return {*installed, dir};
    // The last source is passed on as it is, so callers must test exe before using it; data_dir is
    // filled in on every return.
    return {platform::find_exe_in_path("ai-memory"), dir};
}

std::optional<fs::path> memory_data_dir() {
    // Read directly, not through setting(): a folder name may hold bytes that are not UTF-8 or
    // blanks at its ends, and they are kept.
    const char* dir = std::getenv("AI_MEMORY_DATA_DIR");
    if (dir && *dir) return fs::path(dir);
    try {
        return platform::local_app_data_join("ai-memory");
    } catch (const platform::DataFolderError&) {
        return std::nullopt;
    }
}

std::optional<std::string> memory_hook_server_url(const nlohmann::json& group) {
    if (!group.is_object() || !group.contains("hooks") || !group["hooks"].is_array()) return std::nullopt;
    for (const auto& hook : group["hooks"]) {
        if (!hook.is_object() || !hook.contains("args") || !hook["args"].is_array()) continue;
        const auto& args = hook["args"];
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] != "--server-url") continue;
            if (i + 1 < args.size() && args[i + 1].is_string())
                return without_trailing_slashes(args[i + 1].get<std::string>());
            // Leaves the argument loop only. A hook whose --server-url has no string after it is
            // passed over and the group's next hook is tried.
            break;
        }
    }
    return std::nullopt;
}

std::string memory_server_url() {
    if (auto url = setting("AI_MEMORY_SERVER_URL")) return without_trailing_slashes(*url);
    for (const auto& group : settings_hook_groups())
        if (auto url = memory_hook_server_url(group)) return *url;
    if (auto dir = memory_data_dir())
        if (auto url = config_bind_url(*dir)) return *url;
    return std::string(kMemoryDefaultUrl);
}

std::optional<std::string> memory_auth_token() {
    if (auto token = setting("AI_MEMORY_AUTH_TOKEN")) return token;
    auto dir = memory_data_dir();
    if (!dir) return std::nullopt;
    // A file that is blank after trimming does not end the search: an empty auth-token leads on to
    // auth-tokens/default. Trimming also drops the newline at the end of the file, which must not
    // get into a request header.
    for (const char* file : {"auth-token", "auth-tokens/default"}) {
        auto text = read_file(*dir / file);
        if (!text) continue;
        const std::string_view token = unicode_trim(*text);
        if (!token.empty()) return std::string(token);
    }
    return std::nullopt;
}

}  // namespace kestrova::assistant
