/*
 * Downloads one resource into memory with a blocking libcurl transfer that is bounded in size,
 * redirects and stalled time. https_get prepares the handle and a Transfer on its stack; while
 * curl_easy_perform runs, on_body fills the body and notes in that Transfer why it stopped early.
 * https_get then turns those notes into an exception or a response. A status outside 2xx is not an
 * error here: it is returned with an empty body for the caller to judge.
 */
#include "app/updater/https_get.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <boost/beast/http/status.hpp>
#include <exception>
#include <memory>

#include "app/curl_failure.hpp"
#include "app/http_calls_stop.hpp"
#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

// A connection that cannot be made in this time is not coming.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than 1 byte/s for a minute has stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;

// State of one transfer, shared by https_get and on_body. The pointers are borrowed and must stay
// valid until curl_easy_perform returns. The last three fields tell apart the deliberate stops,
// which libcurl reports alike as a write error.
struct Transfer {
    CURL* curl = nullptr;
    const HttpsGet* request = nullptr;
    const ChunkProgress* progress = nullptr;
    HttpsResponse response;
    bool over_limit = false;
    bool status_refused = false;
    std::exception_ptr failure;
};

// Returning less than `length` makes libcurl end the transfer, so 0 means stop. The unnamed size
// argument is always 1, which makes `length` the count of bytes.
std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (transfer.response.status < 200 || transfer.response.status > 299) {
        transfer.status_refused = true;  // the body of an error is not wanted
        return 0;
    }
    auto& body = transfer.response.body;
    curl_off_t total = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    const std::size_t limit = transfer.request->max_bytes;
    // With a limit of 100, 80 bytes held and a chunk of 30 stop here before the chunk is stored,
    // while exactly 100 pass. A total of -1 means no announced length, so the sign is checked
    // before the cast.
    if (body.size() + length > limit || (total >= 0 && static_cast<std::uint64_t>(total) > limit)) {
        transfer.over_limit = true;  // an announced length over the limit ends it at once
        return 0;
    }
    // The total is already known to be within max_bytes, so a server cannot make this reserve
    // more.
    if (body.empty() && total > 0) body.reserve(static_cast<std::size_t>(total));  // one block, not twice the size
    body.insert(body.end(), data, data + length);
    if (!*transfer.progress) return length;
    try {
        (*transfer.progress)(length, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
    } catch (...) {
        // An exception must not unwind through libcurl's C frames; https_get rethrows it after the
        // transfer.
        transfer.failure = std::current_exception();
        return 0;
    }
    return length;
}

void global_init() {
    // The static runs the initialization once, also with several threads, and keeps its code, so
    // after a failure each later call throws too.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw UpdateError("A biblioteca de HTTP não pôde ser iniciada.");
}

}  // namespace

HttpsResponse https_get(const HttpsGet& request, const ChunkProgress& progress) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw UpdateError("A biblioteca de HTTP não pôde ser iniciada.");
    Transfer transfer;
    transfer.curl = curl.get();
    transfer.request = &request;
    transfer.progress = &progress;
    const std::string accept = "Accept: " + request.accept;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, accept.c_str()),
                                                                        curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = "";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "kestrova-updater");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    app::http_call_stoppable(c);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());

    const CURLcode code = curl_easy_perform(c);
    // The noted reasons are checked before `code`, which would only say that writing failed.
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.over_limit)
        throw UpdateError(fmt::format("A resposta de {} passa do limite de {} bytes.", request.url, request.max_bytes));
    // Read again because on_body does not run for a response without a body, such as a 204.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (code != CURLE_OK && !transfer.status_refused) {
        // The buffer stays empty when libcurl has no detail to add; the general text for the code
        // then stands in.
        const std::string tool_text = *error ? error : curl_easy_strerror(code);
        throw TransferError(fmt::format("Não foi possível baixar {}. {}", request.url, curl_failure_text(code, error)),
                            tool_text);
    }
    if (transfer.status_refused) transfer.response.body.clear();
    return std::move(transfer.response);
}

std::string http_status_text(long status) {
    namespace http = boost::beast::http;
    const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    return fmt::format("{} {}", status, std::string_view(reason.data(), reason.size()));
}

}  // namespace kestrova::app
