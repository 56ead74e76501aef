/*
 * Turns typed text into the addresses an API card calls. A base is trimmed, screened for blanks,
 * given a scheme when it has none, and accepted only if url_origin can read it. A call's path is
 * then joined to that base or, when it is a full address, kept only if url_origin gives both the
 * same origin. Refusals come back as an ApiError holding the message to show, and no state is kept
 * between calls.
 */
#include "data_cards/api_url.hpp"

#include <fmt/format.h>

#include "base/unicode_case.hpp"
#include "base/unicode_trim.hpp"

namespace kestrova::data_cards {

namespace {

// Space, control characters up to U+001F, and U+007F to U+009F.
bool has_space_or_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte <= 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F: C2 80 to C2 9F.
        if (byte == 0xC2 && at + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// Unicode white space anywhere inside: each character tested alone.
bool has_unicode_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // Steps over UTF-8 continuation bytes (10xxxxxx), so that the piece tested is a whole
        // character: U+00A0 is the two bytes C2 A0, which mean nothing apart.
        std::size_t next = at + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        if (unicode_trim(text.substr(at, next - at)).empty()) return true;
        at = next;
    }
    return false;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::variant<std::string, ApiError> api_base_url_normalize(std::string_view base_url) {
    std::string text(unicode_trim(base_url));
    if (text.empty()) return ApiError{"Informe a URL base da API."};
    if (has_unicode_space(text) || has_space_or_control(text)) return ApiError{"A URL base não pode ter espaços."};
    if (!text.starts_with("http://") && !text.starts_with("https://")) {
        if (text.find("://") != std::string::npos) return ApiError{"Use uma URL http:// ou https://."};
        const bool local = text.starts_with("localhost") || text.starts_with("127.") || text.starts_with("[::1]");
        text = (local ? "http://" : "https://") + text;
    }
    // Must follow the scheme step, because url_origin returns nothing for text without "://".
    if (!url_origin(text)) return ApiError{"URL base inválida."};
    while (text.ends_with('/')) text.pop_back();
    return text;
}

std::optional<std::string> url_origin(std::string_view url) {
    const std::size_t mark = url.find("://");
    if (mark == std::string_view::npos) return std::nullopt;
    const std::string scheme = ascii_lower(url.substr(0, mark));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const std::string_view rest = url.substr(mark + 3);
    std::string authority = unicode_lower(rest.substr(0, rest.find_first_of("/?#")));
    if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
    // The last colon is the port's, even in "[::1]:80". In a bare "[::1]" the text after it is
    // "1]", which matches no default port, so the address stays whole.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        const std::string_view port = std::string_view(authority).substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) authority.resize(colon);
    }
    return scheme + "://" + authority;
}

std::variant<std::string, ApiError> api_call_url(const std::string& base, std::string_view raw_path) {
    const std::string_view path = unicode_trim(raw_path);
    if (has_space_or_control(path)) return ApiError{"O caminho não pode ter espaços nem quebras de linha."};
    if (path.starts_with("http://") || path.starts_with("https://")) {
        const auto origin = url_origin(path);
        const auto base_origin = url_origin(base);
        // The first operand matters: two empty optionals compare equal, so two unreadable
        // addresses would otherwise pass as the same origin.
        if (origin && origin == base_origin) return std::string(path);
        return ApiError{
            fmt::format("Só é permitido chamar {}: use um caminho relativo à URL base.", base_origin.value_or(base))};
    }
    if (path.find("://") != std::string_view::npos) return ApiError{"Use um caminho relativo à URL base."};
    if (path.empty()) return base;
    if (path.starts_with('?')) return base + std::string(path);
    const std::size_t first = path.find_first_not_of('/');
    return base + "/" + std::string(first == std::string_view::npos ? std::string_view() : path.substr(first));
}

}  // namespace kestrova::data_cards
