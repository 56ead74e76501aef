/*
 * Reads and rewrites the ai-memory variables file through a map from name to value. Reading undoes
 * the quotes and escapes that writing adds, so values survive repeated saves. A write loads the
 * whole file, applies the changes and stores everything again.
 */
#include "assistant/memory_env.hpp"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "platform/private_file.hpp"

namespace kestrova::assistant {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWriteFailed = "Não foi possível gravar as variáveis do ai-memory: ";

// A few variables: a file past this is not one the program or the user wrote.
constexpr std::size_t kEnvMaxBytes = 1 << 20;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the given text, which must outlive it. Only spaces and tabs go.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The value part of one line, quotes and escapes undone as systemd does.
std::string line_value(std::string_view raw) {
    raw = trimmed(raw);
    // Single quotes keep their content literally, backslashes included.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return std::string(raw.substr(1, raw.size() - 2));
    // Without a matching pair of double quotes the text is the value as it stands; a lone quote is
    // too short to be a pair.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
    raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash is dropped only before a character that env_line escapes: a\$b becomes a$b,
        // while a\nb keeps its backslash.
        if (raw[i] == '\\' && i + 1 < raw.size() && std::strchr("\"\\`$", raw[i + 1])) ++i;
        out += raw[i];
    }
    return out;
}

// KEY="value", with the characters systemd unescapes in double quotes escaped.
std::string env_line(const std::string& name, const std::string& value) {
    std::string out = name + "=\"";
    for (char c : value) {
        // The reverse of line_value: for the name K, the value p"q$ is written as K="p\"q\$".
        if (std::strchr("\"\\`$", c)) out += '\\';
        out += c;
    }
    return out + "\"\n";
}

}  // namespace

std::optional<fs::path> memory_env_path() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as none; it would otherwise give a path relative to the current folder.
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".config" / "ai-memory" / "env";
}

std::map<std::string, std::string> memory_env_all() {
    std::map<std::string, std::string> out;
    const auto path = memory_env_path();
    if (!path) return out;
    std::optional<std::string> text;
    try {
        text = platform::private_file_read(*path, kEnvMaxBytes);
    } catch (const std::system_error& e) {
        throw MemoryEnvError("Não foi possível ler as variáveis do ai-memory em " + path->string() + ": " +
                             e.code().message() + ".");
    }
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') continue;
        // The first equals sign splits the line, so A=b=c gives A the value b=c.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const auto name = trimmed(text.substr(0, equals));
        // A name that appears twice keeps its last value.
        if (!name.empty()) out[std::string(name)] = line_value(text.substr(equals + 1));
    }
    return out;
}

std::vector<std::string> memory_env_read(const std::vector<std::string>& names) {
    const auto all = memory_env_all();
    std::vector<std::string> out;
    for (const auto& name : names) {
        const auto found = all.find(name);
        // A variable set to nothing and a missing one look the same to the caller.
        out.push_back(found == all.end() ? "" : found->second);
    }
    return out;
}

void memory_env_write(const std::vector<std::pair<std::string, std::string>>& changes) {
    const auto path = memory_env_path();
    if (!path) throw MemoryEnvError(std::string(kWriteFailed) + "sem pasta pessoal (HOME).");
    // An unreadable file throws here, before anything is written.
    auto all = memory_env_all();
    for (const auto& [name, value] : changes) {
        if (value.empty())
            all.erase(name);
        else
            all[name] = value;
    }
    std::string text;
    // The file is made anew from the map: variables come out in name order, and comment lines are
    // not carried over.
    for (const auto& [name, value] : all) text += env_line(name, value);
    try {
        platform::private_file_write(*path, text);
    } catch (const std::system_error& e) {
        throw MemoryEnvError(std::string(kWriteFailed) + e.code().message());
    }
}

}  // namespace kestrova::assistant
