/*
 * Blanks credentials in URLs and decides by name whether a header or query parameter holds one.
 * url_without_credentials cuts the user part out of the authority, then hands the text between '?'
 * and '#' to query_without_credentials, which decodes each parameter name before asking
 * credential_name. Decoding serves the comparison only; the output keeps the original spelling.
 */
#include "storage/credential_rule.hpp"

#include <algorithm>
#include <charconv>

namespace kestrova::storage {

namespace {

// Query names as a server reads them: "%5F" is '_' and '+' a space.
std::string query_name(std::string_view raw) {
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned byte = 0;
        // Both digits must lie inside the text and both must parse: "%4G" stops after the 4, so
        // its '%' stays as a literal character.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const auto [end, error] = std::from_chars(raw.data() + i + 1, raw.data() + i + 3, byte, 16);
            if (error == std::errc() && end == raw.data() + i + 3) {
                name += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        name += raw[i] == '+' ? ' ' : raw[i];
    }
    return name;
}

// The query's parameters, those named for credentials left without a value.
std::string query_without_credentials(std::string_view query) {
    std::string kept;
    for (std::size_t start = 0;;) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto parameter = query.substr(start, end - start);
        const auto equals = parameter.find('=');
        // A parameter without '=' has no value to drop and stays whole. "a=1&api%5Fkey=9" becomes
        // "a=1&api%5Fkey=".
        if (equals != std::string_view::npos && credential_name(query_name(parameter.substr(0, equals))))
            kept += parameter.substr(0, equals + 1);
        else
            kept += parameter;
        if (end == query.size()) return kept;
        kept += '&';
        start = end + 1;
    }
}

}  // namespace

bool credential_name(std::string_view name) {
    std::string folded;
    for (const char c : name)
        if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* word : {"auth", "cookie", "key", "token", "secret", "password", "signature", "credential"})
        if (folded.find(word) != std::string::npos) return true;
    return false;
}

std::string url_without_credentials(std::string_view url) {
    std::string kept;
    std::size_t from = 0;
    // "scheme://", where the first '/' of the text is the one after the scheme.
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos && scheme < url.find_first_of("/?#")) {
        const auto authority = scheme + 3;
        const auto authority_end = std::min(url.find_first_of("/?#", authority), url.size());
        // The last '@' counts, so a password that itself holds one goes entirely: "u:p@q@host"
        // leaves "host".
        const auto at = url.substr(authority, authority_end - authority).rfind('@');
        kept = url.substr(0, authority);
        from = at == std::string_view::npos ? authority : authority + at + 1;
    }
    // The fragment is found first, because a '?' after the '#' belongs to the fragment and starts
    // no query.
    const auto fragment = std::min(url.find('#', from), url.size());
    const auto query = url.substr(0, fragment).find('?', from);
    if (query == std::string_view::npos) return kept + std::string(url.substr(from));
    kept += url.substr(from, query + 1 - from);
    kept += query_without_credentials(url.substr(query + 1, fragment - query - 1));
    kept += url.substr(fragment);
    return kept;
}

}  // namespace kestrova::storage
