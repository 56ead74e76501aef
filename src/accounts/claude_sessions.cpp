/*
 * Copies the conversations of one working folder from other Claude account folders into the
 * current account's folder. claude_project_slug turns the working folder into the name of its
 * project folder, project_folder_find looks for that name in each account, and
 * claude_sessions_gather copies the conversation files and their companion folders. File system
 * errors met while listing don't throw; they end the listing of that folder and the work goes on
 * with the next account. The target folder is made only when there is something to put in it.
 */
#include "accounts/claude_sessions.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <vector>

#include "accounts/account_env.hpp"
#include "accounts/conversation_files.hpp"

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

// Claude Code cuts longer project folder names and adds a hash.
constexpr std::size_t kSlugLimit = 200;
constexpr std::string_view kConversationEnding = ".jsonl";

bool ascii_alnum(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text's UTF-16 units, as a JavaScript string holds them; an ill-formed
// byte stands for one unit of its own.
std::u16string utf16_units(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that can't start
        // one, such as a stray continuation byte.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Keeps the lead byte's payload bits, and the loop adds six per further byte. For "é" (C3
        // A9) the code starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence that would run past the end of the text isn't whole, which also keeps the
        // loop below from reading beyond it.
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!whole) {
            units.push_back(0xFFFD);
            // Steps over one byte, not the whole claimed length, so what follows is decoded
            // afresh: E2 28 gives U+FFFD and then "(".
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Beyond the 16-bit range a character takes two units, a surrogate pair: U+1F600
            // leaves 0xF600, which gives D83D and DE00. Such a character therefore counts twice in
            // the slug and in the hash.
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
    // This is hash * 31 + unit in 32 bits; unsigned arithmetic makes the overflow wrap as in
    // JavaScript's integer operations. "ab" gives 97 * 31 + 98 = 3105, written "2e9" in base 36.
    for (char16_t unit : units) hash = (hash << 5) - hash + unit;
    // Widened to 64 bits before the sign is dropped, because the lowest 32-bit value has no
    // positive counterpart in 32 bits.
    const auto signed_hash = static_cast<std::int64_t>(static_cast<std::int32_t>(hash));
    std::uint64_t value = static_cast<std::uint64_t>(signed_hash < 0 ? -signed_hash : signed_hash);
    std::string digits;
    // The test comes last so that a hash of 0 still gives the digit "0".
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value != 0);
    return digits;
}

bool hex_digits(std::string_view text) {
    // True for an empty text as well, so callers settle the length themselves.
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

// The project folder of the slug in a configuration folder: a folder (no
// link) with the slug's name, ASCII letters in either case; for a cut name,
// one that begins with the same 200 characters and "-", as Claude Code finds it.
std::optional<fs::path> project_folder_find(const fs::path& config, const std::string& slug) {
    std::error_code ec;
    const fs::path projects = config / "projects";
    if (!fs::is_directory(fs::symlink_status(projects, ec))) return std::nullopt;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(projects, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, because the loop stops on ec: an entry whose status can't be read
        // is passed over without ending the listing.
        std::error_code status_ec;
        if (fs::is_directory(it->symlink_status(status_ec))) folders.push_back(it->path());
    }
    const auto found = std::ranges::find_if(
        folders, [&](const fs::path& folder) { return ascii_iequal(folder.filename().string(), slug); });
    if (found != folders.end()) return *found;
    // A slug within the limit was not cut, so only the full name may match. A longer one is tried
    // again without its hash, and a folder with a different hash is accepted.
    if (slug.size() <= kSlugLimit) return std::nullopt;
    const std::string cut = slug.substr(0, kSlugLimit) + "-";
    const auto similar = std::ranges::find_if(
        folders, [&](const fs::path& folder) { return ascii_istarts_with(folder.filename().string(), cut); });
    return similar == folders.end() ? std::nullopt : std::optional(*similar);
}

}  // namespace

std::string claude_project_slug(std::string_view folder) {
    const std::u16string units = utf16_units(folder);
    std::string slug;
    // Each UTF-16 unit becomes one character, so "/srv/é" gives "-srv--": "é" is two bytes but a
    // single hyphen.
    for (char16_t unit : units) slug += ascii_alnum(unit) ? static_cast<char>(unit) : '-';
    if (slug.size() <= kSlugLimit) return slug;
    // The hash covers the whole path, not just the part kept, which tells apart long paths that
    // begin alike.
    return slug.substr(0, kSlugLimit) + "-" + folder_hash(units);
}

bool uuid_text(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    if (ascii_istarts_with(text, urn)) return hyphenated_uuid(text.substr(urn.size()));
    // 38 is the 36 characters of the hyphenated form plus two braces.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated_uuid(text.substr(1, 36));
    return (text.size() == 32 && hex_digits(text)) || hyphenated_uuid(text);
}

std::size_t claude_sessions_gather(std::string_view tool, const std::string& cwd,
                                   const std::vector<std::string>& folders, const std::string& current) {
    if (tool != "claude" || cwd.empty()) return 0;
    const auto config = account_default_folder("claude", current);
    if (!config) return 0;
    const std::string slug = claude_project_slug(cwd);
    const std::optional<fs::path> existing = project_folder_find(*config, slug);
    // An existing folder keeps its own name, which may differ in letter case or hash, so that no
    // second folder for the same project appears beside it.
    const fs::path below = fs::path("projects") / (existing ? existing->filename() : fs::path(slug));
    const fs::path target = *config / below;
    bool made = existing.has_value();
    // Makes the folder on first need and remembers success; after a failure made stays false and
    // the next file tries again.
    const std::function<bool()> target_ready = [&] { return made || (made = dirs_below(*config, below)); };

    std::size_t copied = 0;
    std::vector<fs::path> handled;
    for (const auto& text : folders) {
        const auto folder = account_default_folder("claude", text);
        if (!folder || same_folder(*folder, *config)) continue;
        // The same account may be listed under several spellings; each is handled once, and the
        // current account is left out above.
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
            // The order of the tests matters: a link or other special file fails first and so
            // doesn't cause the target folder to be made. Only conversation files are counted.
            if (fs::is_regular_file(it->symlink_status(status_ec)) && target_ready() &&
                file_copy_via_partial(it->path(), target / name))
                ++copied;
            // Tried even when the conversation file itself wasn't copied, and not added to the
            // count.
            const fs::path companion = *source / id;
            if (fs::is_directory(fs::symlink_status(companion, status_ec)))
                folder_copy_via_partial(companion, target / id, target_ready);
        }
    }
    return copied;
}

}  // namespace kestrova::accounts
