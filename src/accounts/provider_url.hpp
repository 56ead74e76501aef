#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// The base URL of an AI provider, parsed once by libcurl: the checks and the
// requests see the same host, so a key cannot travel where the check did not
// look.
namespace kestrova::accounts {

struct ProviderUrlFree {
    void operator()(void* handle) const;
};

class ProviderUrl {
public:
    // The endpoint `path` ("models") below the base, as its own parsed URL.
    ProviderUrl endpoint(std::string_view path) const;
    // The full URL as text.
    std::string text() const;
    // "scheme://host:port" as libcurl parsed it, the port spelled out also
    // when it is the scheme's default.
    std::string origin() const;
    // libcurl's CURLU handle, for CURLOPT_CURLU.
    void* handle() const { return handle_.get(); }

private:
    friend ProviderUrl provider_url(std::string_view base_url, bool has_key);

    // Any http or https URL parsed as it is, without resolving "." or ".."
    // segments; throws ProviderUrlError with libcurl's reason.
    ProviderUrl url_parse_as_is(std::string_view url);
    friend ProviderUrl url_parse_as_is(std::string_view url);
    std::unique_ptr<void, ProviderUrlFree> handle_;
};

// libcurl could not parse the URL; the message says so, with libcurl's reason after it.
class ProviderUrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the normalised `base_url` and parses it. It must begin with
// "https://" or "http://"; with a key it must also parse, carry no user
// information, and an http URL's parsed host must be exactly "localhost" or
// "127.0.0.1". Throws ProviderError with the form's texts, or
// ProviderUrlError when a URL without a key does not parse.
ProviderUrl provider_url(std::string_view base_url, bool has_key);

// Any http or https URL parsed as it is, without resolving "." or ".."
// segments; throws ProviderUrlError with libcurl's reason.
ProviderUrl url_parse_as_is(std::string_view url);

}  // namespace kestrova::accounts
