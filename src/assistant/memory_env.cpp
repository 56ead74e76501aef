#include "assistant/memory_env.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/data_folders.hpp"

namespace kestrova::assistant {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWriteFailed = "Não foi possível gravar as variáveis do ai-memory: ";

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The value part of one line, quotes and escapes undone as systemd does.
std::string line_value(std::string_view raw) {
    raw = trimmed(raw);
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return std::string(raw.substr(1, raw.size() - 2));
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
    raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && std::strchr("\"\\`$", raw[i + 1])) ++i;
        out += raw[i];
    }
    return out;
}

// KEY="value", with the characters systemd unescapes in double quotes escaped.
std::string env_line(const std::string& name, const std::string& value) {
    std::string out = name + "=\"";
    for (char c : value) {
        if (std::strchr("\"\\`$", c)) out += '\\';
        out += c;
    }
    return out + "\"\n";
}

}  // namespace

std::optional<fs::path> memory_env_path() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".config" / "ai-memory" / "env";
}

std::map<std::string, std::string> memory_env_all() {
    std::map<std::string, std::string> out;
    const auto path = memory_env_path();
    if (!path) return out;
    std::ifstream in(*path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const auto name = trimmed(text.substr(0, equals));
        if (!name.empty()) out[std::string(name)] = line_value(text.substr(equals + 1));
    }
    return out;
}

std::vector<std::string> memory_env_read(const std::vector<std::string>& names) {
    const auto all = memory_env_all();
    std::vector<std::string> out;
    for (const auto& name : names) {
        const auto found = all.find(name);
        out.push_back(found == all.end() ? "" : found->second);
    }
    return out;
}

void memory_env_write(const std::vector<std::pair<std::string, std::string>>& changes) {
    const auto path = memory_env_path();
    if (!path) throw MemoryEnvError(std::string(kWriteFailed) + "sem pasta pessoal (HOME).");
    auto all = memory_env_all();
    for (const auto& [name, value] : changes) {
        if (value.empty())
            all.erase(name);
        else
            all[name] = value;
    }
    std::string text;
    for (const auto& [name, value] : all) text += env_line(name, value);
    try {
        platform::create_private_dir(path->parent_path());
    } catch (const std::system_error& e) {
        throw MemoryEnvError(std::string(kWriteFailed) + e.what());
    }
    // Written beside and renamed over, so a reader never sees half a file.
    const fs::path temporary = fs::path(path->string() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw MemoryEnvError(std::string(kWriteFailed) + std::strerror(errno));
    const bool written =
        ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int saved = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path->c_str()) != 0) {
        const int reason = written ? errno : saved;
        ::unlink(temporary.c_str());
        throw MemoryEnvError(std::string(kWriteFailed) + std::strerror(reason));
    }
}

}  // namespace kestrova::assistant
