/*
 * Turns a folder and a file name given as text into a real file inside that folder, and reads it
 * within a size limit. The text is trimmed, made canonical and compared with the folder component
 * by component; reading then repeats that comparison on the opened descriptor. code_file_resolve
 * relies on the canonical folder that code_folder_check returns, so the folder check has to come
 * first. Failures come back as text in the variant's other alternative.
 */
#include "project_cards/code_file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

// System calls take paths as C strings and stop at the first NUL, so a name holding one could lead
// to another file than the full text says.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Looks at whole components, so a name such as "a..b" does not count as a step up.
bool has_parent_step(const fs::path& path) {
    return std::ranges::any_of(path, [](const fs::path& component) { return component == ".."; });
}

std::string outside(std::string_view given) {
    return "O arquivo " + std::string(given) + " fica fora da pasta do card.";
}

std::string unreadable(const std::string& relative, int error) {
    return "Não foi possível ler " + relative + ": " + std::system_category().message(error);
}

// A negative time would wrap to a huge unsigned number, so it becomes 0. 2 s and 345'678'901 ns
// give 2345.
std::uint64_t stamp_ms(const struct ::stat& info) {
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// Owns one open descriptor and closes it once, which is why copying is deleted. A failed open may
// be stored as it is: callers test get() for a negative value, and the destructor leaves it alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Where the open descriptor really lies, as the kernel sees it now.
std::optional<fs::path> descriptor_path(int fd) {
    std::error_code ec;
    fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return real;
}

// Up to `limit` bytes from the start of the file.
std::variant<std::string, int> read_prefix(int fd, std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        // One read may return fewer bytes than asked, so the loop goes on until the limit or the
        // end of the file; a call interrupted by a signal is simply repeated.
        const ssize_t n = ::read(fd, bytes.data() + filled, limit - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

// Whole components are compared, so "/a/bc" is not below "/a/b" although the text begins alike.
// Equal paths give an empty path, not nothing. The folder must have no trailing slash, since that
// adds an empty last component that would not match.
std::optional<fs::path> code_path_below(const fs::path& path, const fs::path& folder) {
    auto rest = path.begin();
    for (const fs::path& component : folder) {
        if (rest == path.end() || *rest != component) return std::nullopt;
        ++rest;
    }
    fs::path relative;
    for (; rest != path.end(); ++rest) relative /= *rest;
    return relative;
}

std::variant<std::uint64_t, std::string> code_path_stamp(const fs::path& path) {
    struct ::stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::system_category().message(errno);
    return stamp_ms(info);
}

std::variant<fs::path, std::string> code_folder_check(std::string_view folder_text) {
    const std::string_view trimmed = unicode_trim(folder_text);
    if (trimmed.empty() || has_nul(trimmed)) return std::string("Escolha a pasta do projeto no card.");
    const fs::path folder(trimmed);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::string("A pasta do card não existe mais.");
    // Links and dot steps are resolved here because later comparisons match components literally.
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) return "Não foi possível abrir a pasta do card: " + ec.message();
    return canonical;
}

std::variant<ResolvedFile, std::string> code_file_resolve(const fs::path& folder, std::string_view file_text) {
    const std::string_view given = unicode_trim(file_text);
    if (given.empty() || has_nul(given)) return std::string("Informe o arquivo.");
    const fs::path named(given);
    // An absolute name is accepted too, but must pass the same containment check below.
    const fs::path joined = named.is_absolute() ? named : folder / named;
    std::error_code ec;
    const fs::path full = fs::canonical(joined, ec);
    if (ec) {
        // The path could not be resolved, so only its text can be judged. With the folder "/p",
        // "x/none" is reported as missing, while "../none" gets the same sentence as an existing
        // file outside.
        if (!has_parent_step(joined) && code_path_below(joined, folder))
            return "O arquivo " + std::string(given) + " não existe.";
        return outside(given);
    }
    const auto relative = code_path_below(full, folder);
    if (!relative) return outside(given);
    // A name such as "." resolves to the folder itself and leaves nothing below it.
    if (relative->empty()) return std::string(given) + " é a própria pasta do card, não um arquivo.";
    // Backslashes are ordinary name characters on Linux, so they stay as they are.
    return ResolvedFile{full, utf8_lossy(relative->native())};
}

// Only the last component counts, without regard to case: "certs/Server.KEY" matches ".key".
// Prefixes also catch longer names, such as ".env.local".
bool code_file_is_sensitive(std::string_view relative) {
    if (const auto slash = relative.rfind('/'); slash != std::string_view::npos) relative.remove_prefix(slash + 1);
    const std::string name = unicode_lower(relative);
    constexpr std::array<std::string_view, 3> kPrefixes{".env", "id_rsa", "id_ed25519"};
    constexpr std::array<std::string_view, 3> kSuffixes{".pem", ".key", ".p12"};
    return std::ranges::any_of(kPrefixes, [&](std::string_view p) { return name.starts_with(p); }) ||
           std::ranges::any_of(kSuffixes, [&](std::string_view s) { return name.ends_with(s); });
}

bool code_bytes_look_binary(std::string_view bytes) {
    return bytes.substr(0, kBinaryWindow).find('\0') != std::string_view::npos;
}

std::variant<records::CodeFile, std::string> code_file_read(const fs::path& folder, std::string_view file_text) {
    auto resolved = code_file_resolve(folder, file_text);
    if (auto* failure = std::get_if<std::string>(&resolved)) return std::move(*failure);
    // The name is trimmed as in code_file_resolve, so both halves quote it alike in their
    // sentences.
    return code_resolved_file_read(folder, std::get<ResolvedFile>(resolved), unicode_trim(file_text));
}

std::variant<records::CodeFile, std::string> code_resolved_file_read(const fs::path& folder, const ResolvedFile& file,
                                                                     std::string_view given) {
    // The canonical path holds no links, so any link met now was swapped in
    // after the checks: refuse it, then ask the kernel where the file really is.
    const Descriptor handle(::open(file.full.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (handle.get() < 0) return unreadable(file.relative, errno);
    const auto real = descriptor_path(handle.get());
    // O_NOFOLLOW concerns the last component alone; a folder on the way that became a link is
    // still followed, and shows up here as a real path outside.
    if (!real || !code_path_below(*real, folder)) return outside(given);
    struct ::stat info {};
    if (::fstat(handle.get(), &info) != 0) return unreadable(file.relative, errno);
    // With O_PATH, a link as last component is opened itself instead of failing, and this test
    // turns it away. It also has to come before the open for reading, which on a FIFO would wait
    // for a writer.
    if (!S_ISREG(info.st_mode)) return file.relative + " não é um arquivo.";
    records::CodeFile out;
    out.path = file.relative;
    out.sensitive = code_file_is_sensitive(file.relative);
    out.modified = stamp_ms(info);
    out.size = static_cast<std::uint64_t>(info.st_size);
    // A large file is answered without reading it, with its path, size, time and sensitive flag
    // already filled in.
    if (out.size > kCodeContentLimit) {
        out.kind = records::FileKind::large;
        return out;
    }
    // Reopening through the descriptor reaches the same checked file, never a path again.
    const Descriptor content(
        ::open(("/proc/self/fd/" + std::to_string(handle.get())).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (content.get() < 0) return unreadable(file.relative, errno);
    // The file may have grown since its size was taken. One byte beyond the limit tells a file of
    // exactly 2'097'152 bytes, which is shown, from a longer one.
    auto read = read_prefix(content.get(), kCodeContentLimit + 1);
    if (const int* error = std::get_if<int>(&read)) return unreadable(file.relative, *error);
    std::string& bytes = std::get<std::string>(read);
    if (bytes.size() > kCodeContentLimit)
        out.kind = records::FileKind::large;
    else if (code_bytes_look_binary(bytes) || !utf8_valid(bytes))
        out.kind = records::FileKind::binary;
    else
        out.text = std::move(bytes);
    // The kind was set only for large and binary content, which leave the text empty; text keeps
    // the default kind of the record.
    return out;
}

std::variant<std::uint64_t, std::string> code_file_stamp(std::string_view folder_text, std::string_view file_text) {
    // The folder arrives as raw text here, so both checks run before the stamp is taken.
    auto folder = code_folder_check(folder_text);
    if (auto* failure = std::get_if<std::string>(&folder)) return std::move(*failure);
    auto resolved = code_file_resolve(std::get<fs::path>(folder), file_text);
    if (auto* failure = std::get_if<std::string>(&resolved)) return std::move(*failure);
    struct ::stat info {};
    if (::stat(std::get<ResolvedFile>(resolved).full.c_str(), &info) != 0) return std::system_category().message(errno);
    return stamp_ms(info);
}

}  // namespace kestrova::project_cards
