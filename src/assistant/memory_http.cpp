/*
 * Makes a single GET through the shared HTTP client and folds its start-up failure into the
 * answer, so callers test one status instead of also catching exceptions. It also tells whether an
 * address may carry a secret.
 */
#include "assistant/memory_http.hpp"

#include "accounts/http_exchange.hpp"
#include "accounts/provider_error.hpp"

namespace kestrova::assistant {

MemoryAnswer memory_http_get(const accounts::ProviderUrl& url, const MemoryGet& request) {
    MemoryAnswer answer;
    try {
        accounts::HttpAnswer got = accounts::http_exchange(
            url, {.headers = request.headers, .limit = request.limit, .ca_file = request.ca_file});
        answer.status = got.status;
        answer.body = std::move(got.body);
        answer.failure = std::move(got.failure);
    } catch (const accounts::ProviderError&) {
        // The status stays 0, as for any request without a response.
        answer.failure = "A biblioteca de HTTP não pôde ser iniciada.";
    }
    return answer;
}

bool memory_secret_allowed(const std::string& url) {
    try {
        // Only the check counts: the parsed address is dropped, and an exception means no.
        accounts::provider_url(url, true);
        return true;
    } catch (const accounts::ProviderError&) {
        return false;
    } catch (const accounts::ProviderUrlError&) {
        return false;
    }
}

}  // namespace kestrova::assistant
