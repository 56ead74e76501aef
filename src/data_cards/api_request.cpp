/*
 * Turns a card and a call into a libcurl transfer and its result into an outcome. set_up checks
 * the method, URL, headers and origin and fills a Transfer; the transfer thread then runs it while
 * on_header and on_body collect the answer, and response_of turns that into a response or an error
 * text. Both refused and finished calls leave through Transfer::end, which records before it calls
 * back. The Transfer has to outlive the libcurl handle's work, because libcurl reads and writes
 * its members directly.
 */
#include "data_cards/api_request.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "accounts/provider_url.hpp"
#include "app/curl_failure.hpp"
#include "base/base64.hpp"
#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "data_cards/api_body_text.hpp"
#include "data_cards/api_headers.hpp"
#include "data_cards/api_history.hpp"
#include "data_cards/api_transfers.hpp"
#include "data_cards/api_url.hpp"

namespace kestrova::data_cards {

namespace {

// "Falha ao conectar em {url}: {why}", why no response came: a server that
// took the connection but never answered is told apart from one that could
// not be reached.
std::string no_response_text(CURL* c, CURLcode code, const std::string& url, const char* error,
                             std::chrono::milliseconds timeout) {
    const double seconds = static_cast<double>(timeout.count()) / 1000.0;
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // The connect time stays 0 until the TCP connection is up, so a value above 0 means the
        // time ran out later, in the TLS handshake or while waiting for the answer.
        curl_off_t connected = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected > 0)
            return fmt::format("Falha ao conectar em {}: o servidor aceitou a conexão, mas não respondeu em {:g} s.",
                               url, seconds);
        return fmt::format("Falha ao conectar em {}: o servidor não aceitou a conexão em {:g} s.", url, seconds);
    }
    return fmt::format("Falha ao conectar em {}: {}", url, app::curl_failure_text(code, error));
}

using records::ApiResponse;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 7> kMethods{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

std::string trim_ows(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The authentication header of the card, if it has one.
std::optional<std::pair<std::string, std::string>> auth_header(const records::Auth& auth) {
    // Basic and bearer yield no header when the user or token is empty, and the call goes out
    // without one from here. The header kind needs only a name; its token may be empty. For basic,
    // user u and password p are joined as u:p and sent as "Basic dTpw".
    if (auth.kind == "basic" && !auth.user.empty()) {
        const std::string pair = auth.user + ":" + auth.password;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pair.data());
        return std::pair<std::string, std::string>{"Authorization", "Basic " + base64_encode({bytes, pair.size()})};
    }
    if (auth.kind == "bearer" && !auth.token.empty())
        return std::pair<std::string, std::string>{"Authorization", "Bearer " + auth.token};
    if (auth.kind == "header" && !unicode_trim(auth.header).empty())
        return std::pair<std::string, std::string>{std::string(unicode_trim(auth.header)), auth.token};
    return std::nullopt;
}

// Order decides who wins, as each set replaces an earlier header of that name: the card's headers,
// then the call's, then the card's authentication. With a bearer token on the card, an
// Authorization header in the call is therefore replaced. The first bad header ends the build with
// its message; disabled ones are not checked.
std::variant<HeaderList, std::string> request_headers(const records::ApiLink& card, const records::ApiCall& call) {
    HeaderList headers;
    for (const auto* list : {&card.headers, &call.headers})
        for (const auto& header : *list)
            if (header.enabled)
                if (auto error = request_header_set(headers, header.key, header.value)) return *error;
    if (auto auth = auth_header(card.auth))
        if (auto error = request_header_set(headers, auth->first, auth->second)) return *error;
    return headers;
}

bool has_header(const HeaderList& headers, std::string_view name) {
    for (const auto& header : headers)
        if (ascii_iequals(header.first, name)) return true;
    return false;
}

// What arrives: the head's lines and the body up to one byte past the limit.
struct Received {
    std::string reason;
    std::vector<std::pair<std::string, std::string>> lines;
    std::string body;
};

std::size_t on_header(char* data, std::size_t, std::size_t length, void* user) {
    auto& received = *static_cast<Received*>(user);
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new response head (after a 1xx one) starts the list again.
        received.lines.clear();
        // In "HTTP/1.1 404 Not Found" the second space, at index 12, ends the code and the rest is
        // the reason. Without a second space the reason is empty.
        const auto code_end = line.find(' ', line.find(' ') + 1);
        received.reason = code_end == std::string_view::npos ? std::string() : trim_ows(line.substr(code_end + 1));
        received.reason = std::string(unicode_trim(received.reason));
        return length;
    }
    const auto colon = line.find(':');
    // Skips the blank line that ends the head, lines without a name and folded continuations. The
    // full length is still returned, because libcurl takes a different count as a write error and
    // ends the transfer.
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t') return length;
    received.lines.emplace_back(std::string(line.substr(0, colon)), trim_ows(line.substr(colon + 1)));
    return length;
}

std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& body = static_cast<Received*>(user)->body;
    // The extra byte tells a complete body of exactly 2,097,152 bytes from a longer one. With
    // 2,097,150 bytes held, room is 3: a chunk of 2 is accepted, while one of 3 or more fills the
    // buffer and ends the read. The subtraction cannot wrap, since a full buffer has already
    // stopped the transfer.
    const std::size_t room = kApiBodyReadLimit + 1 - body.size();
    body.append(data, std::min(room, length));
    return length <= room && body.size() <= kApiBodyReadLimit ? length : 0;  // 0 ends the read
}

std::vector<records::Header> response_headers_collect(const Received& received) {
    std::vector<records::Header> out;
    for (const auto& [name, value] : received.lines) {
        // Bytes that are not UTF-8 have no valid form in JSON text, so such a header is left out.
        // Repeated names stay separate entries.
        if (!utf8_valid(value)) continue;
        std::string key = name;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back({std::move(key), value, true});
    }
    return out;
}

struct CurlHeaders {
    curl_slist* list = nullptr;
    ~CurlHeaders() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// One call on its way: everything libcurl reads while the transfer runs, and
// what the history needs when it ends.
struct Transfer {
    records::ApiLink card;
    std::string source;
    bool agent = false;
    records::ApiCall call;
    ApiDone done;
    Clock::time_point started = Clock::now();
    Clock::time_point sent;
    std::chrono::milliseconds timeout{};
    std::string url;
    std::optional<accounts::ProviderUrl> target;
    CurlHeaders list;
    Received received;
    char error[CURL_ERROR_SIZE] = "";
    // Declared last so that it is destroyed first, while the header list, URL, body and error
    // buffer it points to still exist.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, curl_easy_cleanup};

    // Records the outcome, then hands it on.
    void end(ApiOutcome outcome) {
        api_call_record(card, source, agent, call, outcome, started);
        done(std::move(outcome));
    }
};

// Checks the call and sets its transfer up; the failure's text otherwise.
std::optional<std::string> set_up(Transfer& transfer, const ApiLimits& limits) {
    const records::ApiLink& card = transfer.card;
    const records::ApiCall& call = transfer.call;
    const std::string method = api_method_text(call.method);
    // Compared after trimming and capitalizing, so " get " passes as GET; the refusal quotes the
    // text as the caller gave it.
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
        return fmt::format("Método não suportado: {}", call.method);
    auto base = api_base_url_normalize(card.base_url);
    if (auto* error = std::get_if<ApiError>(&base)) return error->text;
    auto built = api_call_url(std::get<std::string>(base), call.path);
    if (auto* error = std::get_if<ApiError>(&built)) return error->text;
    transfer.url = std::get<std::string>(built);
    const std::string& url = transfer.url;
    auto listed = request_headers(card, call);
    if (auto* error = std::get_if<std::string>(&listed)) return *error;
    HeaderList headers = std::get<HeaderList>(std::move(listed));

    // The host checked is the host contacted: libcurl's own parse of the base
    // and of the target must agree on the origin, and the request goes to
    // that very parse.
    try {
        transfer.target = accounts::url_parse_as_is(url);
        const std::string base_origin = accounts::url_parse_as_is(std::get<std::string>(base)).origin();
        if (transfer.target->origin() != base_origin)
            return fmt::format("Só é permitido chamar {}: use um caminho relativo à URL base.",
                               url_origin(std::get<std::string>(base)).value_or(std::get<std::string>(base)));
    } catch (const accounts::ProviderUrlError& error) {
        return fmt::format("Falha ao conectar em {}: {}", url, error.what());
    }

    // A body given with GET or HEAD is not sent, though the history entry still shows it.
    const bool with_body = !call.body.empty() && method != "GET" && method != "HEAD";
    // A Content-Type from the card or call wins. Otherwise valid JSON of whatever kind counts, so
    // 42 goes out as application/json and a=1 as text/plain.
    if (with_body && !has_header(headers, "content-type"))
        headers.emplace_back("Content-Type",
                             nlohmann::json::accept(call.body) ? "application/json" : "text/plain; charset=utf-8");
    // libcurl reads "Name:" as an order to leave that header out, so an empty value is written
    // "Name;", which sends the header empty. The Expect line below uses the first form on purpose.
    for (const auto& [name, value] : headers) transfer.list.add(value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(headers, "expect")) transfer.list.add("Expect:");  // no wait for "100 Continue"

    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init == CURLE_OK) transfer.curl.reset(curl_easy_init());
    if (!transfer.curl) return fmt::format("Falha ao conectar em {}: a biblioteca de HTTP não pôde ser iniciada", url);
    CURL* c = transfer.curl.get();
    transfer.timeout = limits.timeout;
    // libcurl uses this URL handle in place, so target must stay alive and unchanged until the
    // transfer ends.
    curl_easy_setopt(c, CURLOPT_CURLU, static_cast<CURLU*>(transfer.target->handle()));
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // A followed redirect could lead to an origin that was never compared with the base, so a 302
    // is returned as the response itself.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The empty string also switches off proxies named in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, transfer.error);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, transfer.list.list);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer.received);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer.received);
    if (limits.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file->c_str());
    // HEAD needs NOBODY: with only the method word changed, libcurl would wait for a body that
    // never comes. CUSTOMREQUEST changes just that word, and GET is libcurl's default.
    if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (with_body) {
        // Without the size libcurl would stop at the first NUL byte. The body is not copied, so it
        // has to be the one inside transfer and not a local.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
    }
    return std::nullopt;
}

// The response read by the ended transfer, or why none came.
ApiOutcome response_of(Transfer& transfer, CURLcode code) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.sent).count();
    CURL* c = transfer.curl.get();
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The status stays 0 until a response head has been read. From then on the call counts as
    // answered, even if the shutdown or the time limit cut its body short.
    if (status == 0 && code == CURLE_ABORTED_BY_CALLBACK)
        return fmt::format("A chamada a {} foi cancelada porque o Kestrova está encerrando.", transfer.url);
    if (status == 0) return no_response_text(c, code, transfer.url, transfer.error, transfer.timeout);

    Received& received = transfer.received;
    ApiResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.status_text = received.reason;
    response.headers = response_headers_collect(received);
    std::string content_type;
    for (const auto& [name, value] : received.lines)
        if (ascii_iequals(name, "content-type")) {
            content_type = value;
            break;
        }
    // A read cut by an error or the time limit is a partial body, and says so.
    response.truncated = received.body.size() > kApiBodyReadLimit || code != CURLE_OK;
    // Drops the byte kept only to detect an overlong body, so size is at most 2,097,152. It counts
    // the bytes read, before decoding and the shorter text limit.
    if (received.body.size() > kApiBodyReadLimit) received.body.resize(kApiBodyReadLimit);
    response.size = received.body.size();
    response.ms = static_cast<std::uint64_t>(ms);
    auto [body, cut] =
        text_clip_bytes(api_body_text(received.body, content_type, response.truncated), kApiBodyTextLimit);
    response.body = std::move(body);
    response.truncated = response.truncated || cut;
    response.url = transfer.url;
    return response;
}

}  // namespace

std::string api_method_text(std::string_view method) {
    std::string out(unicode_trim(method));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void api_request_start(records::ApiLink card, std::string source, bool agent, records::ApiCall call, ApiDone done,
                       const ApiLimits& limits) {
    auto transfer = std::make_shared<Transfer>();
    transfer->card = std::move(card);
    transfer->source = std::move(source);
    transfer->agent = agent;
    transfer->call = std::move(call);
    transfer->done = std::move(done);
    // A refusal is recorded like any other outcome, and done has already run on this thread when
    // the function returns.
    if (auto error = set_up(*transfer, limits)) {
        transfer->end(std::move(*error));
        return;
    }
    transfer->sent = Clock::now();
    // The shared pointer in the lambda keeps the handle and its buffers alive after this function
    // returns, until the transfer thread lets go of the callback.
    api_transfer_start(transfer->curl.get(),
                       [transfer](CURLcode code) { transfer->end(response_of(*transfer, code)); });
}

ApiOutcome api_request_execute(const records::ApiLink& card, const std::string& source, bool agent,
                               const records::ApiCall& call, const ApiLimits& limits) {
    std::promise<ApiOutcome> ended;
    auto outcome = ended.get_future();
    // Capturing ended by reference works because get() below blocks until the value is set. For
    // the same reason this must not be called on the transfer thread, for instance inside a done
    // callback: it would wait for work that only that thread can do.
    api_request_start(
        card, source, agent, call, [&ended](ApiOutcome value) { ended.set_value(std::move(value)); }, limits);
    return outcome.get();
}

}  // namespace kestrova::data_cards
