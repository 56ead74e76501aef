#include "accounts/claude_sessions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

// Claude Code cuts longer project folder names and adds a hash.
constexpr std::size_t kSlugLimit = 200;
constexpr std::string_view kConversationEnding = ".jsonl";
constexpr std::string_view kPartialExtension = "kestrova-partial";
constexpr std::size_t kCopyBuffer = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; whether the close succeeded.
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool ascii_alnum(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text's UTF-16 units, as a JavaScript string holds them; an ill-formed
// byte stands for one unit of its own.
std::u16string utf16_units(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!whole) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

// The JavaScript string hash Claude Code names long project folders with,
// as Math.abs(hash).toString(36).
std::string folder_hash(const std::u16string& units) {
    std::uint32_t hash = 0;
    for (char16_t unit : units) hash = (hash << 5) - hash + unit;
    const auto signed_hash = static_cast<std::int64_t>(static_cast<std::int32_t>(hash));
    std::uint64_t value = static_cast<std::uint64_t>(signed_hash < 0 ? -signed_hash : signed_hash);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value != 0);
    return digits;
}

bool hex_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t at : {8, 13, 18, 23})
        if (text[at] != '-') return false;
    return hex_digits(text.substr(0, 8)) && hex_digits(text.substr(9, 4)) && hex_digits(text.substr(14, 4)) &&
           hex_digits(text.substr(19, 4)) && hex_digits(text.substr(24));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

bool same_folder(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return true;
    const auto canonical = [](const fs::path& path) {
        std::error_code ec;
        fs::path resolved = fs::canonical(path, ec);
        return ec ? path : resolved;
    };
    return canonical(a) == canonical(b);
}

// A folder that is no link, made when missing.
bool real_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(dir, ec))) return true;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    return errno == EEXIST && fs::is_directory(fs::symlink_status(dir, ec));
}

// The configuration folder the user named may itself be a link; what lies below it never is.
bool config_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(fs::status(dir, ec))) return true;
    fs::create_directories(dir, ec);
    return !ec && fs::is_directory(fs::status(dir, ec));
}

// The project folder of the slug in a configuration folder: a folder (no
// link) with the slug's name, ASCII letters in either case; for a cut name,
// one that begins with the same 200 characters and "-", as Claude Code finds it.
std::optional<fs::path> project_folder_find(const fs::path& config, const std::string& slug) {
    std::error_code ec;
    const fs::path projects = config / "projects";
    if (!fs::is_directory(fs::symlink_status(projects, ec))) return std::nullopt;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(projects, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        if (fs::is_directory(it->symlink_status(status_ec))) folders.push_back(it->path());
    }
    const auto found = std::ranges::find_if(
        folders, [&](const fs::path& folder) { return ascii_iequal(folder.filename().string(), slug); });
    if (found != folders.end()) return *found;
    if (slug.size() <= kSlugLimit) return std::nullopt;
    const std::string cut = slug.substr(0, kSlugLimit) + "-";
    const auto similar = std::ranges::find_if(
        folders, [&](const fs::path& folder) { return ascii_istarts_with(folder.filename().string(), cut); });
    return similar == folders.end() ? std::nullopt : std::optional(*similar);
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool later_or_same(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Copies a regular file over a missing or older regular target through a
// partial file beside it; whether it was copied. A partial file left by a
// failure is replaced by the next copy.
bool file_copy_via_partial(const fs::path& source, const fs::path& target) {
    Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat from {};
    if (in.get() < 0 || ::fstat(in.get(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
    struct stat to {};
    if (::lstat(target.c_str(), &to) == 0 && (!S_ISREG(to.st_mode) || later_or_same(to.st_mtim, from.st_mtim)))
        return false;
    fs::path partial = target;
    partial.replace_extension(kPartialExtension);
    ::unlink(partial.c_str());
    Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return false;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return false;
    }
    const timespec times[2] = {from.st_atim, from.st_mtim};
    if (::futimens(out.get(), times) != 0 || !out.close()) return false;
    return ::rename(partial.c_str(), target.c_str()) == 0;
}

// Copies the regular files below `source` into `target`; a target folder is
// made (never through a link) only once a file is to go into it.
void folder_copy_via_partial(const fs::path& source, const fs::path& target,
                             const std::function<bool()>& parent_ready) {
    bool made = false;
    const std::function<bool()> ready = [&] { return made || (made = parent_ready() && real_dir(target)); };
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        const auto status = it->symlink_status(status_ec);
        const fs::path to = target / it->path().filename();
        if (fs::is_directory(status))
            folder_copy_via_partial(it->path(), to, ready);
        else if (fs::is_regular_file(status) && ready())
            file_copy_via_partial(it->path(), to);
    }
}

}  // namespace

std::string claude_project_slug(std::string_view folder) {
    const std::u16string units = utf16_units(folder);
    std::string slug;
    for (char16_t unit : units) slug += ascii_alnum(unit) ? static_cast<char>(unit) : '-';
    if (slug.size() <= kSlugLimit) return slug;
    return slug.substr(0, kSlugLimit) + "-" + folder_hash(units);
}

std::optional<std::filesystem::path> claude_config_folder(const std::string& dir) {
    if (!dir.empty()) return fs::path(dir);
    if (const char* set = std::getenv("CLAUDE_CONFIG_DIR"); set && *set) return fs::path(set);
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".claude";
    return std::nullopt;
}

bool uuid_text(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    if (ascii_istarts_with(text, urn)) return hyphenated_uuid(text.substr(urn.size()));
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated_uuid(text.substr(1, 36));
    return (text.size() == 32 && hex_digits(text)) || hyphenated_uuid(text);
}

std::size_t claude_sessions_gather(std::string_view tool, const std::string& cwd,
                                   const std::vector<std::string>& folders, const std::string& current) {
    if (tool != "claude" || cwd.empty()) return 0;
    const auto config = claude_config_folder(current);
    if (!config) return 0;
    const std::string slug = claude_project_slug(cwd);
    const std::optional<fs::path> existing = project_folder_find(*config, slug);
    const fs::path target = existing ? *existing : *config / "projects" / slug;
    bool made = existing.has_value();
    const std::function<bool()> target_ready = [&] {
        return made || (made = config_dir(*config) && real_dir(*config / "projects") && real_dir(target));
    };

    std::size_t copied = 0;
    std::vector<fs::path> handled;
    for (const auto& text : folders) {
        const auto folder = claude_config_folder(text);
        if (!folder || same_folder(*folder, *config)) continue;
        if (std::ranges::any_of(handled, [&](const fs::path& done) { return same_folder(done, *folder); })) continue;
        handled.push_back(*folder);
        const auto source = project_folder_find(*folder, slug);
        if (!source) continue;
        std::error_code ec;
        for (fs::directory_iterator it(*source, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.ends_with(kConversationEnding)) continue;
            const std::string id = name.substr(0, name.size() - kConversationEnding.size());
            if (!uuid_text(id)) continue;
            std::error_code status_ec;
            if (fs::is_regular_file(it->symlink_status(status_ec)) && target_ready() &&
                file_copy_via_partial(it->path(), target / name))
                ++copied;
            const fs::path companion = *source / id;
            if (fs::is_directory(fs::symlink_status(companion, status_ec)))
                folder_copy_via_partial(companion, target / id, target_ready);
        }
    }
    return copied;
}

}  // namespace kestrova::accounts
