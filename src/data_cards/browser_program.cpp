/*
 * Works out what a browser launch needs before a process exists: a checked id, a program, folder
 * paths, a start page and the argument list. The functions share no changing state, and
 * browser_registry.cpp calls them in the course of a launch. The id has to pass
 * browser_card_id_valid before browser_profile_dir gets it, since it goes into the path unchanged.
 */
#include "data_cards/browser_program.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "base/unicode_trim.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::data_cards {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the prefix must be given in lower case.
bool starts_with_ascii_folded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != prefix[i]) return false;
    return true;
}

// Control characters, white space of any script, and bytes that are not UTF-8.
bool has_blank_or_control(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past the whole character and sets c negative for an ill-formed sequence,
        // which the test below treats as a reason to reject.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || c <= 0x20 || (c >= 0x7F && c <= 0x9F) || u_isUWhiteSpace(c)) return true;
    }
    return false;
}

// Empty text is not a number, so the missing port in "localhost:" does not count as one.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Neither '.' nor '/' passes, so a valid id is always a single folder name below the profiles
// folder and cannot climb out of it.
bool browser_card_id_valid(std::string_view id) {
    return !id.empty() && id.size() <= 80 &&
           std::all_of(id.begin(), id.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '_'; });
}

const std::vector<std::filesystem::path>& browser_program_candidates() {
    static const std::vector<std::filesystem::path> candidates{
        "/usr/bin/chromium",
        "/usr/bin/google-chrome",
        "/usr/bin/google-chrome-stable",
        "/opt/google/chrome/chrome",
        "/usr/bin/microsoft-edge",
        "/usr/bin/microsoft-edge-stable",
        "/opt/microsoft/msedge/msedge",
    };
    return candidates;
}

std::optional<std::filesystem::path> browser_executable_find(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // With the error_code overload, a path that cannot be examined counts as absent instead of
        // throwing, and the search goes on.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::filesystem::path browser_profile_dir(const std::string& id) {
    return platform::local_data_dir() / "browser" / "profiles" / id;
}

std::filesystem::path browser_output_dir() { return platform::local_data_dir() / "browser" / "output"; }

std::variant<std::string, StartPageError> browser_start_page(std::string_view typed) {
    const std::string text(unicode_trim(typed));
    if (text.empty()) return std::string("about:blank");
    const StartPageError rejected{"Página inicial inválida: " + text +
                                  ". Use um endereço http://, https:// ou file://."};
    if (text.front() == '-' || has_blank_or_control(text)) return rejected;
    for (std::string_view scheme : {"http://", "https://", "file://", "about:"})
        if (starts_with_ascii_folded(text, scheme)) return text;
    const auto colon = text.find(':');
    if (colon == std::string::npos) return "http://" + text;
    const std::string_view after = std::string_view(text).substr(colon + 1);
    const std::string_view tail = after.substr(0, after.find_first_of("/?#"));
    const std::string_view before = std::string_view(text).substr(0, colon);
    if (all_digits(tail) || before.find_first_of("./") != std::string_view::npos) return "http://" + text;
    return rejected;
}

std::vector<std::string> browser_arguments(const std::filesystem::path& profile, const std::string& page,
                                           bool as_root) {
    std::vector<std::string> args{"--headless=new", "--remote-debugging-pipe"};
    // Chromium's sandbox refuses to start as root.
    if (as_root) args.emplace_back("--no-sandbox");
    // The profile folder keeps Chromium from handing the launch over to an instance that runs on
    // another profile. The page must stay last, behind "--", after which Chromium reads no more
    // switches.
    for (std::string arg :
         {"--user-data-dir=" + profile.string(), std::string("--window-size=1280,800"), std::string("--no-first-run"),
          std::string("--no-default-browser-check"), std::string("--disable-features=Translate,MediaRouter"),
          std::string("--disable-background-timer-throttling"), std::string("--disable-renderer-backgrounding"),
          std::string("--mute-audio"), std::string("--"), page})
        args.push_back(std::move(arg));
    return args;
}

}  // namespace kestrova::data_cards
