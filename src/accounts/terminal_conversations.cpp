/*
 * Finds the conversation a command-line tool is using from the files in its account folder. For
 * Claude Code, a process id leads straight to a small JSON file that names the session. For Codex,
 * the caller takes a snapshot of the known ids, and codex_session_id_find later walks the folder
 * again for a single new one, comparing the working folder in the file's first line when one is
 * given. Files that are missing, too large or malformed give nullopt or are passed over.
 */
#include "accounts/terminal_conversations.hpp"

#include <fstream>
#include <iterator>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts/claude_sessions.hpp"
#include "accounts/conversation_files.hpp"
#include "base/utf8.hpp"

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

constexpr int kCodexDepth = 4;
constexpr std::size_t kUuidLength = 36;
constexpr std::string_view kEnding = ".jsonl";
// Both files are small; a larger one is not the tool's.
constexpr std::size_t kProcessFileLimit = 64 * 1024;
constexpr std::size_t kFirstLineLimit = 4 * 1024 * 1024;

std::optional<nlohmann::json> parse(const std::string& text) {
    if (!utf8_valid(text)) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which becomes nullopt
    // here.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

void walk_files_recursive(const fs::path& dir, int depth, std::vector<ConversationFile>& files) {
    std::error_code ec;
    // An error while listing ends this folder only; what was found so far stays.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        // Looks at a link itself, not at its target, so a linked folder is not entered and links
        // cannot make the walk loop.
        const auto status = it->symlink_status(status_ec);
        if (fs::is_directory(status)) {
            // The sessions folder starts at 4 and each level takes one, so files up to four
            // folders below it are seen.
            if (depth > 0) walk_files_recursive(it->path(), depth - 1, files);
            continue;
        }
        const std::string name = utf8_lossy(it->path().filename().string());
        if (!name.ends_with(kEnding)) continue;
        const std::string_view stem = std::string_view(name).substr(0, name.size() - kEnding.size());
        // A stem of 60 bytes is tested from byte 24; one of 36 bytes or fewer is tested whole.
        const std::size_t start = stem.size() > kUuidLength ? stem.size() - kUuidLength : 0;
        // A cut inside a character leaves a continuation byte first.
        if (start > 0 && (static_cast<unsigned char>(stem[start]) & 0xC0) == 0x80) continue;
        const std::string_view id = stem.substr(start);
        if (uuid_text(id)) files.push_back({std::string(id), it->path()});
    }
}

}  // namespace

std::optional<std::string> claude_session_id_for_pid(const std::string& dir, std::uint32_t pid) {
    std::ifstream in(fs::path(dir) / "sessions" / (std::to_string(pid) + ".json"), std::ios::binary);
    if (!in) return std::nullopt;
    // Asks for one byte past the limit, so a file that fills all 65537 bytes is known to be too
    // large.
    std::string text(kProcessFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kProcessFileLimit) return std::nullopt;
    const auto value = parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto id = value->find("sessionId");
    if (id == value->end() || !id->is_string() || !uuid_text(id->get_ref<const std::string&>())) return std::nullopt;
    return id->get<std::string>();
}

std::vector<ConversationFile> codex_session_files(const std::string& dir) {
    std::vector<ConversationFile> files;
    walk_files_recursive(fs::path(dir) / "sessions", kCodexDepth, files);
    return files;
}

std::optional<std::string> codex_session_cwd(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    // Stops after a line break, at the end of the file or one byte past the limit. A last line
    // without a line break still counts; one over 4 MiB, line break included, is refused below.
    for (char c; line.size() <= kFirstLineLimit && in.get(c);) {
        line += c;
        if (c == '\n') break;
    }
    if (in.bad() || line.size() > kFirstLineLimit) return std::nullopt;
    const auto value = parse(line);
    if (!value || !value->is_object()) return std::nullopt;
    const auto payload = value->find("payload");
    if (payload == value->end() || !payload->is_object()) return std::nullopt;
    const auto cwd = payload->find("cwd");
    if (cwd == payload->end() || !cwd->is_string()) return std::nullopt;
    return cwd->get<std::string>();
}

std::set<std::string> codex_session_files_snapshot(const std::string& dir) {
    std::set<std::string> ids;
    for (auto& file : codex_session_files(dir)) ids.insert(std::move(file.id));
    return ids;
}

std::optional<std::string> codex_session_id_find(const std::string& dir, const std::set<std::string>& snapshot,
                                                 const std::string& cwd, std::optional<std::string> fallback) {
    std::vector<std::string> found;
    for (auto& file : codex_session_files(dir)) {
        if (snapshot.contains(file.id)) continue;
        if (!cwd.empty()) {
            // A new file whose folder cannot be read is no match, so it does not make the result
            // ambiguous.
            const auto folder = codex_session_cwd(file.path);
            if (!folder || !same_folder(*folder, cwd)) continue;
        }
        found.push_back(std::move(file.id));
    }
    // Two or more new conversations cannot be told apart, so none of them is picked.
    return found.size() == 1 ? std::optional(found.front()) : fallback;
}

}  // namespace kestrova::accounts
