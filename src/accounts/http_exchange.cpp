/*
 * Runs one blocking HTTP request through libcurl and sorts the outcome into a status, a body and
 * two kinds of failure. http_exchange sets up a fresh easy handle, on_body collects the answer
 * through a BodySink, and the status then decides which failure text is set. A library that cannot
 * start throws, while transfer errors come back inside the answer.
 */
#include "accounts/http_exchange.hpp"

#include <curl/curl.h>

#include <memory>

#include "accounts/provider_error.hpp"
#include "app/curl_failure.hpp"
#include "app/http_calls_stop.hpp"

namespace kestrova::accounts {

namespace {

struct BodySink {
    std::string& body;
    std::size_t limit;
    bool over = false;
};

// Stops the transfer once the body would pass its limit.
std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    // The body never grows past the limit, so the subtraction cannot wrap: with a limit of 10 and
    // 8 bytes kept, 2 more fit and 3 are refused. Returning less than the given length makes
    // libcurl abort.
    if (length > sink.limit - sink.body.size()) {
        sink.over = true;
        return 0;
    }
    sink.body.append(data, length);
    return length;
}

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

HttpAnswer http_exchange(const ProviderUrl& url, const HttpRequest& request) {
    // Runs once per process and the result is kept: after a failed start, later calls throw too.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(init == CURLE_OK ? curl_easy_init() : nullptr,
                                                             curl_easy_cleanup);
    if (!curl) throw ProviderError("A biblioteca de HTTP não pôde ser iniciada.");
    curl_slist* list = nullptr;
    for (const auto& header : request.headers) list = curl_slist_append(list, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
    HttpAnswer answer;
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_CURLU, static_cast<CURLU*>(url.handle()));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "kestrova");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    app::http_call_stoppable(c);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    BodySink sink{answer.body, request.body_limit};
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    if (request.body) {
        // libcurl keeps only the pointer, so the string must live until the transfer ends; the
        // explicit size lets the body hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    const CURLcode code = curl_easy_perform(c);
    // Asked before the code is checked: a connection lost after a 200 keeps its status and partial
    // body and sets body_failure, while no answer leaves 0 and sets failure. A 404 read whole is a
    // plain answer.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    if (code == CURLE_OK) return answer;
    if (answer.status == 0)
        answer.failure = app::curl_failure_text(code, error);
    else
        answer.body_failure = sink.over ? "A resposta passa de " + megabytes(request.body_limit) + "."
                                        : app::curl_failure_text(code, error);
    return answer;
}

}  // namespace kestrova::accounts
