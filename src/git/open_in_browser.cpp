/*
 * Checks a link and passes it to xdg-open as a single argument, started from the root folder. A
 * link that fails the check throws before anything is launched.
 */
#include "git/open_in_browser.hpp"

#include <algorithm>
#include <filesystem>

#include "base/unicode_case.hpp"
#include "git/detached_launch.hpp"
#include "git/git_runner.hpp"

namespace kestrova::git {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_refused(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '"' || is_white_space(c); }

}  // namespace

bool browser_link_valid(const std::string& link) {
    if (link.size() < 8 || link.size() > 2047 || !link.starts_with("https://")) return false;
    // Tests code points, not bytes: U+00A0 is refused, yet the byte A0 also ends the letter à (C3
    // A0), which must pass.
    return std::ranges::none_of(unicode_code_points(link), is_refused);
}

void open_in_browser(const std::string& link) {
    if (!browser_link_valid(link)) throw GitError("Link inválido.");
    if (auto failure = detached_launch({"xdg-open", link}, "/"))
        throw GitError("Não foi possível abrir o navegador: " + *failure);
}

}  // namespace kestrova::git
