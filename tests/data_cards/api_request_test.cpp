/*
 * Sends calls to a loopback server and checks what went out, what came back and what was refused.
 * The outcome is a variant: a response whatever its HTTP status, or a Portuguese error text when a
 * check or the connection failed; small helpers unpack it. The server's /echo route returns the
 * method, target, headers and body it received, so the tests judge the request as it arrived. One
 * server is shared by the ApiRequestTest suite, while tests that count requests or need TLS,
 * silence or another address start their own.
 */
#include "data_cards/api_request.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "data_cards/api_history.hpp"
#include "tests/data_cards/api_standin.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/test_ca.hpp"

// Calls against a loopback stand-in of a user's API, plain and over TLS.
namespace kestrova::data_cards {
namespace {

using nlohmann::json;
using records::ApiCall;
using records::ApiLink;
using records::ApiResponse;
using records::Header;
using testing::ApiStandin;

ApiLink card_for(const std::string& base) {
    ApiLink card;
    card.id = "c1";
    card.name = "Pedidos";
    card.base_url = base;
    return card;
}

// Calls as the user rather than as an agent. The default limits apply unless a test shortens the
// time or names a certificate authority.
std::variant<ApiResponse, std::string> send(const ApiLink& card, ApiCall call, const ApiLimits& limits = {}) {
    return api_request_execute(card, "Você", false, call, limits);
}

// An unexpected error is recorded as a failure with its text, and an empty response is returned so
// that the caller can go on. Parsing that empty body as JSON then throws, which ends the test.
ApiResponse response_of(const std::variant<ApiResponse, std::string>& outcome) {
    if (auto* error = std::get_if<std::string>(&outcome)) ADD_FAILURE() << *error;
    return std::get_if<ApiResponse>(&outcome) ? std::get<ApiResponse>(outcome) : ApiResponse{};
}

// A call that went through gives a fixed text, so comparing it with an expected error fails with a
// readable difference.
std::string error_of(const std::variant<ApiResponse, std::string>& outcome) {
    return std::get_if<std::string>(&outcome) ? std::get<std::string>(outcome) : "(response)";
}

// The request as the stand-in's /echo saw it.
json echoed(const std::variant<ApiResponse, std::string>& outcome) { return json::parse(response_of(outcome).body); }

// The value of a header the stand-in received, "" when absent.
std::string received_header(const json& echo, const std::string& lower_name) {
    const json& raw = echo["headers"];
    // The echo lists headers in one flat array, name then value, hence the step of two. Names keep
    // the case they were sent in, so they are lowered before comparing. A header sent with an
    // empty value reads the same as an absent one.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        std::string name = raw[i];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == lower_name) return raw[i + 1];
    }
    return "";
}

struct ApiRequestTest : ::testing::Test {
    // Started once and shared, so the number of requests it has seen depends on the other tests; a
    // test that checks a count needs its own server.
    static inline std::unique_ptr<ApiStandin> server;
    static void SetUpTestSuite() { server = std::make_unique<ApiStandin>(); }
    static void TearDownTestSuite() { server.reset(); }
    const std::string& url() const { return server->url(); }
};

TEST_F(ApiRequestTest, RequestsGoOutAsBuilt) {
    struct Row {
        const char* name;
        std::string base_suffix;
        ApiCall call;
        std::string method, target, content_type, body;
    };
    // Base and path are joined by a single slash: "/echo///" with a blank path gives /echo, and
    // "/" with "///echo" gives /echo too. A path starting with "?" is attached directly, so /echo
    // and ?page=2 give /echo?page=2. A body without a content type of its own gets one by its
    // content: [1,2] goes as application/json, a=1 as plain text.
    const std::vector<Row> rows = {
        {"padded lower-case method", "", {" delete ", "echo/x", {}, ""}, "DELETE", "/echo/x", "", ""},
        {"leading slashes", "/", {"GET", "///echo", {}, ""}, "GET", "/echo", "", ""},
        {"query on the base", "/echo", {"get", "?page=2", {}, ""}, "GET", "/echo?page=2", "", ""},
        {"blank path is the base", "/echo///", {"GET", "   ", {}, ""}, "GET", "/echo", "", ""},
        {"dot segments kept", "", {"GET", "echo/../x", {}, ""}, "GET", "/echo/../x", "", ""},
        {"JSON body", "", {"POST", "echo", {}, "[1,2]"}, "POST", "/echo", "application/json", "[1,2]"},
        {"text body", "", {"PUT", "echo", {}, "a=1"}, "PUT", "/echo", "text/plain; charset=utf-8", "a=1"},
        {"own content type",
         "",
         {"PATCH", "echo", {{"content-type", "text/csv", true}}, "a,b"},
         "PATCH",
         "/echo",
         "text/csv",
         "a,b"},
        {"GET drops its body", "", {"GET", "echo", {}, "x"}, "GET", "/echo", "", ""},
        {"OPTIONS sends its body", "", {"OPTIONS", "echo", {}, "{}"}, "OPTIONS", "/echo", "application/json", "{}"},
        {"absolute URL of the origin", "", {"GET", url() + "/echo?q=1", {}, ""}, "GET", "/echo?q=1", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The spaces around the base must be trimmed, or every row would fail with the message
        // about spaces in the URL.
        const auto outcome = send(card_for("  " + url() + row.base_suffix + " "), row.call);
        const json echo = echoed(outcome);
        EXPECT_EQ(echo["method"], row.method);
        EXPECT_EQ(echo["url"], row.target);
        EXPECT_EQ(received_header(echo, "content-type"), row.content_type);
        EXPECT_EQ(echo["body"], row.body);
        // No row sets a user agent, and the client must not add one of its own.
        EXPECT_EQ(received_header(echo, "user-agent"), "");
    }
}

TEST_F(ApiRequestTest, ChecksFailWithTheirMessagesAndSendNothing) {
    const std::string origin = url();
    struct Row {
        std::string base;
        ApiCall call;
        std::string error;
    };
    const std::vector<Row> rows = {
        {origin, {"TRACE", "", {}, ""}, "Método não suportado: TRACE"},
        {origin, {" connect", "", {}, ""}, "Método não suportado:  connect"},
        {" ", {"GET", "", {}, ""}, "Informe a URL base da API."},
        {"http://a b", {"GET", "", {}, ""}, "A URL base não pode ter espaços."},
        {"ftp://files", {"GET", "", {}, ""}, "Use uma URL http:// ou https://."},
        {"https://user@host", {"GET", "", {}, ""}, "URL base inválida."},
        {origin, {"GET", "a b", {}, ""}, "O caminho não pode ter espaços nem quebras de linha."},
        {origin, {"GET", "x\x7f", {}, ""}, "O caminho não pode ter espaços nem quebras de linha."},
        {origin, {"GET", "HTTP://127.0.0.1/x", {}, ""}, "Use um caminho relativo à URL base."},
        {origin,
         {"GET", "http://127.0.0.2/x", {}, ""},
         "Só é permitido chamar " + origin + ": use um caminho relativo à URL base."},
        {origin, {"GET", "", {{"bad name", "x", true}}, ""}, "Header inválido: bad name"},
        {origin, {"GET", "", {{" Host ", "evil", true}}, ""}, "Header inválido: Host"},
        {origin, {"GET", "", {{"Transfer-Encoding", "chunked", true}}, ""}, "Header inválido: Transfer-Encoding"},
        {origin, {"GET", "", {{"X-A", "a\r\nb", true}}, ""}, "O valor do header X-A não pode ter quebras de linha."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(error_of(send(card_for(row.base), row.call)), row.error);
    }
    // "Falha ao conectar em {url}: {error}": what failed in Portuguese first
    // inside the error, curl's words after it.
    const std::string refused = error_of(send(card_for("http://127.0.0.1:1"), {"GET", "", {}, ""}));
    // Only the beginning is compared, because curl goes on with details such as the elapsed
    // milliseconds, which differ from run to run.
    EXPECT_TRUE(
        refused.starts_with("Falha ao conectar em http://127.0.0.1:1: Nada atende nesse endereço: o servidor está "
                            "desligado, a porta está errada ou a conexão foi bloqueada. Mensagem do curl: "
                            "Failed to connect to 127.0.0.1 port 1"))
        << refused;
}

TEST_F(ApiRequestTest, HeadersMergeByNameWithTheAuthenticationLast) {
    ApiLink card = card_for(url());
    // Each entry meets a different rule: authorization is replaced by the card's authentication,
    // x-trace by the call's own header, X-Off is disabled, and the last one has no name and is
    // dropped.
    card.headers = {{"authorization", "x", true}, {"x-trace", "card", true}, {"X-Off", "no", false}, {"", "z", true}};
    card.auth = {"basic", "tok", "ana", "", ""};
    const json echo = echoed(send(card, {"GET", "echo", {{"X-Trace", "call", true}, {"X-Empty", "", true}}, ""}));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < echo["headers"].size(); i += 2) names.push_back(echo["headers"][i]);
    // Gives the position of a name in its exact spelling, or names.size() when it wasn't received;
    // the checks below rely on both.
    const auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_EQ(std::count(names.begin(), names.end(), "Authorization"), 1);
    EXPECT_EQ(received_header(echo, "authorization"), "Basic YW5hOg==");
    EXPECT_EQ(received_header(echo, "x-trace"), "call");
    EXPECT_LT(at("X-Trace"), at("Authorization"));
    // The lower-case spelling is gone: the call's header replaced the card's name as well as its
    // value, rather than being sent beside it.
    EXPECT_EQ(at("x-trace"), static_cast<long>(names.size()));
    EXPECT_EQ(received_header(echo, "x-off"), "");
    // The position is checked because received_header gives "" for an empty header and for a
    // missing one. curl leaves out a header written as a name and a colon with nothing after it,
    // so an empty value has to be passed to it in another form.
    EXPECT_LT(at("X-Empty"), static_cast<long>(names.size()));

    card.auth = {"header", "segredo", "", "", " X-Api-Key "};
    EXPECT_EQ(received_header(echoed(send(card, {"GET", "echo", {}, ""})), "x-api-key"), "segredo");
    card.auth = {"bearer", "tok", "", "", ""};
    EXPECT_EQ(received_header(echoed(send(card, {"GET", "echo", {}, ""})), "authorization"), "Bearer tok");
}

TEST_F(ApiRequestTest, ResponsesBecomeText) {
    // Encodes bytes for the server's b64 query parameter. Three bytes become four letters, and "="
    // stands in where the last group is short: the two bytes of "a\xff" give Yf8=. The characters
    // +, / and = are then percent-escaped, since a bare + in a query is commonly read as a space;
    // the result here is Yf8%3D.
    const auto b64 = [](const std::string& text) {
        static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += 3) {
            const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                               (i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) << 8 : 0) |
                               (i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0);
            out += table[(n >> 18) & 63];
            out += table[(n >> 12) & 63];
            out += i + 1 < text.size() ? table[(n >> 6) & 63] : '=';
            out += i + 2 < text.size() ? table[n & 63] : '=';
        }
        std::string escaped;
        for (char c : out) escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
        return escaped;
    };
    struct Row {
        const char* name;
        std::string path;
        std::uint16_t status;
        std::string body;
        bool truncated;
        // Counts the bytes read, not the length of the text made from them: "a\xff" is 2 bytes,
        // while its repaired text takes 4.
        std::uint64_t size;
    };
    // 0.10 and the 30-digit integer would lose their digits if they passed through a double, so
    // the expected text repeats them exactly. The keys b, a, a2 come out sorted as a, a2, b, and
    // the empty object stays on one line.
    const std::string big_json = R"({"b":1,"a":[0.10,123456789012345678901234567890,-5,"é"],"a2":{}})";
    // The read limit is 2 MiB, 2 × 1,024 × 1,024 = 2,097,152 bytes. A body of exactly that size is
    // whole; with one byte more, the same number of bytes is kept and the response is marked as
    // truncated. A connection cut midway is also a response, holding the ten bytes that arrived,
    // and JSON that doesn't parse is shown as it came.
    const std::vector<Row> rows = {
        {"404 empty", "status/404", 404, "", false, 0},
        {"302 kept", "redirect", 302, "", false, 0},
        {"2 MiB whole", "bytes/2097152?type=application/octet-stream", 200,
         "[conteúdo binário: 2097152 bytes, application/octet-stream]", false, 2097152},
        {"2 MiB and one byte", "bytes/2097153?type=application/octet-stream", 200,
         "[conteúdo binário: 2097152 bytes, application/octet-stream]", true, 2097152},
        {"binary", "bytes/5000?type=image/png", 200, "[conteúdo binário: 5000 bytes, image/png]", false, 5000},
        {"JSON re-indented with its numbers", "raw?type=application/json&b64=" + b64(big_json), 200,
         "{\n  \"a\": [\n    0.10,\n    123456789012345678901234567890,\n    -5,\n    \"é\"\n  ],\n  \"a2\": {},\n"
         "  \"b\": 1\n}",
         false, big_json.size()},
        {"JSON that does not parse", "raw?type=application/json&b64=" + b64("{oops"), 200, "{oops", false, 5},
        {"invalid UTF-8", "raw?type=text/plain&b64=" + b64("a\xff"), 200, "a\xef\xbf\xbd", false, 2},
        {"cut connection", "cut", 200, "0123456789", true, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ApiResponse response = response_of(send(card_for(url()), {"GET", row.path, {}, ""}));
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(response.body, row.body);
        EXPECT_EQ(response.truncated, row.truncated);
        EXPECT_EQ(response.size, row.size);
        EXPECT_EQ(response.url, url() + "/" + row.path);
    }
    // Redirects aren't followed: the 302 itself comes back, with its target in the location
    // header.
    const ApiResponse redirect = response_of(send(card_for(url()), {"GET", "redirect", {}, ""}));
    EXPECT_EQ(redirect.headers[0].key, "location");
    EXPECT_EQ(redirect.headers[0].value, "/echo");

    // Text has a second, lower limit. These 300,000 bytes are within the read limit, but the text
    // made from them is cut to 200,000 and marked as truncated.
    const ApiResponse text = response_of(send(card_for(url()), {"GET", "bytes/300000", {}, ""}));
    EXPECT_EQ(text.body.size(), 200'000u);
    EXPECT_TRUE(text.truncated);

    const ApiResponse headers = response_of(send(card_for(url()), {"HEAD", "headers", {}, ""}));
    EXPECT_EQ(headers.status_text, "Tudo Certo");
    // Headers with the same name must stay separate entries in the order received; joined or
    // overwritten, one of the two cookies would be lost.
    std::vector<std::string> cookies;
    for (const auto& header : headers.headers)
        if (header.key == "set-cookie") cookies.push_back(header.value);
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
}

TEST_F(ApiRequestTest, ATimeLimitEndsAStalledBodyWithWhatArrived) {
    // Running out of time after the status and part of the body have arrived gives a truncated
    // response, not an error. A server that sends nothing at all gives an error instead.
    const ApiResponse stalled =
        response_of(send(card_for(url()), {"GET", "stall", {}, ""}, ApiLimits{std::chrono::milliseconds(1500), {}}));
    EXPECT_EQ(stalled.body, "0123456789");
    EXPECT_TRUE(stalled.truncated);
}

// A loopback port that takes connections (the kernel completes them) and never answers.
struct SilentServer {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    std::string url;
    SilentServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in the address is still 0, so the kernel picks a free one, and getsockname
        // reads it back for the URL.
        bind(fd, reinterpret_cast<sockaddr*>(&address), size);
        // Nothing accepts from this socket, so finished connections stay in its queue while the
        // client waits for an answer.
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer() { close(fd); }
};

TEST_F(ApiRequestTest, AServerThatConnectsButNeverAnswersIsToldApart) {
    const SilentServer silent;
    // The message must tell this case from a refused connection, and it shows the limit that was
    // applied: 1,500 ms as 1.5 s.
    EXPECT_EQ(
        error_of(send(card_for(silent.url), {"GET", "x", {}, ""}, ApiLimits{std::chrono::milliseconds(1500), {}})),
        "Falha ao conectar em " + silent.url + "/x: o servidor aceitou a conexão, mas não respondeu em 1.5 s.");
}

TEST_F(ApiRequestTest, NoProxyIsEverUsed) {
    ApiStandin proxy;
    TempHome home;
    // curl takes a proxy from these variables unless told otherwise. A call that obeyed them would
    // go to the second server and raise its count.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(name, proxy.url().c_str(), 1);
    EXPECT_EQ(echoed(send(card_for(url()), {"GET", "echo", {}, ""}))["url"], "/echo");
    // The environment belongs to the whole process, so the variables are removed before the next
    // call and for the tests that follow.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    // The count leaves out the request that asks for it, so 0 means the proxied route was not
    // taken earlier.
    EXPECT_EQ(response_of(send(card_for(proxy.url()), {"GET", "count", {}, ""})).body, "0");
}

TEST_F(ApiRequestTest, UserInformationNeverReachesAnotherHost) {
    ApiStandin other("127.0.0.2");
    const std::string port = other.url().substr(other.url().rfind(':') + 1);
    EXPECT_EQ(error_of(send(card_for("http://127.0.0.1@127.0.0.2:" + port + "/"), {"GET", "", {}, ""})),
              "URL base inválida.");
    // The same form is tried as a call's path. Judging the URL by how its text begins would take
    // it for the card's own host; the message shows it is treated as a foreign origin.
    EXPECT_EQ(error_of(send(card_for(url()), {"GET", "http://127.0.0.1@127.0.0.2:" + port + "/", {}, ""})),
              "Só é permitido chamar " + url() + ": use um caminho relativo à URL base.");
    // The error texts alone don't show that nothing was sent; the other server's count of 0 does.
    EXPECT_EQ(response_of(send(card_for(other.url()), {"GET", "count", {}, ""})).body, "0");
}

TEST(ApiRequestTls, TheTestCaIsTrustedOnlyWhereGiven) {
    TempHome home;
    // The certificates must exist before the server starts, since it is given this directory to
    // serve TLS with.
    kestrova::testing::make_test_ca(home.root() / "tls");
    ApiStandin secure("127.0.0.1", home.root() / "tls");
    const std::string ca = (home.root() / "tls" / "ca.pem").string();
    // The authority is passed in the limits of this one call, and the call below shows that its
    // trust doesn't carry over.
    EXPECT_EQ(
        echoed(send(card_for(secure.url()), {"GET", "echo", {}, ""}, ApiLimits{std::chrono::seconds(30), ca}))["url"],
        "/echo");
    // Same server and same request, without the authority: the call must fail on the certificate.
    // As curl's wording follows, only the beginning is compared.
    const std::string untrusted = error_of(send(card_for(secure.url()), {"GET", "echo", {}, ""}));
    EXPECT_TRUE(untrusted.starts_with("Falha ao conectar em " + secure.url() +
                                      "/echo: O certificado do servidor não foi aceito, então a conexão segura não foi "
                                      "feita. Mensagem do curl: "))
        << untrusted;
}

}  // namespace
}  // namespace kestrova::data_cards
