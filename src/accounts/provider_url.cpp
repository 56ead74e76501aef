/*
 * Parses provider addresses with libcurl's URL parser and decides whether a key may be sent to
 * them. provider_url checks how the text begins, parses it and, with a key, checks the parsed
 * parts too; url_parse_as_is only parses. A ProviderUrl owns its CURLU handle, and endpoint, text
 * and origin work from that handle instead of reading the original text again.
 */
#include "accounts/provider_url.hpp"

#include <curl/curl.h>

#include "accounts/provider_error.hpp"
#include "base/foreign_text.hpp"

namespace kestrova::accounts {

namespace {

constexpr std::string_view kNeedsScheme = "A URL base deve começar com https://.";
constexpr std::string_view kKeyNeedsHttps = "Uma key só pode ir por https:// (http:// apenas para localhost).";

[[noreturn]] void refused(CURLUcode code) {
    throw ProviderUrlError(said_by("O endereço não é válido.", "curl", curl_url_strerror(code)));
}

constexpr const char* kNoMemory = "Faltou memória para ler o endereço.";

CURLU* parsed(const ProviderUrl& url) { return static_cast<CURLU*>(url.handle()); }

// The part, or empty when the URL has none.
std::string part(CURLU* url, CURLUPart which) {
    // libcurl allocates the string, so it is copied and then released with curl_free.
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

bool has_part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    // The return code decides, not the text, so a part that libcurl reports as present but empty
    // still counts.
    const bool present = curl_url_get(url, which, &value, 0) == CURLUE_OK;
    curl_free(value);
    return present;
}

}  // namespace

void ProviderUrlFree::operator()(void* handle) const { curl_url_cleanup(static_cast<CURLU*>(handle)); }

ProviderUrl ProviderUrl::endpoint(std::string_view path) const {
    ProviderUrl out;
    out.handle_.reset(curl_url_dup(parsed(*this)));
    if (!out.handle_) throw ProviderUrlError(kNoMemory);
    // Trailing slashes go first, so "/v1/" and "/v1" both give "/v1/models" for "models", and a
    // bare "/" gives "/models". Only the path of the copy is replaced.
    std::string joined = part(parsed(*this), CURLUPART_PATH);
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    joined += '/';
    joined += path;
    if (const auto code = curl_url_set(parsed(out), CURLUPART_PATH, joined.c_str(), 0); code != CURLUE_OK)
        refused(code);
    return out;
}

std::string ProviderUrl::text() const { return part(parsed(*this), CURLUPART_URL); }

std::string ProviderUrl::origin() const {
    char* port = nullptr;
    std::string shown_port;
    // CURLU_DEFAULT_PORT yields 443 for an https URL without a port, so leaving the port out or
    // writing the default gives the same origin.
    if (curl_url_get(parsed(*this), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) shown_port = port;
    curl_free(port);
    return part(parsed(*this), CURLUPART_SCHEME) + "://" + part(parsed(*this), CURLUPART_HOST) + ":" + shown_port;
}

ProviderUrl url_parse_as_is(std::string_view url) {
    ProviderUrl out;
    out.handle_.reset(curl_url());
    if (!out.handle_) throw ProviderUrlError(kNoMemory);
    // curl_url_set needs a terminated string, which a string_view does not promise.
    const std::string text(url);
    if (const auto code = curl_url_set(parsed(out), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS); code != CURLUE_OK)
        refused(code);
    return out;
}

ProviderUrl provider_url(std::string_view base_url, bool has_key) {
    const bool https = base_url.starts_with("https://");
    if (!https && !base_url.starts_with("http://")) throw ProviderError(std::string(kNeedsScheme));
    ProviderUrl out;
    out.handle_.reset(curl_url());
    if (!out.handle_) throw ProviderUrlError(kNoMemory);
    const std::string text(base_url);
    if (const auto code = curl_url_set(parsed(out), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK) {
        // With a key, a parse failure shows the rule about keys in place of libcurl's reason.
        if (has_key) throw ProviderError(std::string(kKeyNeedsHttps));
        refused(code);
    }
    if (!has_key) return out;
    // A key never rides beside user information, whatever the scheme.
    if (has_part(parsed(out), CURLUPART_USER) || has_part(parsed(out), CURLUPART_PASSWORD) ||
        has_part(parsed(out), CURLUPART_OPTIONS))
        throw ProviderError(std::string(kKeyNeedsHttps));
    if (https) return out;
    // The host comes without its port and must match whole: localhost with port 8080 passes,
    // localhost.test does not.
    const std::string host = part(parsed(out), CURLUPART_HOST);
    if (host != "localhost" && host != "127.0.0.1") throw ProviderError(std::string(kKeyNeedsHttps));
    return out;
}

}  // namespace kestrova::accounts
